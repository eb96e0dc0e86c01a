#pragma once
// Opens connections of the two backends.
//  - SQL Server (and the SQLite ODBC driver) through ODBC (OdbcConnection),
//    with a connection string the program builds itself, every value
//    brace-quoted.
//  - Embedded SQLite through Qt's QSQLITE: the server name is a directory and a
//    database the file <server>/<database>.sqlite, opened read-write and
//    never created on open.
// A database name comes from host data (FirmMaster.DatabaseName), which
// anyone with write access to that table controls: it may choose a
// database, never a file elsewhere or a further attribute of the
// connection.
#include "core/Connection.h"
#include "core/ProgramError.h"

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

// A server or database name that the connection does not take. The message
// says which rule the name breaks, without repeating the name.
class ConnectionRefused : public ProgramError {
public:
    explicit ConnectionRefused(const QString& why) : ProgramError(kUnspecified, why) {}
};

// Throws ProgramError when the connection cannot be opened, ConnectionRefused
// before anything is opened or created when a name is refused.
std::unique_ptr<Connection> createConnection(const ConnectionParams& params);

// Opens an existing embedded database file (never creates it).
std::unique_ptr<Connection> openSqliteFile(const QString& path);

// <server>/<database>.sqlite
QString embeddedDatabasePath(const QString& server, const QString& database);

// The same path, for a database name that is a plain name: no '/', '\',
// ':' (a drive letter), "..", NUL or other control character, and not
// empty; and the file, its links followed, lies in the server folder.
// Throws ConnectionRefused.
QString checkedDatabasePath(const QString& server, const QString& database);

// A server or database name for an ODBC connection string: whichever the
// driver, it may not hold ';', '{', '}' or a control character (no SQL
// Server instance or database name needs them). Throws ConnectionRefused;
// `what` names the value in the message ("server", "database").
void checkConnectionName(const QString& value, const QString& what);

// What an ODBC driver is, found from the library the driver manager loads
// for it (odbcDriverLibrary); on Windows from the driver's name.
enum class OdbcDriverKind { SqlServer, FreeTds, Sqlite };
OdbcDriverKind odbcDriverKind(const QString& driver);

// The library unixODBC loads for the driver setting: the Driver attribute of
// the driver registered under that name (odbcinst.ini, the name compared
// without letter case), or the setting itself, which unixODBC then loads as
// a library name or path. On Windows the setting itself.
QString odbcDriverLibrary(const QString& driver);

// How a driver reads a brace-quoted value of the connection string. The
// ODBC rule doubles a closing brace inside ({a;b}}c}); FreeTDS takes the
// value as it stands up to the first "};" and does not undo a doubling.
enum class OdbcBraces { DoubledClosingBrace, EndAtBraceSemicolon };
OdbcBraces odbcBracesOf(const QString& driver);

// Brace-quotes one value of an ODBC connection string. Throws ProgramError
// for a value the driver's rule cannot carry.
QString odbcQuote(const QString& value, OdbcBraces braces = OdbcBraces::DoubledClosingBrace);

// The whole ODBC connection string for the given parameters. Throws
// ConnectionRefused for a refused server or database name, and for an empty
// (or blank) database name, which would connect to the login's default
// database.
QString odbcConnectionString(const ConnectionParams& params);
