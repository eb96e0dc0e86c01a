#pragma once
// The program's settings: the INI file excise-applicable/excise-applicable.ini
// in two places, read key by key, the user's value before the machine's:
//   the user's file       under the user's configuration directory (on Linux
//                         $XDG_CONFIG_HOME, default ~/.config; on Windows
//                         %APPDATA%);
//   the machine-wide file for every user of the computer (on Windows
//                         %ProgramData%, where the installer puts it; on
//                         Linux /etc/xdg).
// A key the user's file does not hold is taken from the machine-wide file,
// and a key neither holds has its default. Tests move the directories with
// QSettings::setPath(QSettings::IniFormat, QSettings::UserScope or
// QSettings::SystemScope, dir).
//
// Keys:
//   database/backend      sqlserver (default) or sqlite
//   database/login        the database login name, default "sa"
//   database/odbc_driver  ODBC driver name ("SQL Server" on Windows,
//                         "FreeTDS" elsewhere by default)
//   database/odbc_options further ODBC attributes, appended to the connection
//                         string as written (optional)
//   database/encrypt      yes (default): the connection is encrypted, or
//                         refused; no: as the driver does by default
//   database/trust_server_certificate
//                         no (default): the server's certificate is checked;
//                         yes: taken unchecked (anyone on the way can pose as
//                         the server)
//   database/ca_file      the certificate authority (a PEM file, a full path)
//                         that signed the server's certificate, for FreeTDS;
//                         empty (default): the system's trusted authorities.
//                         Microsoft's drivers use the Windows certificate
//                         store instead and refuse it.
//   database/login_timeout
//                         seconds a connection attempt may take, 1 to 3600,
//                         default 15 (TimeLimits)
//   database/statement_timeout
//                         seconds a statement (or a commit) may take, 4 to
//                         3600, default 30; a Save waits two thirds of it
//                         (at least 3 s less) for another workstation's Save
//                         (TimeLimits)
//   login/password_key    the host's password scrambling constant, 0..255
//   login/ansi_code_page  the single-byte code page of the host's password
//                         codes where the system has no ANSI code page (not
//                         read on Windows, unless it is set to UTF-8 for every
//                         program); default 1252 (AnsiCodePage)
//
// A settings file that is there but cannot be read (a directory in its
// place, no UTF-8 text, a NUL byte, more than 64 KiB, lines that are no
// settings) is a SettingsError, never read as if it were empty. Messages
// write paths with the platform's separator.
#include "core/AnsiCodePage.h"
#include "core/ConnectionFactory.h"
#include "core/MessageError.h"
#include "core/TimeLimits.h"

#include <QString>

// A setting that is missing or not valid; the message names its key and
// the settings file.
class SettingsError : public MessageError {
public:
    using MessageError::MessageError;
};

namespace Settings {

// Full path of the user's settings file.
QString filePath();
// Full path of the machine-wide settings file.
QString machineFilePath();
// The directory that holds the user's settings file (credentials.ini lives
// beside it).
QString directory();

// Each reader throws SettingsError, naming the key, for a value that is not
// valid, and naming the file for a file that cannot be read.
Backend backend();
QString login();
QString odbcDriver();
QString odbcOptions();
Encryption encryption();
TimeLimits timeLimits();
int passwordKey();
AnsiCodePage ansiCodePage();

// Where a user changes a setting, for messages: both files, named.
QString whereToSet();

// Reads every setting once, as the program does at start before any window
// opens: throws the SettingsError of the first that is not valid (a new
// setting's reader belongs here too).
void checkAll();

} // namespace Settings
