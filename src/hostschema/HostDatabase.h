#pragma once
// The host tables as a T-SQL schema, and the embedded (SQLite) host
// databases built from it: empty ones for tests, and the demo databases
// with the settings that point the program at them.
//
// An embedded database is the file <serverDir>/<database>.sqlite; every
// statement goes through the embedded connection, so the scripts are the
// same T-SQL that would build a SQL Server test database.
#include "core/Connection.h"
#include "core/MessageError.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace HostDb {

// A database or settings file could not be built. The message names the
// file, or the database and the batch that failed.
class Error : public MessageError {
public:
    using MessageError::MessageError;
};

// DEMO ONLY: the password scrambling constant of the demo databases' users.
inline constexpr int kDemoPasswordKey = 158;

// The demo's default database and the two firm databases its FirmMaster
// lists as enabled.
inline const QString kDemoDefaultDatabase = QStringLiteral("Ostrivel");
inline const QString kDemoFirm1Database = QStringLiteral("OstrivelFirm1");
inline const QString kDemoFirm2Database = QStringLiteral("OstrivelFirm2");
QStringList demoDatabases();

// The T-SQL schema of the host tables the program touches (batches ended
// by GO lines). It does not hold ExciseApplicableTrack.
QString schemaScript();

// The demo content of one demo database: the shared rows, then that
// database's own Options row.
QStringList demoScripts(const QString& database);

// Splits a script into batches at lines that hold only GO (any letter
// case, surrounding blanks allowed). Batches holding nothing but blanks and
// -- comments are dropped; the others are returned trimmed.
QStringList splitBatches(const QString& script);

// Builds <serverDir>/<database>.sqlite afresh (any existing file is
// deleted): the schema, then each script, batch by batch. Throws Error.
void createEmbeddedDatabase(const QString& serverDir, const QString& database, const QStringList& scripts = {});

// Runs the schema, then each script, batch by batch, on an open connection
// to the empty database `database` (named in errors), of either backend.
// Throws Error.
void loadHostDatabase(Connection& connection, const QString& database, const QStringList& scripts = {});

// Builds the three demo databases afresh in serverDir. Throws Error.
void createDemoDatabases(const QString& serverDir);

// Writes <configDir>/excise-applicable/excise-applicable.ini (embedded
// backend, demo password key) and, beside it, credentials.ini naming
// serverDir as the server, owner-only: by `serverName` where given (a name
// the program reads relative to its working directory), otherwise by its
// absolute path. Throws Error.
void writeDemoSettings(const QString& configDir, const QString& serverDir, const QString& serverName = QString());

// Writes credentials.ini (ServerName, pwd) into <configDir>/excise-applicable
// with exactly the given permissions; the file is never readable by others
// while it is written unless those permissions allow it. Throws Error.
void writeCredentials(const QString& configDir, const QString& serverName, const QString& pwd,
                      QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// The host's per-character password scrambling, for building demo and test
// users: each character's Windows-1252 code c becomes the character of code
// key - c. Its own inverse. Throws Error for a character outside
// Windows-1252 or a result outside 0..255.
QString demoScramble(const QString& clear, int key);

} // namespace HostDb
