#pragma once
// One value as the database delivers it, with the conversions the program
// applies to it. A failed conversion throws ProgramError: 6 "Overflow" for a
// number outside the target range, 13 "Type mismatch" for a value that is
// not a number or date, 94 "Invalid use of Null" for a NULL.
#include <QDateTime>
#include <QString>
#include <QVariant>

class FieldValue {
public:
    enum class Kind { Null, Integer, Double, Text, DateTime };

    FieldValue() = default; // NULL
    static FieldValue fromDatabase(const QVariant& value);
    static FieldValue integer(qint64 value);
    static FieldValue text(const QString& value);
    static FieldValue dateTime(const QDateTime& value);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isText() const { return m_kind == Kind::Text; }
    // True only for a text that is empty (the integer 0 is not).
    bool isEmptyText() const { return m_kind == Kind::Text && m_text.isEmpty(); }

    // A number becomes its plain decimal digits, text stays unchanged, a
    // date-time becomes its text in the user's regional formats.
    QString toText() const;
    // Rounded to the nearest integer, halves to the even neighbour; text is
    // read as a number.
    qint16 toInt16() const;
    qint32 toInt32() const;
    // The whole number the value holds, exactly, for an identifier: no
    // rounding. A number with a fraction, or a text or date-time that is no
    // whole number, is 13 "Type mismatch"; one outside 64 bits, NaN or
    // infinite is 6 "Overflow".
    qint64 toWholeInt64() const;
    double toDouble() const;
    // A number is a day count from midnight, 30 December 1899, with the time
    // of day as fraction.
    QDateTime toDateTime() const;

private:
    template <typename T>
    T toIntegerOfWidth() const;

    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    double m_double = 0;
    QString m_text;
    QDateTime m_dateTime;
};

// Day count <-> date-time, the convention of date-time values throughout:
// 0 is midnight at the start of 30 December 1899.
QDateTime dateTimeFromDayCount(double days); // throws 6 when out of range
double dayCountFromDateTime(const QDateTime& value);
QDateTime zeroDateTime();

// A date-time in the user's regional formats: the short date, then the time
// of day after one blank unless it is midnight; on the zero day the time of
// day alone.
QString regionalDateTimeText(const QDateTime& value);
