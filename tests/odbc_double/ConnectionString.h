#pragma once
// The connection string of Microsoft's SQL Server ODBC drivers, read as
// they read it, and written again as FreeTDS takes it.
//
// Microsoft's syntax: KEY=value pairs ended by ';', keys without letter
// case; a value in braces may hold ';' and '=', and a '}' in it is written
// twice ({a;b}}c} is "a;b}c"). SERVER=[tcp:]host[\instance][,port].
// Encrypt (yes, mandatory, strict, true / no, optional, false) and its
// default, which Driver 18 makes "yes" and the older drivers "no".
//
// What FreeTDS is given: Server, Port, Database, UID, PWD, APP, WSID,
// TDS_Version=7.4 (what Microsoft's drivers speak to SQL Server 2012 and
// later) and Encryption (require / request: the login encrypted alone). A braced value ends at the first
// "};" in FreeTDS's reading and is taken as it stands: a value that holds
// "};" cannot be passed, and the translation fails. Keys that Microsoft's
// drivers know but that this double does not model are refused, and unknown
// keys are dropped, as Microsoft's drivers ignore them.
#include "odbc_double/ConnectFailure.h"

#include <string>

struct TranslatedConnection {
    bool ok = false;
    std::string freeTds;    // the string for FreeTDS, when ok
    std::string error;      // why not, otherwise
    ConnectAttempt attempt; // the driver, server, login and database asked for
};

TranslatedConnection translateConnectionString(const std::string& microsoft);
