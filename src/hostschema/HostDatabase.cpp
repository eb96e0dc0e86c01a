#include "hostschema/HostDatabase.h"

#include "core/ConnectionFactory.h"
#include "core/ProgramError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>

// Resources of a static library are only linked in when something refers
// to them; Q_INIT_RESOURCE must be called outside any namespace.
static void initHostSchemaResources() { Q_INIT_RESOURCE(hostschema); }

namespace HostDb {

namespace {

const QString kDemoServerPassword = QStringLiteral("demo-only-password"); // DEMO ONLY, not a secret

QString readResource(const QString& name)
{
    static const bool initialised = (initHostSchemaResources(), true);
    Q_UNUSED(initialised);
    QFile file(QStringLiteral(":/hostschema/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Missing resource %1").arg(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

QString settingsDirectory(const QString& configDir)
{
    return QDir(configDir).filePath(QStringLiteral("excise-applicable"));
}

void makeDirectory(const QString& path)
{
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("Cannot create the directory %1").arg(path));
}

void removeIfPresent(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error(QStringLiteral("Cannot delete %1").arg(path));
}

// A value of credentials.ini: the reader takes a value as written and
// removes one pair of enclosing double quotes, so quoting keeps leading and
// trailing blanks and any ';', '=' or quote inside. A line break cannot be
// written.
QString credentialValue(const QString& key, const QString& value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw Error(QStringLiteral("The credential %1 cannot hold a line break").arg(key));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

void writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    removeIfPresent(path);
    QFile file(path);
    // Created with the final permissions, so the content is never readable
    // by others in between; set again afterwards because creation is
    // subject to the umask.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions) || file.write(content) != content.size()
        || !file.flush())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.close();
    if (!QFile::setPermissions(path, permissions))
        throw Error(QStringLiteral("Cannot set the permissions of %1").arg(path));
}

void writeCredentialsFile(const QString& configDir, const QString& serverName, const QString& pwd,
                          QFileDevice::Permissions permissions, const QString& header)
{
    const QString dir = settingsDirectory(configDir);
    makeDirectory(dir);
    const QString content = header
                            + QStringLiteral("ServerName=%1\npwd=%2\n")
                                  .arg(credentialValue(QStringLiteral("ServerName"), serverName),
                                       credentialValue(QStringLiteral("pwd"), pwd));
    writeFile(QDir(dir).filePath(QStringLiteral("credentials.ini")), content.toUtf8(), permissions);
}

bool holdsOnlyComments(const QString& batch)
{
    const QStringList lines = batch.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1String("--")))
            return false;
    }
    return true;
}

// Windows-1252 codes 0x80..0x9F, for scrambling the demo and test users'
// passwords. The table is written out here on purpose rather than shared
// with DecodePassword's: the stored passwords that the login is tested
// against then come from an independent copy of the code page, not from the
// code under test. The five codes it leaves undefined map to the C1 control
// of the same value, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QChar fromCp1252(int code)
{
    if (code >= 0x80 && code <= 0x9F)
        return QChar(kCp1252High[code - 0x80]);
    return QChar(code);
}

int toCp1252(QChar ch)
{
    const char16_t u = ch.unicode();
    for (int i = 0; i < int(kCp1252High.size()); ++i)
        if (kCp1252High[i] == u)
            return 0x80 + i;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    return -1;
}

} // namespace

QStringList demoDatabases() { return {kDemoDefaultDatabase, kDemoFirm1Database, kDemoFirm2Database}; }

QString schemaScript() { return readResource(QStringLiteral("host_schema.sql")); }

QStringList demoScripts(const QString& database)
{
    if (!demoDatabases().contains(database))
        throw Error(QStringLiteral("%1 is not a demo database").arg(database));
    return {readResource(QStringLiteral("demo_data.sql")), readResource(QStringLiteral("demo_%1.sql").arg(database))};
}

