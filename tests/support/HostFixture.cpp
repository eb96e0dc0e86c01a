#include "support/HostFixture.h"

#include "core/ConnectionFactory.h"
#include "hostschema/HostDatabase.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <stdexcept>

namespace {
// The variable that names the folder of the program's log (core/EventLog.h).
#ifdef Q_OS_WIN
const char* const kStateHome = "LOCALAPPDATA";
#else
const char* const kStateHome = "XDG_STATE_HOME";
#endif
} // namespace

HostFixture::HostFixture()
{
    if (!m_dir.isValid())
        throw std::runtime_error("HostFixture: cannot create a temporary directory");
    const QDir dir(m_dir.path());
    if (!dir.mkpath(QStringLiteral("server")) || !dir.mkpath(QStringLiteral("config"))
        || !dir.mkpath(QStringLiteral("machine")) || !dir.mkpath(QStringLiteral("state")))
        throw std::runtime_error("HostFixture: cannot create its folders");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir());
    // The computer's own machine-wide settings never reach a test.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.filePath(QStringLiteral("machine")));
    // Code that finds the configuration directory through the environment
    // lands in the same place.
    m_hadXdgConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdgConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
    // The log goes to the fixture's folder too, never the user's.
    m_hadStateHome = qEnvironmentVariableIsSet(kStateHome);
    m_oldStateHome = qgetenv(kStateHome);
    qputenv(kStateHome, QDir::toNativeSeparators(stateDir()).toLocal8Bit());
}

HostFixture::~HostFixture()
{
#ifdef Q_OS_WIN
    qunsetenv("EXCISE_FAKE_LOGIN_SERVER_NAME");
    qunsetenv("EXCISE_FAKE_LOGIN_PWD_FILE");
#endif
    if (m_hadXdgConfigHome)
        qputenv("XDG_CONFIG_HOME", m_oldXdgConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (m_hadStateHome)
        qputenv(kStateHome, m_oldStateHome);
    else
        qunsetenv(kStateHome);
}

QString HostFixture::stateDir() const { return m_dir.filePath(QStringLiteral("state")); }

QString HostFixture::serverDir() const { return m_dir.filePath(QStringLiteral("server")); }

QString HostFixture::configDir() const { return m_dir.filePath(QStringLiteral("config")); }

QString HostFixture::settingsDir() const { return QDir(configDir()).filePath(QStringLiteral("excise-applicable")); }

QString HostFixture::machineSettingsDir() const { return m_dir.filePath(QStringLiteral("machine/excise-applicable")); }

void HostFixture::createDatabase(const QString& name, const QStringList& extraScripts)
{
    HostDb::createEmbeddedDatabase(serverDir(), name, extraScripts);
}

void HostFixture::createDemoDatabases() { HostDb::createDemoDatabases(serverDir()); }

void HostFixture::writeSettings(const QMap<QString, QString>& values)
{
    QMap<QString, QString> all{{QStringLiteral("database/backend"), QStringLiteral("sqlite")},
                               {QStringLiteral("login/password_key"), QString::number(HostDb::kDemoPasswordKey)}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all.insert(it.key(), it.value());

    const QString path = QDir(settingsDir()).filePath(QStringLiteral("excise-applicable.ini"));
    QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (!it.value().isEmpty())
            settings.setValue(it.key(), it.value());
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("HostFixture: cannot write the settings file");
}

void HostFixture::writeCredentials(const QString& serverName, const QString& pwd, int mode)
{
#ifdef Q_OS_WIN
    // On Windows the credentials come from the host's COM component: the
    // tests' stand-in (fake_login.dll, registered as LoginDll.clsLogin) runs
    // in this process and gives the server name from the environment and the
    // password from the file the environment names. There is no file mode.
    Q_UNUSED(mode);
    const QString pwdFile = QDir(m_dir.path()).filePath(QStringLiteral("fake-login-pwd.txt"));
    QFile file(pwdFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pwd.toUtf8()) != pwd.toUtf8().size())
        throw std::runtime_error("HostFixture: cannot write the stand-in's password file");
    file.close();
    qputenv("EXCISE_FAKE_LOGIN_SERVER_NAME", serverName.toUtf8());
    qputenv("EXCISE_FAKE_LOGIN_PWD_FILE", QDir::toNativeSeparators(pwdFile).toUtf8());
#else
    QFileDevice::Permissions permissions;
    const std::pair<int, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther}};
    for (const auto& [bit, permission] : bits)
        if (mode & bit)
            permissions |= permission;
    HostDb::writeCredentials(configDir(), serverName, pwd, permissions);
#endif
}

std::unique_ptr<Connection> HostFixture::open(const QString& name) const
{
    return openSqliteFile(embeddedDatabasePath(serverDir(), name));
}

QStringList rowsOf(Connection& db, const QString& sql)
{
    QStringList out;
    for (const auto& row : db.query(sql).rows) {
        QStringList values;
        for (const QVariant& v : row)
            values << (v.isNull()                           ? QStringLiteral("<NULL>")
                       : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                            : v.toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QStringList HostFixture::rows(const QString& name, const QString& sql) const { return rowsOf(*open(name), sql); }

QStringList HostFixture::dump(const QString& name) const
{
    auto db = open(name);
    QStringList out;
    for (const QString& table :
         rowsOf(*db, QStringLiteral("Select name From sqlite_master Where type = 'table' Order By name"))) {
        QStringList tableRows = rowsOf(*db, QStringLiteral("Select * From \"%1\"").arg(table));
        tableRows.sort();
        out << QStringLiteral("== %1").arg(table);
        out << tableRows;
    }
    return out;
}

QVariant HostFixture::scalar(const QString& name, const QString& sql) const
{
    const ResultSet result = open(name)->query(sql);
    if (result.isEmpty() || result.rows.first().isEmpty())
        return {};
    return result.rows.first().first();
}
