#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

// Opened afresh for every read, so that a test that moves the settings
// directory is seen at once.
std::unique_ptr<QSettings> store()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("excise-applicable"), QStringLiteral("excise-applicable"));
}

QString text(const char* key, const QString& fallback)
{
    const QVariant v = store()->value(QLatin1String(key));
    if (!v.isValid())
        return fallback;
    // An unquoted value with commas is read as a list: put it back together.
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')).trimmed();
    return v.toString().trimmed();
}

[[noreturn]] void invalid(const char* key, const QString& value, const QString& expected)
{
    throw SettingsError(QStringLiteral("The setting %1 in %2 has the value \"%3\"; %4")
                            .arg(QLatin1String(key), Settings::filePath(), value, expected));
}

} // namespace

namespace Settings {

QString filePath() { return store()->fileName(); }

QString directory() { return QFileInfo(filePath()).absolutePath(); }

Backend backend()
{
    const QString v = text("database/backend", QStringLiteral("sqlserver"));
    if (v.compare(QLatin1String("sqlserver"), Qt::CaseInsensitive) == 0)
        return Backend::SqlServer;
    if (v.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        return Backend::Sqlite;
    invalid("database/backend", v, QStringLiteral("expected sqlserver or sqlite."));
}

QString login()
{
    const QString v = text("database/login", QStringLiteral("sa"));
    if (v.isEmpty())
        invalid("database/login", v, QStringLiteral("expected a database login name."));
    return v;
}

QString odbcDriver()
{
#ifdef Q_OS_WIN
    const QString fallback = QStringLiteral("SQL Server");
#else
    const QString fallback = QStringLiteral("FreeTDS");
#endif
    const QString v = text("database/odbc_driver", fallback);
    if (v.isEmpty())
        invalid("database/odbc_driver", v, QStringLiteral("expected the name of an installed ODBC driver."));
    return v;
}

QString odbcOptions() { return text("database/odbc_options", QString()); }

int passwordKey()
{
    const QVariant raw = store()->value(QStringLiteral("login/password_key"));
    if (!raw.isValid())
        throw SettingsError(QStringLiteral("The setting login/password_key is missing from %1; "
                                           "set it to the host's password constant (0 to 255).")
                                .arg(filePath()));
    const QString v = raw.toString().trimmed();
    bool ok = false;
    const int key = v.toInt(&ok, 10); // a leading zero is no octal prefix
    if (!ok || key < 0 || key > 255)
        invalid("login/password_key", v, QStringLiteral("expected a whole number from 0 to 255."));
    return key;
}

} // namespace Settings
