#pragma once
// The host's password scrambling: each stored character's code in the
// system's ANSI code page is a fixed constant minus the clear character's
// code. The mapping is its own inverse.
#include "core/AnsiCodePage.h"

#include <QString>

// The system's ANSI code page, in which the host scrambles: on Windows the
// code page of programs that are not Unicode; where there is none (Linux, or
// a Windows set to UTF-8 for every program), the single-byte code page the
// setting login/ansi_code_page names, default Windows-1252, for hosts whose
// workstations use another one (for example 1250 or 1251). Throws
// SettingsError for a setting that names no single-byte code page.
AnsiCodePage systemCodePage();

// The host's stored password text unscrambled (and, since the mapping is its
// own inverse, a clear text scrambled), in the codes of the system's ANSI
// code page (systemCodePage() unless one is given). The constant is the
// setting login/password_key unless one is given.
QString DecodePassword(const QString& stored);
QString DecodePassword(const QString& stored, int key);
QString DecodePassword(const QString& stored, int key, const AnsiCodePage& codePage);
