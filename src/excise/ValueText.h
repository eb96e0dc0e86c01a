#pragma once
// Values of the host's tables as the details of Save show them.
#include <QDateTime>
#include <QString>
#include <QVariant>

// A date-time as the host's tables mean it: a date alone at midnight, a
// time of day alone on 1 January 1900 (SQL Server's day of a time of day),
// otherwise both; ISO forms, which read the same everywhere.
QString dateTimeText(const QDateTime& value);

// One value: NULL, numbers and bits as digits, date-times as above, text
// in quotes (so that an empty text shows) unless `quoted` is false.
QString valueText(const QVariant& v, bool quoted = true);

// Whether a value is held as a whole number (an integer or a bit), and
// which (`*n`), read as it stands, without the general conversion. A NULL
// of such a type reads as 0: callers that tell NULL apart ask isNull.
// `type`: the value's type id, when the caller has it already.
bool isWhole(const QVariant& v, int type, qint64* n);
inline bool isWhole(const QVariant& v, qint64* n) { return isWhole(v, v.metaType().id(), n); }
