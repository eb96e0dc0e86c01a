#pragma once
// The program's own small local files, its settings and (where the host's
// COM component is not at hand) its credentials: read whole, at most
// kMaxSize bytes, as UTF-8 text without NUL bytes. A file that breaks one of
// these rules is refused, never cut short or repaired.
#include <QByteArray>
#include <QString>

namespace LocalTextFile {

// Far more than any settings or credentials file needs.
constexpr qint64 kMaxSize = 64 * 1024;

// What a refusal says, as the end of a sentence that names the file
// ("The settings file <path> is larger than 64 KiB.").
QString tooLarge();
QString notRegular();
QString unreadable();

// The text of `bytes`; on refusal returns false and sets `problem` (a NUL
// byte, a byte sequence that is no UTF-8). A leading byte-order mark is
// dropped.
bool decode(const QByteArray& bytes, QString* text, QString* problem);

} // namespace LocalTextFile
