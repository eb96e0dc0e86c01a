#pragma once
// Opens connections of the two backends over Qt SQL.
//  - SQL Server through QODBC, with a connection string the program builds
//    itself, every value brace-quoted.
//  - Embedded SQLite through QSQLITE: the server name is a directory and a
//    database the file <server>/<database>.sqlite, opened read-write and
//    never created on open.
#include "platform/Connection.h"

#include <memory>

enum class Backend { SqlServer, Sqlite };

struct ConnectionParams {
    Backend backend = Backend::SqlServer;
    QString server;
    QString database;
    QString login;
    QString password; // goes into the connection only
    QString odbcDriver;
    // Further ODBC attributes appended as written (e.g. TrustServerCertificate=yes).
    QString odbcOptions;
};

// Throws ProgramError when the connection cannot be opened.
std::unique_ptr<Connection> createConnection(const ConnectionParams& params);

// Opens an existing embedded database file (never creates it).
std::unique_ptr<Connection> openSqliteFile(const QString& path);

// <server>/<database>.sqlite
QString embeddedDatabasePath(const QString& server, const QString& database);

// How a driver reads a brace-quoted value of the connection string. The
// ODBC rule doubles a closing brace inside ({a;b}}c}); FreeTDS takes the
// value as it stands up to the first "};" and does not undo a doubling.
enum class OdbcBraces { DoubledClosingBrace, EndAtBraceSemicolon };
OdbcBraces odbcBracesOf(const QString& driver);

// Brace-quotes one value of an ODBC connection string. Throws ProgramError
// for a value the driver's rule cannot carry.
QString odbcQuote(const QString& value, OdbcBraces braces = OdbcBraces::DoubledClosingBrace);

// The whole ODBC connection string for the given parameters.
QString odbcConnectionString(const ConnectionParams& params);
