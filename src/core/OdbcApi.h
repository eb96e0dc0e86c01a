#pragma once
// The ODBC API as the program's ODBC code includes it (Windows wants its
// own header first), and the conversions between QString and the API's
// wide characters: UTF-16 code units on Windows and with unixODBC alike.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <QString>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide characters are UTF-16 code units");

inline SQLWCHAR* odbcText(const QString& text)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())));
}

inline QString fromOdbcText(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}
