// The host stores each password scrambled character by character: the
// stored code (Windows-1252) is a fixed constant minus the clear code. The
// mapping is its own inverse.
#include "startup/modBase.h"

#include "platform/ProgramError.h"
#include "platform/Settings.h"

#include <array>
#include <limits>

namespace {

// Unicode of the Windows-1252 codes 0x80..0x9F. The five codes the code page
// leaves undefined map to the C1 control of the same number, as Windows does.
constexpr std::array<char16_t, 32> kHighCodes = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 code of a character; '?' for one the code page lacks.
int ansiCode(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < int(kHighCodes.size()); ++i)
        if (kHighCodes[i] == u)
            return 0x80 + i;
    return '?';
}

QChar fromAnsiCode(int code)
{
    if (code < 0 || code > 255)
        throw ProgramError::invalidProcedureCall();
    if (code >= 0x80 && code < 0xA0)
        return QChar(kHighCodes[code - 0x80]);
    return QChar(char16_t(code));
}

} // namespace

QString DecodePassword(const QString& stored) { return DecodePassword(stored, Settings::passwordKey()); }

QString DecodePassword(const QString& stored, int key)
{
    // The length and the position counter are 16-bit: the counter passes
    // 32767 after the last position of a text that long.
    if (stored.size() >= std::numeric_limits<qint16>::max())
        throw ProgramError::overflow();
    QString clear;
    clear.reserve(stored.size());
    for (QChar c : stored)
        clear.append(fromAnsiCode(key - ansiCode(c)));
    return clear;
}
