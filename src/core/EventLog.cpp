#include "core/EventLog.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString stateHome()
{
#ifdef Q_OS_WIN
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return QDir::fromNativeSeparators(local);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // The XDG base directory rule: a relative path is to be ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return QDir::homePath() + QStringLiteral("/.local/state");
#endif
}

QString entryText(const QString& text)
{
    QString body = text.size() > EventLog::kMaxEntryChars
                       ? text.left(EventLog::kMaxEntryChars) + QStringLiteral(" [cut: the entry was longer]")
                       : text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    const QDateTime now = Clock::now();
    return QStringLiteral("%1 [%2] %3\n")
        .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs))
        .arg(QCoreApplication::applicationPid())
        .arg(body);
}

} // namespace

namespace EventLog {

QString directory() { return QDir(stateHome()).filePath(QStringLiteral("excise-applicable")); }

QString filePath() { return QDir(directory()).filePath(QStringLiteral("excise-applicable.log")); }

QString oldFilePath() { return filePath() + QStringLiteral(".1"); }

void write(const QString& text)
{
    const QByteArray entry = entryText(text).toUtf8();
    if (!QDir().mkpath(directory()))
        return;
    const QString path = filePath();
    const QFileInfo current(path);
    if (current.exists() && current.size() + entry.size() > kMaxFileBytes) {
        QFile::remove(oldFilePath());
        if (!QFile::rename(path, oldFilePath()))
            QFile::remove(path);
    }
    QFile file(path);
    // Text mode: the lines end as the platform's text files do.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(entry);
}

} // namespace EventLog
