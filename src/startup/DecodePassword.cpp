#include "startup/DecodePassword.h"

#include "core/ProgramError.h"
#include "core/Settings.h"

#include <limits>

AnsiCodePage systemCodePage()
{
    if (const std::optional<AnsiCodePage> windows = AnsiCodePage::windowsAnsi())
        return *windows;
    return Settings::ansiCodePage();
}

QString DecodePassword(const QString& stored) { return DecodePassword(stored, Settings::passwordKey()); }

QString DecodePassword(const QString& stored, int key) { return DecodePassword(stored, key, systemCodePage()); }

QString DecodePassword(const QString& stored, int key, const AnsiCodePage& codePage)
{
    // The length and the position counter are 16-bit: the counter passes
    // 32767 after the last position of a text that long.
    if (stored.size() >= std::numeric_limits<qint16>::max())
        throw ProgramError::overflow();
    QString clear;
    clear.reserve(stored.size());
    for (QChar c : stored) {
        // 16-bit arithmetic: a two-byte code of a double-byte code page is
        // negative, and the constant minus it may not fit.
        const int code = key - codePage.codeOf(c);
        if (code < std::numeric_limits<qint16>::min() || code > std::numeric_limits<qint16>::max())
            throw ProgramError::overflow();
        clear.append(codePage.charOf(code));
    }
    return clear;
}
