#pragma once
// The text with which the program reports an error that no code handles
// (the box of ui/UnhandledError.h shows it), also where such an error is
// only described, as the dry run of a Save does.
#include <QString>

#include <exception>

class ProgramError;

// "Run-time error '<number>':" and the description, a blank line between.
QString unhandledErrorText(const ProgramError& error);
// The same for any exception: a ProgramError as above, anything else as the
// program's internal error 51 with its what().
QString unhandledErrorText(const std::exception& error);
