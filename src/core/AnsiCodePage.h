#pragma once
// An ANSI code page: the character codes in which the host computes its
// password scrambling (DecodePassword; which code page is in force is
// systemCodePage's choice, in startup/DecodePassword.h).
//
// On Windows a code page is one the system converts: single-byte (1250,
// 1251, 1252, ...) or double-byte (932, 936, 949, 950), converted with
// WideCharToMultiByte and MultiByteToWideChar. Linux converts single-byte
// code pages through iconv.
//
// The codes are those of the language the host is written in: a character
// of a single-byte code page has its byte's number, 0 to 255; a two-byte
// character of a double-byte code page has its two bytes, lead byte first,
// read as a 16-bit signed number (so it is negative); a character that the
// code page lacks has the code of "?", 63 (no best-fit substitute is taken).
// A code that the code page leaves undefined stands, as on Windows, for the
// control character of the same number.
#include <QChar>
#include <QHash>

#include <array>
#include <optional>

class AnsiCodePage {
public:
    // The code page Windows uses for programs that are not Unicode (GetACP);
    // nothing where there is none (on Linux, and on a Windows set to UTF-8
    // for every program).
    static std::optional<AnsiCodePage> windowsAnsi();
    // The code page with that number, if this system converts it: a
    // single-byte one (also a double-byte one on Windows).
    static std::optional<AnsiCodePage> byNumber(int number);

    int number() const { return m_number; }
    bool isDoubleByte() const;
    // The code of a character (see above).
    int codeOf(QChar c) const;
    // The character of a code; a code the code page gives no character (a
    // single-byte code outside 0 to 255, a lead byte alone, two bytes that
    // are not one character) is ProgramError::invalidProcedureCall.
    QChar charOf(int code) const;

private:
    explicit AnsiCodePage(int number) : m_number(number) {}

    int m_number;
#ifdef Q_OS_WIN
    bool m_doubleByte = false;
#else
    // Single-byte only: the character of each byte, and back.
    std::array<char16_t, 256> m_characters{};
    QHash<char16_t, int> m_codes;
#endif
};
