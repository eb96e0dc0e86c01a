#include "core/Settings.h"

#include "core/LocalTextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

const QString kFileName = QStringLiteral("excise-applicable/excise-applicable.ini");

// The configuration directory of a scope as QSettings has it for INI files
// (the platform's default, or what QSettings::setPath made it). QSettings
// tells it only through the name of a file it has opened, and opening reads
// the file: so it is asked about a file that does not exist.
QString configurationDirectory(QSettings::Scope scope)
{
    const QSettings probe(QSettings::IniFormat, scope, QStringLiteral("excise-applicable-no-such"),
                          QStringLiteral("no-such"));
    return QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
}

// A path as the platform writes it (backslashes on Windows).
QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void unreadableFile(const QString& path, const QString& problem)
{
    throw SettingsError(QStringLiteral("The settings file %1 %2").arg(shown(path), problem));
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

// One file's settings, opened afresh for every read, so that a test that
// moves the settings directories is seen at once. Only the program's own
// files are read.
std::unique_ptr<QSettings> store(const QString& path)
{
    checkFile(path);
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError)
        unreadableFile(path, LocalTextFile::unreadable());
    return settings;
}

// A setting's value and the file it came from: the user's file, where it
// holds the key, else the machine-wide file; no value where neither does.
struct Setting {
    QVariant value;
    QString file;
};

Setting lookup(const char* key)
{
    for (const QString& path : {Settings::filePath(), Settings::machineFilePath()}) {
        QVariant v = store(path)->value(QLatin1String(key));
        if (v.isValid())
            return {std::move(v), path};
    }
    return {};
}

QString textOf(const QVariant& v)
{
    // An unquoted value with commas is read as a list: put it back together.
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')).trimmed();
    return v.toString().trimmed();
}

// The value of a setting as text, with the file it came from.
struct TextSetting {
    QString value;
    QString file;
};

TextSetting textSetting(const char* key, const QString& fallback)
{
    const Setting s = lookup(key);
    if (!s.value.isValid())
        return {fallback, QString()};
    return {textOf(s.value), s.file};
}

QString text(const char* key, const QString& fallback) { return textSetting(key, fallback).value; }

// A value that is not valid, named with its key and the file that holds it
// (a default is never invalid).
[[noreturn]] void invalid(const char* key, const TextSetting& setting, const QString& expected)
{
    throw SettingsError(QStringLiteral("The setting %1 in %2 has the value \"%3\"; %4")
                            .arg(QLatin1String(key), shown(setting.file), setting.value, expected));
}

} // namespace

namespace Settings {

QString filePath() { return QDir(configurationDirectory(QSettings::UserScope)).filePath(kFileName); }

QString machineFilePath() { return QDir(configurationDirectory(QSettings::SystemScope)).filePath(kFileName); }

QString directory() { return QFileInfo(filePath()).absolutePath(); }

Backend backend()
{
    const TextSetting s = textSetting("database/backend", QStringLiteral("sqlserver"));
    if (s.value.compare(QLatin1String("sqlserver"), Qt::CaseInsensitive) == 0)
        return Backend::SqlServer;
    if (s.value.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        return Backend::Sqlite;
    invalid("database/backend", s, QStringLiteral("expected sqlserver or sqlite."));
}

QString login()
{
    const TextSetting s = textSetting("database/login", QStringLiteral("sa"));
    if (s.value.isEmpty())
        invalid("database/login", s, QStringLiteral("expected a database login name."));
    return s.value;
}

QString odbcDriver()
{
#ifdef Q_OS_WIN
    const QString fallback = QStringLiteral("SQL Server");
#else
    const QString fallback = QStringLiteral("FreeTDS");
#endif
    const TextSetting s = textSetting("database/odbc_driver", fallback);
    if (s.value.isEmpty())
        invalid("database/odbc_driver", s, QStringLiteral("expected the name of an installed ODBC driver."));
    return s.value;
}

QString odbcOptions() { return text("database/odbc_options", QString()); }

namespace {

bool yesOrNo(const char* key, bool fallback)
{
    const TextSetting s = textSetting(key, fallback ? QStringLiteral("yes") : QStringLiteral("no"));
    if (s.value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.value.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return false;
    invalid(key, s, QStringLiteral("expected yes or no."));
}

} // namespace

Encryption encryption()
{
    Encryption e;
    e.required = yesOrNo("database/encrypt", true);
    e.trustServerCertificate = yesOrNo("database/trust_server_certificate", false);
    const TextSetting caFile = textSetting("database/ca_file", QString());
    e.caFile = caFile.value;
    if (!e.caFile.isEmpty()) {
        const QFileInfo file(e.caFile);
        if (!file.isAbsolute())
            invalid("database/ca_file", caFile, QStringLiteral("expected the full path of a certificate file."));
        if (!file.isFile() || !file.isReadable())
            invalid("database/ca_file", caFile, QStringLiteral("no such file can be read."));
    }
    return e;
}

namespace {

int seconds(const char* key, int fallback, int least)
{
    constexpr int kMost = 3600;
    const TextSetting s = textSetting(key, QString::number(fallback));
    bool ok = false;
    const int value = s.value.toInt(&ok, 10);
    if (!ok || value < least || value > kMost)
        invalid(key, s,
                QStringLiteral("expected a whole number of seconds from %1 to %2 (the program never waits without "
                               "a limit).")
                    .arg(least)
                    .arg(kMost));
    return value;
}

} // namespace

TimeLimits timeLimits()
{
    TimeLimits limits;
    limits.loginSeconds = seconds("database/login_timeout", TimeLimits::kDefaultLoginSeconds, 1);
    limits.statementSeconds = seconds("database/statement_timeout", TimeLimits::kDefaultStatementSeconds,
                                      TimeLimits::kShortestStatementSeconds);
    return limits;
}

QString whereToSet()
{
    return QStringLiteral("%1 (for this user) or %2 (for every user of this computer)")
        .arg(shown(filePath()), shown(machineFilePath()));
}

int passwordKey()
{
    const Setting raw = lookup("login/password_key");
    if (!raw.value.isValid())
        throw SettingsError(QStringLiteral("The setting login/password_key is missing: set it to the host's "
                                           "password constant (0 to 255) in %1 (for this user) or in %2 (for "
                                           "every user of this computer).")
                                .arg(shown(filePath()), shown(machineFilePath())));
    const TextSetting s{textOf(raw.value), raw.file};
    bool ok = false;
    const int key = s.value.toInt(&ok, 10); // a leading zero is no octal prefix
    if (!ok || key < 0 || key > 255)
        invalid("login/password_key", s, QStringLiteral("expected a whole number from 0 to 255."));
    return key;
}

AnsiCodePage ansiCodePage()
{
    const TextSetting s = textSetting("login/ansi_code_page", QStringLiteral("1252"));
    bool ok = false;
    const int number = s.value.toInt(&ok, 10);
    const std::optional<AnsiCodePage> codePage = ok ? AnsiCodePage::byNumber(number) : std::nullopt;
    if (!codePage || codePage->isDoubleByte())
        invalid("login/ansi_code_page", s,
                QStringLiteral("expected the number of a single-byte code page, such as 1250, 1251 or 1252."));
    return *codePage;
}

void checkAll()
{
    // Both files, whichever keys they hold; then each setting, its value
    // from whichever file has it. The first fault ends the check.
    checkFile(filePath());
    checkFile(machineFilePath());
    backend();
    login();
    odbcDriver();
    odbcOptions();
    encryption();
    timeLimits();
    passwordKey();
    ansiCodePage();
}

} // namespace Settings
