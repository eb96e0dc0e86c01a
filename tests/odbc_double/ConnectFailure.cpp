#include "odbc_double/ConnectFailure.h"

#include <algorithm>

namespace {

bool has(const std::vector<Diagnostic>& records, SQLINTEGER native)
{
    return std::any_of(records.begin(), records.end(), [native](const Diagnostic& d) { return d.native == native; });
}

bool hasState(const std::vector<Diagnostic>& records, const char* state)
{
    return std::any_of(records.begin(), records.end(), [state](const Diagnostic& d) { return d.state == state; });
}

} // namespace

std::vector<Diagnostic> microsoftConnectFailure(const std::vector<Diagnostic>& freeTds, const ConnectAttempt& attempt)
{
    const std::string driver = "[Microsoft][" + attempt.driver + "]";
    const std::string server = driver + "[SQL Server]";
    const Diagnostic loginFailed{"28000", 18456, server + "Login failed for user '" + attempt.login + "'."};
    const Diagnostic loginTimeout{"HYT00", 0, driver + "Login timeout expired"};
    const auto network = [&](SQLINTEGER native) {
        return Diagnostic{"08001", native,
                          driver
                              + "A network-related or instance-specific error has occurred while establishing a "
                                "connection to SQL Server. Server is not found or not accessible. Check if "
                                "instance name is correct and if SQL Server is configured to allow remote "
                                "connections. For more information see SQL Server Books Online."};
    };

    if (has(freeTds, 911) || has(freeTds, 4060))
        return {
            {"42000", 4060,
             server + "Cannot open database \"" + attempt.database + "\" requested by the login. The login failed."},
            loginFailed};
    if (has(freeTds, 18456))
        return {loginFailed};
    if (has(freeTds, 20013))
        return {{"08001", 11001, driver + "TCP Provider: No such host is known.\r\n"}, loginTimeout, network(11001)};
    if (has(freeTds, 20009)) {
        if (attempt.server.find('\\') != std::string::npos)
            return {{"08001", -1,
                     driver + "SQL Server Network Interfaces: Error Locating Server/Instance Specified [xFFFFFFFF]. "},
                    loginTimeout,
                    network(-1)};
        return {{"08001", 10061,
                 driver
                     + "TCP Provider: No connection could be made because the target machine actively refused "
                       "it.\r\n"},
                loginTimeout,
                network(10061)};
    }
    if (hasState(freeTds, "HYT00"))
        return {loginTimeout};
    return freeTds;
}
