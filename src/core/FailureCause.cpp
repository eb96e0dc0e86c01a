#include "core/FailureCause.h"

#include "core/OdbcError.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace {

bool any(const QVector<OdbcDiagnostic>& records, const std::function<bool(const OdbcDiagnostic&)>& test)
{
    return std::any_of(records.begin(), records.end(), test);
}

bool nativeIn(const OdbcDiagnostic& d, std::initializer_list<qint32> numbers)
{
    return std::find(numbers.begin(), numbers.end(), d.nativeError) != numbers.end();
}

bool stateIn(const OdbcDiagnostic& d, std::initializer_list<const char*> states)
{
    for (const char* s : states)
        if (d.sqlState == QLatin1String(s))
            return true;
    return false;
}

bool says(const OdbcDiagnostic& d, const char* text)
{
    return d.message.contains(QLatin1String(text), Qt::CaseInsensitive);
}

// FreeTDS's own errors (not the server's) are numbered from 20000 to 20999
// (include/freetds/tds.h), the server's below.
bool isFreeTdsOwn(const OdbcDiagnostic& d) { return d.nativeError >= 20000 && d.nativeError < 21000; }

} // namespace

FailureCause failureCauseOf(const QVector<OdbcDiagnostic>& records, FailureCause fallback)
{
    // The server's own refusals of a login: the database (SQL Server 4060
    // "Cannot open database ... requested by the login", which comes with a
    // login failure 18456 beside it; 911 "database does not exist"), then
    // the login itself (18456 and the login's other states: 18452 untrusted
    // domain, 18470 disabled, 18486 locked out, 18487/18488 password expired
    // or to be changed).
    if (any(records, [](const OdbcDiagnostic& d) { return nativeIn(d, {4060, 911}); }))
        return FailureCause::DatabaseMissing;
    if (any(records, [](const OdbcDiagnostic& d) {
            return nativeIn(d, {18456, 18452, 18470, 18486, 18487, 18488}) || d.sqlState == QLatin1String("28000");
        }))
        return FailureCause::LoginRefused;
    // The driver manager: no such driver (Windows), or unixODBC cannot load
    // the driver's library.
    if (any(records, [](const OdbcDiagnostic& d) {
            return stateIn(d, {"IM002", "IM003"}) || says(d, "Can't open lib");
        }))
        return FailureCause::DriverMissing;
    // Microsoft's drivers name the TLS layer ("SSL Provider") when the
    // encrypted connection cannot be set up.
    if (any(records, [](const OdbcDiagnostic& d) { return says(d, "SSL Provider"); }))
        return FailureCause::EncryptionRefused;
    // The name: Windows sockets' 11001 (WSAHOST_NOT_FOUND) and 11004
    // (WSANO_DATA); FreeTDS's 20013 "Unknown host machine name." and 20012
    // "Server name not found in configuration files.".
    if (any(records, [](const OdbcDiagnostic& d) { return nativeIn(d, {11001, 11004, 20012, 20013}); }))
        return FailureCause::UnknownServerName;
    // Microsoft's "Error Locating Server/Instance Specified [xFFFFFFFF]".
    if (any(records, [](const OdbcDiagnostic& d) { return says(d, "Locating Server/Instance"); }))
        return FailureCause::InstanceNotFound;
    // No server at the address: Windows sockets' 10061 (refused), 10060 (no
    // answer), 10065 (no route), 10050/10051 (network down or unreachable),
    // the named pipes' 2 and 53; FreeTDS's 20009 "Adaptive Server is
    // unavailable or does not exist" and 20008 "Unable to open socket". A
    // login time-out beside them is their consequence, not their cause.
    if (any(records, [](const OdbcDiagnostic& d) {
            return (d.sqlState.startsWith(QLatin1String("08"))
                    && nativeIn(d, {10061, 10060, 10065, 10050, 10051, 2, 53}))
                   || nativeIn(d, {20009, 20008});
        }))
        return FailureCause::ServerUnreachable;
    if (any(records, [](const OdbcDiagnostic& d) { return stateIn(d, {"HYT00", "HYT01"}) || d.nativeError == 20003; }))
        return FailureCause::TimedOut;
    // The connection broke off: 08S01 communication link failure (Microsoft
    // with the socket's 10054, 10053; FreeTDS's 20004 read and 20006 write
    // failed, 20017 unexpected end, 20020 bad token), 08007 during a
    // transaction, 08003 no longer open.
    if (any(records, [](const OdbcDiagnostic& d) {
            return stateIn(d, {"08S01", "08007", "08003"}) || nativeIn(d, {20004, 20006, 20017, 20020, 20002});
        }))
        return FailureCause::ConnectionLost;
    if (any(records,
            [](const OdbcDiagnostic& d) { return d.sqlState == QLatin1String("40001") || d.nativeError == 1205; }))
        return FailureCause::Deadlock;
    // Data exceptions (22: a value out of range, too long, not convertible)
    // and integrity constraints (23: a duplicate key, a missing reference).
    if (any(records, [](const OdbcDiagnostic& d) {
            return d.sqlState.startsWith(QLatin1String("22")) || d.sqlState.startsWith(QLatin1String("23"));
        }))
        return FailureCause::DataRejected;
    // A connection refused without a more telling record ("Unable to connect
    // to data source" alone).
    if (any(records, [](const OdbcDiagnostic& d) { return d.sqlState.startsWith(QLatin1String("08")); }))
        return FailureCause::ServerUnreachable;
    if (any(records, [](const OdbcDiagnostic& d) { return !isFreeTdsOwn(d) && d.nativeError > 0; }))
        return FailureCause::ServerRefused;
    return fallback;
}

FailureCause failureCauseOfNumber(long number)
{
    switch (number) {
    case 5:           // a character outside the code page
    case 6:           // overflow
    case 13:          // type mismatch
    case 94:          // a NULL
    case 3265:        // a column the result does not have
    case -2147217864: // the row to update changed since it was read
        return FailureCause::DataRejected;
    case 51:   // an internal error
    case 3704: // a statement without a connection
        return FailureCause::ProgramFault;
    default:
        return FailureCause::ServerRefused;
    }
}

bool isNetworkCause(FailureCause cause)
{
    switch (cause) {
    case FailureCause::ServerUnreachable:
    case FailureCause::InstanceNotFound:
    case FailureCause::UnknownServerName:
    case FailureCause::TimedOut:
    case FailureCause::ConnectionLost:
        return true;
    default:
        return false;
    }
}
