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
#include "core/OdbcError.h"
#include "core/ProgramError.h"
#include "core/TimeLimits.h"

#include <memory>

enum class Backend { SqlServer, Sqlite };

// How a connection to SQL Server is protected on the network. By default
// it is encrypted and the server's certificate checked, as Microsoft's
// ODBC Driver 18 does: the login's password (often of sa) and every value
// then cross the network unreadable, and a host that poses as the server
// is refused before the password is sent.
struct Encryption {
    // The connection is encrypted, or refused. Off, the driver does as it
    // does by default (FreeTDS and the older drivers encrypt the login only,
    // where the server offers it).
    bool required = true;
    // The server's certificate is taken unchecked: encrypted, but anyone on
    // the way can pose as the server.
    bool trustServerCertificate = false;
    // The certificate authority (a PEM file) that the server's certificate
    // must be signed by, for FreeTDS; empty: the system's trusted
    // authorities. Microsoft's drivers check against the Windows certificate
    // store and take no file.
    QString caFile;
};

struct ConnectionParams {
    Backend backend = Backend::SqlServer;
    QString server;
    QString database;
    QString login;
    QString password; // goes into the connection only
    QString odbcDriver;
    // Further ODBC attributes appended as written (e.g. Port=1433).
    QString odbcOptions;
    Encryption encryption;
    // How long the connection and its statements may take.
    TimeLimits limits;
};

// A server or database name that the connection does not take (the message
// says which rule the name breaks, without repeating the name), or a
// connection refused for its encryption (the message says which setting to
// change).
class ConnectionRefused : public ProgramError {
public:
    explicit ConnectionRefused(const QString& why) : ProgramError(kUnspecified, why) {}
};

// Throws ProgramError when the connection cannot be opened, ConnectionRefused
// before anything is opened or created when a name is refused, and when
// the encryption the parameters require could not be set up (the server
// offers none, or its certificate is not accepted).
std::unique_ptr<Connection> createConnection(const ConnectionParams& params);

// Opens an existing embedded database file (never creates it). A write
// waits for another process's write (another workstation's Save) as long as
// a Save on SQL Server waits for the Save's lock (limits.saveLockSeconds()).
std::unique_ptr<Connection> openSqliteFile(const QString& path, const TimeLimits& limits = {});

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

// The whole ODBC connection string for the given parameters, their
// encryption in each driver's own words:
//  - Microsoft's drivers: Encrypt=yes, TrustServerCertificate=no (or yes);
//    Encrypt=no when encryption is not required (Driver 18 would encrypt
//    by default).
//  - FreeTDS: Encryption=require. FreeTDS (1.3) takes a certificate
//    authority only from its configuration file, for a server named
//    there, never from a connection string, and without one it checks no
//    certificate at all: so when the certificate is checked the string
//    names the server of the program's own FreeTDS configuration
//    (SERVERNAME=, FreeTdsConfiguration), which must be in place for the
//    connect. On Windows the program cannot give FreeTDS that file: there
//    FreeTDS only encrypts, and a check is refused.
// Throws ConnectionRefused for a refused server or database name, for an
// empty (or blank) database name, which would connect to the login's
// default database, and for an encryption the driver cannot give.
QString odbcConnectionString(const ConnectionParams& params);

// Whether the driver's diagnostic records of a failed connect say that the
// encryption failed: no server message, only the driver's own failure at
// the TLS step (FreeTDS: "Adaptive Server connection failed", 20002;
// Microsoft's drivers: an SSL, TLS or certificate error).
bool isEncryptionFailure(OdbcDriverKind kind, const QVector<OdbcDiagnostic>& diagnostics);
