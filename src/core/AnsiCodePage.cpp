#include "core/AnsiCodePage.h"

#include "core/ProgramError.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace {

constexpr int kQuestionMark = 63;

} // namespace

#ifdef Q_OS_WIN

std::optional<AnsiCodePage> AnsiCodePage::windowsAnsi()
{
    // A system set to UTF-8 for every program has no ANSI code page in the
    // host's sense (65001 is no code page byNumber takes).
    return byNumber(int(GetACP()));
}

std::optional<AnsiCodePage> AnsiCodePage::byNumber(int number)
{
    // 0 to 3 name the code pages of the moment (CP_ACP, CP_OEMCP, ...).
    CPINFO info;
    if (number <= 3 || number > 65535 || !GetCPInfo(UINT(number), &info) || info.MaxCharSize > 2)
        return std::nullopt;
    AnsiCodePage codePage(number);
    codePage.m_doubleByte = info.MaxCharSize == 2;
    return codePage;
}

bool AnsiCodePage::isDoubleByte() const { return m_doubleByte; }

int AnsiCodePage::codeOf(QChar c) const
{
    const wchar_t wide = wchar_t(c.unicode());
    char bytes[2];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(UINT(m_number), WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 2, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return kQuestionMark;
    if (n == 1)
        return static_cast<unsigned char>(bytes[0]);
    return qint16(quint16((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1])));
}

QChar AnsiCodePage::charOf(int code) const
{
    char bytes[2];
    int n = 0;
    if (code >= 0 && code <= 255) {
        bytes[0] = char(code);
        n = 1;
        if (m_doubleByte && IsDBCSLeadByteEx(UINT(m_number), BYTE(code)))
            throw ProgramError::invalidProcedureCall();
    } else if (m_doubleByte && code >= -32768 && code <= 65535) {
        const quint16 bits = quint16(code);
        bytes[0] = char(bits >> 8);
        bytes[1] = char(bits & 0xFF);
        n = 2;
        if (!IsDBCSLeadByteEx(UINT(m_number), BYTE(bits >> 8)))
            throw ProgramError::invalidProcedureCall();
    } else {
        throw ProgramError::invalidProcedureCall();
    }
    wchar_t wide[2];
    if (MultiByteToWideChar(UINT(m_number), n == 2 ? MB_ERR_INVALID_CHARS : 0, bytes, n, wide, 2) != 1)
        throw ProgramError::invalidProcedureCall();
    return QChar(char16_t(wide[0]));
}

#else

std::optional<AnsiCodePage> AnsiCodePage::windowsAnsi() { return std::nullopt; }

std::optional<AnsiCodePage> AnsiCodePage::byNumber(int number)
{
    if (number <= 0 || number > 65535)
        return std::nullopt;
    const QByteArray name = "CP" + QByteArray::number(number);
    const iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    AnsiCodePage codePage(number);
    bool singleByte = true;
    for (int code = 0; code < 256 && singleByte; ++code) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = char(code);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t out[4];
        char* outPos = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        if (iconv(cd, &in, &inLeft, &outPos, &outLeft) == size_t(-1)) {
            // Undefined in the code page: the control character of the same
            // number, as Windows has it. A byte that begins a longer
            // sequence makes the code page a multi-byte one.
            if (errno == EILSEQ)
                codePage.m_characters[code] = char16_t(code);
            else
                singleByte = false;
            continue;
        }
        iconv(cd, nullptr, nullptr, &outPos, &outLeft); // what a stateful code page holds back
        if (sizeof out - outLeft != sizeof(char16_t))
            singleByte = false;
        else
            codePage.m_characters[code] = out[0];
    }
    iconv_close(cd);
    if (!singleByte)
        return std::nullopt;
    for (int code = 0; code < 256; ++code)
        if (!codePage.m_codes.contains(codePage.m_characters[code]))
            codePage.m_codes.insert(codePage.m_characters[code], code);
    return codePage;
}

bool AnsiCodePage::isDoubleByte() const { return false; }

int AnsiCodePage::codeOf(QChar c) const { return m_codes.value(c.unicode(), kQuestionMark); }

QChar AnsiCodePage::charOf(int code) const
{
    if (code < 0 || code > 255)
        throw ProgramError::invalidProcedureCall();
    return QChar(m_characters[code]);
}

#endif
