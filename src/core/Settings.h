#pragma once
// The program's settings: the INI file excise-applicable/excise-applicable.ini
// under the user's configuration directory (on Linux $XDG_CONFIG_HOME,
// default ~/.config). Tests move that directory with
// QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir).
//
// Keys:
//   database/backend      sqlserver (default) or sqlite
//   database/login        the database login name, default "sa"
//   database/odbc_driver  ODBC driver name ("SQL Server" on Windows,
//                         "FreeTDS" elsewhere by default)
//   database/odbc_options further ODBC attributes, appended to the connection
//                         string as written (optional)
//   login/password_key    the host's password scrambling constant, 0..255
//   login/ansi_code_page  the single-byte code page of the host's password
//                         codes where the system has no ANSI code page (not
//                         read on Windows, unless it is set to UTF-8 for every
//                         program); default 1252 (AnsiCodePage)
//
// A settings file that is there but cannot be read (a directory in its
// place, no UTF-8 text, a NUL byte, more than 64 KiB, lines that are no
// settings) is a SettingsError, never read as if it were empty.
#include "core/AnsiCodePage.h"
#include "core/ConnectionFactory.h"
#include "core/MessageError.h"

#include <QString>

// A setting that is missing or not valid; the message names its key and
// the settings file.
class SettingsError : public MessageError {
public:
    using MessageError::MessageError;
};

namespace Settings {

// Full path of the settings file.
QString filePath();
// The directory that holds the settings file (credentials.ini lives beside it).
QString directory();

// Each reader throws SettingsError, naming the key, for a value that is not
// valid, and naming the file for a file that cannot be read.
Backend backend();
QString login();
QString odbcDriver();
QString odbcOptions();
int passwordKey();
AnsiCodePage ansiCodePage();

} // namespace Settings
