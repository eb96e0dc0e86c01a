#pragma once
// The program's own application title: the title of the report of an
// unhandled error and of the two Save confirmations. The host product's
// name, which other messages carry, is SessionState::AppTitle.
#include <QString>

inline const QString kProgramTitle = QStringLiteral("Excise Applicable");
