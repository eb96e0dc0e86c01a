#include "odbc_double/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// KEY=value pairs in Microsoft's reading; false for a malformed string.
bool parse(const std::string& in, std::vector<std::pair<std::string, std::string>>& pairs, std::string& error)
{
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == ';' || in[i] == ' ') {
            ++i;
            continue;
        }
        const size_t eq = in.find('=', i);
        if (eq == std::string::npos) {
            error = "a keyword without a value";
            return false;
        }
        const std::string key = lower(trimmed(in.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        if (i < in.size() && in[i] == '{') {
            ++i;
            for (;;) {
                if (i >= in.size()) {
                    error = "a braced value without its closing brace";
                    return false;
                }
                if (in[i] == '}') {
                    if (i + 1 < in.size() && in[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += in[i++];
            }
            while (i < in.size() && in[i] == ' ')
                ++i;
            if (i < in.size() && in[i] != ';') {
                error = "text after a braced value";
                return false;
            }
        } else {
            const size_t end = std::min(in.find(';', i), in.size());
            value = trimmed(in.substr(i, end - i));
            i = end;
        }
        pairs.emplace_back(key, value);
    }
    return true;
}

bool isYes(const std::string& v)
{
    const std::string l = lower(v);
    return l == "yes" || l == "true" || l == "mandatory" || l == "strict";
}

bool isNo(const std::string& v)
{
    const std::string l = lower(v);
    return l == "no" || l == "false" || l == "optional";
}

} // namespace

TranslatedConnection translateConnectionString(const std::string& microsoft)
{
    TranslatedConnection out;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!parse(microsoft, pairs, out.error))
        return out;

    std::map<std::string, std::string> given;
    for (const auto& [key, value] : pairs)
        if (!given.count(key)) // Microsoft's drivers take a keyword's first value
            given[key] = value;

    for (const char* notModelled : {"trusted_connection", "authentication", "servercertificate",
                                    "hostnameincertificate", "multisubnetfailover", "attachdbfilename", "dsn"}) {
        if (given.count(notModelled)) {
            out.error = std::string("the keyword ") + notModelled + " is not modelled by this double";
            return out;
        }
    }

    // Driver 18 encrypts unless told otherwise; the older drivers do not.
    const std::string driver = lower(given.count("driver") ? given["driver"] : "");
    bool encrypt = driver.find("driver 18") != std::string::npos;
    if (given.count("encrypt")) {
        if (isYes(given["encrypt"]))
            encrypt = true;
        else if (isNo(given["encrypt"]))
            encrypt = false;
        else {
            out.error = "an Encrypt value that is neither yes nor no";
            return out;
        }
    }
    const bool trust = given.count("trustservercertificate") && isYes(given["trustservercertificate"]);
    if (encrypt && !trust) {
        // Microsoft's drivers then check the server's certificate against
        // the machine's trusted roots; FreeTDS checks one only against a CA
        // file of its configuration file, which this double does not write.
        out.error = "an encrypted connection that checks the server's certificate is not modelled by this double";
        return out;
    }

    std::string server = given.count("server") ? given["server"] : given.count("address") ? given["address"] : "";
    if (lower(server.substr(0, 4)) == "tcp:")
        server = server.substr(4);
    std::string port;
    const size_t comma = server.find(',');
    if (comma != std::string::npos) {
        port = trimmed(server.substr(comma + 1));
        server = trimmed(server.substr(0, comma));
    }

    std::string s;
    bool failed = false;
    const auto add = [&](const char* key, const std::string& value) {
        if (value.find("};") != std::string::npos) {
            out.error = std::string("the value of ") + key + " holds \"};\", which FreeTDS cannot take";
            failed = true;
        }
        s += std::string(key) + "={" + value + "};";
    };
    add("Server", server);
    if (!port.empty())
        s += "Port=" + port + ";";
    s += "TDS_Version=7.4;";
    // Unencrypted, Microsoft's drivers still encrypt the login (SQL Server
    // always can: it makes itself a certificate when none is given), as
    // FreeTDS's "request" does where the server offers encryption; "off"
    // would send the login in the clear.
    s += std::string("Encryption=") + (encrypt ? "require" : "request") + ";";
    const std::pair<const char*, const char*> passed[] = {
        {"database", "Database"}, {"uid", "UID"}, {"pwd", "PWD"}, {"app", "APP"}, {"wsid", "WSID"}};
    for (const auto& [microsoftKey, freeTdsKey] : passed)
        if (given.count(microsoftKey))
            add(freeTdsKey, given[microsoftKey]);
    if (failed)
        return out;
    out.attempt = {given.count("driver") ? given["driver"] : std::string(),
                   given.count("server") ? given["server"] : std::string(),
                   given.count("uid") ? given["uid"] : std::string(),
                   given.count("database") ? given["database"] : std::string()};
    out.ok = true;
    out.freeTds = s;
    return out;
}
