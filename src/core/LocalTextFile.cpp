#include "core/LocalTextFile.h"

#include "core/SecretText.h"

#include <QStringDecoder>

namespace LocalTextFile {

QString tooLarge() { return QStringLiteral("is larger than 64 KiB."); }

QString notRegular() { return QStringLiteral("is not a regular file."); }

QString unreadable() { return QStringLiteral("cannot be read."); }

bool decode(const QByteArray& bytes, QString* text, QString* problem)
{
    if (bytes.contains('\0')) {
        *problem = QStringLiteral("holds a NUL byte.");
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError()) {
        wipeSecret(decoded);
        *problem = QStringLiteral("is not UTF-8 text.");
        return false;
    }
    *text = std::move(decoded);
    return true;
}

} // namespace LocalTextFile