QStringList splitBatches(const QString& script)
{
    static const QRegularExpression goLine(QStringLiteral("^[ \\t]*GO[ \\t]*\\r?$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::MultilineOption);
    QStringList batches;
    for (const QString& part : script.split(goLine)) {
        if (!holdsOnlyComments(part))
            batches << part.trimmed();
    }
    return batches;
}

void createEmbeddedDatabase(const QString& serverDir, const QString& database, const QStringList& scripts)
{
    makeDirectory(serverDir);
    const QString path = embeddedDatabasePath(serverDir, database);
    // A journal left beside an old file would be replayed into the new one.
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        removeIfPresent(path + suffix);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw Error(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    }

    std::unique_ptr<Connection> connection;
    try {
        connection = openSqliteFile(path);
    } catch (const ProgramError& e) {
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, e.description()));
    }

    loadHostDatabase(*connection, database, scripts);
}

void loadHostDatabase(Connection& connection, const QString& database, const QStringList& scripts)
{
    const QStringList all = QStringList{schemaScript()} + scripts;
    for (int s = 0; s < all.size(); ++s) {
        const QStringList batches = splitBatches(all[s]);
        for (int b = 0; b < batches.size(); ++b) {
            try {
                connection.execute(batches[b]);
            } catch (const ProgramError& e) {
                throw Error(QStringLiteral("Database %1, %2, batch %3 failed (%4: %5):\n%6")
                                .arg(database, s == 0 ? QStringLiteral("schema") : QStringLiteral("script %1").arg(s))
                                .arg(b + 1)
                                .arg(e.number())
                                .arg(e.description(), batches[b]));
            }
        }
    }
}

void createDemoDatabases(const QString& serverDir)
{
    for (const QString& database : demoDatabases())
        createEmbeddedDatabase(serverDir, database, demoScripts(database));
}

void writeCredentials(const QString& configDir, const QString& serverName, const QString& pwd,
                      QFileDevice::Permissions permissions)
{
    writeCredentialsFile(configDir, serverName, pwd, permissions, QString());
}

void writeDemoSettings(const QString& configDir, const QString& serverDir, const QString& serverName)
{
    const QString dir = settingsDirectory(configDir);
    makeDirectory(dir);
    const QString settings = QStringLiteral("; Settings for the embedded demo host databases.\n"
                                            "[database]\n"
                                            "backend=sqlite\n"
                                            "\n"
                                            "[login]\n"
                                            "; DEMO key: the scrambling constant of the demo users' passwords.\n"
                                            "password_key=%1\n")
                                 .arg(kDemoPasswordKey);
    writeFile(QDir(dir).filePath(QStringLiteral("excise-applicable.ini")), settings.toUtf8(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The embedded backend needs no password; the demo one only fills the slot.
    writeCredentialsFile(configDir, serverName.isEmpty() ? QDir(serverDir).absolutePath() : serverName,
                         kDemoServerPassword, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                         QStringLiteral("; DEMO credentials for the embedded demo databases.\n"
                                        "; The password is a demo value, not a secret.\n"));
}

QString demoScramble(const QString& clear, int key)
{
    if (key < 0 || key > 255)
        throw Error(QStringLiteral("Scrambling key %1 is not 0..255").arg(key));
    QString result;
    result.reserve(clear.size());
    for (qsizetype i = 0; i < clear.size(); ++i) {
        const int code = toCp1252(clear[i]);
        if (code < 0)
            throw Error(QStringLiteral("Character U+%1 at position %2 is not in Windows-1252")
                            .arg(clear[i].unicode(), 4, 16, QLatin1Char('0'))
                            .arg(i + 1));
        const int scrambled = key - code;
        if (scrambled < 0 || scrambled > 255)
            throw Error(QStringLiteral("Character at position %1 does not scramble with key %2").arg(i + 1).arg(key));
        result.append(fromCp1252(scrambled));
    }
    return result;
}

} // namespace HostDb
