#include "core/FreeTdsConfiguration.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

namespace FreeTdsConfiguration {

namespace {

// FreeTDS reads a value up to ';' or '#', squeezes runs of blanks into one
// and drops those at the ends, and reads lines of 255 characters at most.
bool configurationCanCarry(const QString& value)
{
    if (value.size() > 200 || value != value.trimmed() || value.contains(QLatin1String("  ")))
        return false;
    for (const QChar c : value)
        if (c == u';' || c == u'#' || c.category() == QChar::Other_Control || (c.isSpace() && c != u' '))
            return false;
    return true;
}

// One connect with the configuration at a time: FREETDSCONF is the process's.
QMutex& connectLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QString text(const ConnectionParams& p)
{
    QString host = p.server;
    QString instance;
    QString port;
    // As FreeTDS reads SERVER=: an instance after '\', else a port after ','.
    if (const qsizetype slash = host.indexOf(QLatin1Char('\\')); slash >= 0) {
        instance = host.mid(slash + 1);
        host.truncate(slash);
    } else if (const qsizetype comma = host.indexOf(QLatin1Char(',')); comma >= 0) {
        bool ok = false;
        const int number = host.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && number > 0) {
            port = QString::number(number);
            host.truncate(comma);
        }
    }
    const QString authority = p.encryption.caFile.isEmpty() ? QStringLiteral("system") : p.encryption.caFile;
    if (!configurationCanCarry(authority))
        throw ConnectionRefused(QStringLiteral("The certificate authority's file name holds ';', '#', a control "
                                               "character, blanks at its ends or two together, or is longer than "
                                               "200 characters, which FreeTDS's configuration cannot carry."));
    if (!configurationCanCarry(host) || !configurationCanCarry(instance))
        throw ConnectionRefused(QStringLiteral("The server name holds '#', blanks at its ends or two together, "
                                               "which FreeTDS's configuration cannot carry."));
    QString out = QStringLiteral("[%1]\n\thost = %2\n").arg(QLatin1String(kServer), host);
    if (!instance.isEmpty())
        out += QStringLiteral("\tinstance = %1\n").arg(instance);
    if (!port.isEmpty())
        out += QStringLiteral("\tport = %1\n").arg(port);
    out +=
        QStringLiteral("\tencryption = require\n\tca file = %1\n\tcheck certificate hostname = yes\n").arg(authority);
    return out;
}

struct InPlace::Held {
    QMutexLocker<QMutex> lock{&connectLock()};
    QTemporaryDir folder{QDir(QDir::tempPath()).filePath(QStringLiteral("excise-applicable-XXXXXX"))};
    // What the variable was before: given back afterwards.
    bool wasSet = qEnvironmentVariableIsSet("FREETDSCONF");
    QByteArray before = qgetenv("FREETDSCONF");
};

InPlace::InPlace(const ConnectionParams& params)
{
    const QString configuration = text(params);
    m_held = std::make_unique<Held>();
    QFile file(m_held->folder.filePath(QStringLiteral("freetds.conf")));
    if (!m_held->folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(configuration.toUtf8()) < 0
        || !file.flush())
        throw ProgramError::unspecified(
            QStringLiteral("The FreeTDS configuration for the connection cannot be written to %1.")
                .arg(file.fileName()));
    qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
}

InPlace::~InPlace()
{
    if (m_held->wasSet)
        qputenv("FREETDSCONF", m_held->before);
    else
        qunsetenv("FREETDSCONF");
}

} // namespace FreeTdsConfiguration
