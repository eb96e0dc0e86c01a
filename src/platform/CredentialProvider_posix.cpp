// Stand-in for the host's credential component on platforms without its COM
// component: the two values come from credentials.ini beside the settings
// file, which must be readable by its owner only.
#include "platform/CredentialProvider.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class CredentialFile : public CredentialProvider {
public:
    CredentialFile()
    {
        const QString path = QDir(Settings::directory()).filePath(QStringLiteral("credentials.ini"));
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &st) != 0)
            throw CredentialError(QStringLiteral("The credentials file %1 does not exist.").arg(path));
        if (!S_ISREG(st.st_mode))
            throw CredentialError(QStringLiteral("The credentials file %1 is not a regular file.").arg(path));
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            throw CredentialError(QStringLiteral("The credentials file %1 can be used by other users; "
                                                 "make it readable by its owner only (chmod 600).")
                                      .arg(path));
        if (::access(native.constData(), R_OK) != 0)
            throw CredentialError(QStringLiteral("The credentials file %1 cannot be read.").arg(path));

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw CredentialError(QStringLiteral("The credentials file %1 cannot be read.").arg(path));
        const QMap<QString, QString> values = parse(QString::fromUtf8(file.readAll()));
        if (!values.contains(QStringLiteral("ServerName")))
            throw CredentialError(QStringLiteral("The credentials file %1 has no ServerName.").arg(path));
        if (!values.contains(QStringLiteral("pwd")))
            throw CredentialError(QStringLiteral("The credentials file %1 has no pwd.").arg(path));
        m_server = values.value(QStringLiteral("ServerName"));
        m_password = values.value(QStringLiteral("pwd"));
    }

    QString ServerName() override { return m_server; }
    QString pwd() override { return m_password; }

private:
    // key=value lines; [sections], blank lines and lines starting with ';'
    // or '#' are skipped. A value is taken as written (surrounding blanks
    // removed, one pair of enclosing double quotes removed), so a password
    // may hold ';', ',', '=' or '}' without any escaping.
    static QMap<QString, QString> parse(const QString& text)
    {
        QMap<QString, QString> values;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))
                || trimmed.startsWith(QLatin1Char('[')))
                continue;
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed();
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            values.insert(key, value);
        }
        return values;
    }

    QString m_server;
    QString m_password;
};

} // namespace

std::unique_ptr<CredentialProvider> createCredentialProvider() { return std::make_unique<CredentialFile>(); }
