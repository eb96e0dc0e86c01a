#pragma once
// A connection that FreeTDS could not make, reported as Microsoft's SQL
// Server ODBC drivers report it: their SQLSTATEs, native error numbers and
// texts (as the Windows drivers word them), in their order. What is
// modelled:
//   login refused      28000, 18456 "[SQL Server]Login failed for user 'sa'."
//   database missing   42000, 4060 "[SQL Server]Cannot open database "X" requested by the login.
//                      The login failed.", then the login's 28000, 18456
//   nothing listening  08001, 10061 "TCP Provider: No connection could be made because the target
//                      machine actively refused it.", HYT00 "Login timeout expired", 08001, 10061
//                      "A network-related or instance-specific error ..."
//   no such instance   the same with 08001, -1 "SQL Server Network Interfaces: Error Locating
//                      Server/Instance Specified [xFFFFFFFF]."
//   unknown host name  the same with 08001, 11001 "TCP Provider: No such host is known."
//   no answer in time  HYT00, 0 "Login timeout expired"
// Anything else is passed on as FreeTDS gave it.
#include <sql.h>

#include <string>
#include <vector>

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// What the application asked for, as the double read its connection string.
struct ConnectAttempt {
    std::string driver;   // the DRIVER keyword's value: the prefix of every text
    std::string server;   // host[\instance][,port]
    std::string login;    // UID
    std::string database; // DATABASE
};

std::vector<Diagnostic> microsoftConnectFailure(const std::vector<Diagnostic>& freeTds, const ConnectAttempt& attempt);
