#include "core/Settings.h"

#include "core/LocalTextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

// The user's configuration directory as QSettings has it for INI files (the
// platform's default, or what QSettings::setPath made it). QSettings tells
// it only through the name of a file it has opened, and opening reads the
// file: so it is asked about a file that does not exist.
QString configurationDirectory()
{
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("excise-applicable-no-such"),
                          QStringLiteral("no-such"));
    return QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
}

[[noreturn]] void unreadableFile(const QString& path, const QString& problem)
{
    throw SettingsError(QStringLiteral("The settings file %1 %2").arg(path, problem));
}

// A line QSettings reads as a setting: a [section], a comment, a blank
// line, key=value, or the continuation of a value ended by a backslash.
bool isSettingsLine(QStringView line)
{
    const QStringView t = line.trimmed();
    return t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || (t.startsWith(u'[') && t.endsWith(u']'))
           || t.contains(u'=');
}

// The file before QSettings reads it: a missing file gives the defaults;
// one that cannot be read, is too large or is not a settings file at all
// is refused, never taken for an empty one.
void checkFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (!info.isFile())
        unreadableFile(path, LocalTextFile::notRegular());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadableFile(path, LocalTextFile::unreadable());
    if (file.size() > LocalTextFile::kMaxSize)
        unreadableFile(path, LocalTextFile::tooLarge());
    const QByteArray bytes = file.read(LocalTextFile::kMaxSize + 1);
    if (bytes.size() > LocalTextFile::kMaxSize)
        unreadableFile(path, LocalTextFile::tooLarge());
    QString text;
    QString problem;
    if (!LocalTextFile::decode(bytes, &text, &problem))
        unreadableFile(path, problem);
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    bool continued = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (!continued && !isSettingsLine(line))
            unreadableFile(path, QStringLiteral("cannot be read: line %1 is neither a [section] nor a key=value "
                                                "line.")
                                     .arg(i + 1));
        continued = line.trimmed().endsWith(u'\\');
    }
}

// Opened afresh for every read, so that a test that moves the settings
// directory is seen at once. Only the program's own file is read.
std::unique_ptr<QSettings> store()
{
    const QString path = Settings::filePath();
    checkFile(path);
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError)
        unreadableFile(path, LocalTextFile::unreadable());
    return settings;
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

QString filePath()
{
    return QDir(configurationDirectory()).filePath(QStringLiteral("excise-applicable/excise-applicable.ini"));
}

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

AnsiCodePage ansiCodePage()
{
    const QString v = text("login/ansi_code_page", QStringLiteral("1252"));
    bool ok = false;
    const int number = v.toInt(&ok, 10);
    const std::optional<AnsiCodePage> codePage = ok ? AnsiCodePage::byNumber(number) : std::nullopt;
    if (!codePage || codePage->isDoubleByte())
        invalid("login/ansi_code_page", v,
                QStringLiteral("expected the number of a single-byte code page, such as 1250, 1251 or 1252."));
    return *codePage;
}

} // namespace Settings
