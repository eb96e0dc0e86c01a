// Stand-in for the host's credential component on platforms without its COM
// component: the two values come from credentials.ini beside the settings
// file, which must be readable by its owner only.
#include "core/CredentialProvider.h"

#include "core/LocalTextFile.h"
#include "core/SecretText.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QStringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

// Where one value stands in the file's text.
struct Span {
    qsizetype from = 0;
    qsizetype size = 0;
};

class CredentialFile : public CredentialProvider {
public:
    // Reads the file once to check it and take the server name. The
    // password is not kept: pwd() reads it again, so that no copy of it
    // lives as long as the component.
    CredentialFile() : m_path(QDir(Settings::directory()).filePath(QStringLiteral("credentials.ini")))
    {
        QString text = readText();
        const std::optional<Span> server = find(text, u"ServerName");
        const bool hasPassword = find(text, u"pwd").has_value();
        if (server)
            m_server = QString(text.constData() + server->from, server->size);
        wipeSecret(text);
        if (!server)
            throw CredentialError(QStringLiteral("The credentials file %1 has no ServerName.").arg(m_path));
        if (!hasPassword)
            throw CredentialError(QStringLiteral("The credentials file %1 has no pwd.").arg(m_path));
    }

    QString ServerName() override { return m_server; }

    QString pwd() override
    {
        QString text = readText();
        const std::optional<Span> value = find(text, u"pwd");
        QString password;
        if (value)
            password = QString(text.constData() + value->from, value->size);
        wipeSecret(text);
        if (!value)
            throw CredentialError(QStringLiteral("The credentials file %1 has no pwd.").arg(m_path));
        return password;
    }

private:
    [[noreturn]] void refuse(const QString& problem) const
    {
        throw CredentialError(QStringLiteral("The credentials file %1 %2").arg(m_path, problem));
    }

    // The whole file as text, after the checks of its kind, its mode and its
    // size. The bytes are read straight into one buffer, without a buffer of
    // Qt's in between, and overwritten once decoded.
    QString readText() const
    {
        struct stat st {};
        const QByteArray native = QFile::encodeName(m_path);
        if (::stat(native.constData(), &st) != 0)
            throw CredentialError(QStringLiteral("The credentials file %1 does not exist.").arg(m_path));
        if (!S_ISREG(st.st_mode))
            refuse(LocalTextFile::notRegular());
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            refuse(QStringLiteral("can be used by other users; make it readable by its owner only (chmod 600)."));
        if (::access(native.constData(), R_OK) != 0)
            refuse(LocalTextFile::unreadable());

        // Non-blocking: a FIFO put in the file's place since the check is
        // not waited on.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            refuse(LocalTextFile::unreadable());
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            refuse(LocalTextFile::notRegular());
        if (st.st_size > LocalTextFile::kMaxSize)
            refuse(LocalTextFile::tooLarge());

        // One byte more than allowed shows a file that grew after fstat.
        QByteArray bytes(LocalTextFile::kMaxSize + 1, Qt::Uninitialized);
        qsizetype size = 0;
        while (size < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
            if (n < 0) {
                wipeSecret(bytes);
                refuse(LocalTextFile::unreadable());
            }
            if (n == 0)
                break;
            size += n;
        }
        if (size > LocalTextFile::kMaxSize) {
            wipeSecret(bytes);
            refuse(LocalTextFile::tooLarge());
        }
        // Only the bytes read count; the rest of the buffer is overwritten too.
        QString text;
        QString problem;
        const bool decoded = LocalTextFile::decode(QByteArray::fromRawData(bytes.constData(), size), &text, &problem);
        wipeSecret(bytes);
        if (!decoded)
            refuse(problem);
        return text;
    }

    // The value of the last key=value line for `key`. Lines are key=value;
    // [sections], blank lines and lines starting with ';' or '#' are
    // skipped. A value is taken as written (surrounding blanks removed, one
    // pair of enclosing double quotes removed), so a password may hold ';',
    // ',', '=' or '}' without any escaping.
    static std::optional<Span> find(const QString& text, QStringView key)
    {
        std::optional<Span> found;
        const QStringView all(text);
        qsizetype start = 0;
        while (start <= all.size()) {
            qsizetype end = all.indexOf(u'\n', start);
            if (end < 0)
                end = all.size();
            QStringView line = all.mid(start, end - start);
            const qsizetype lineStart = start;
            start = end + 1;
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QStringView trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#') || trimmed.startsWith(u'['))
                continue;
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0 || line.left(eq).trimmed() != key)
                continue;
            // The value's bounds within the line, blanks and one pair of
            // quotes off.
            qsizetype from = eq + 1;
            qsizetype to = line.size();
            while (from < to && line[from].isSpace())
                ++from;
            while (to > from && line[to - 1].isSpace())
                --to;
            if (to - from >= 2 && line[from] == u'"' && line[to - 1] == u'"') {
                ++from;
                --to;
            }
            found = Span{lineStart + from, to - from};
        }
        return found;
    }

    QString m_path;
    QString m_server;
};

} // namespace

std::unique_ptr<CredentialProvider> createCredentialProvider() { return std::make_unique<CredentialFile>(); }
