// Conversions of one database value: text, 16/32-bit integers, date-times.
#include "core/ProgramError.h"
#include "hostaccess/FieldValue.h"

#include <QLocale>
#include <QtNumeric>
#include <QtTest>

#include <limits>

// Runs FieldValue's conversions over tables of inputs and pins both the results and the error
// numbers of refused inputs: 6 for a value out of range, 13 for one that does not convert, 94 for
// null. Raw values enter as QVariants through FieldValue::fromDatabase, or as ready-made
// FieldValues from its factories, which is why the type is declared to Qt's meta-type system here.
// Integer tests route each conversion through errorOf, so rows that succeed and rows that fail
// share one body. The tests share no state but the default locale, set before the first of them
// runs.
Q_DECLARE_METATYPE(FieldValue)

namespace {
// The error number a conversion raises, 0 when it succeeds.
template <typename F>
long errorOf(F&& f)
{
    // Catches ProgramError alone: another exception type passes through and fails the test instead
    // of being taken for a number. The result is a long, and QCOMPARE wants both sides of one
    // type, hence long(error) and 94L in the callers.
    try {
        f();
    } catch (const ProgramError& e) {
        return e.number();
    }
    return 0;
}
} // namespace

// Qt Test pairs each slot with the one of the same name plus _data: the data slot fills the table
// first, then the test slot runs once per row. QFETCH finds a column by its name, so variable and
// column must agree in name and type.
class TestFieldValue : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Code that formats through a default-constructed QLocale
    // then gives the same text on every machine; QLocale::system(), used in dateTimeTextRules, is
    // not affected.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void fromDatabase_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<int>("kind");
        QTest::newRow("null") << QVariant() << int(FieldValue::Kind::Null);
        // A QVariant that has a type but no value: isValid() is true and isNull() is true, so a
        // check for validity alone would miss this null.
        QTest::newRow("typed null") << QVariant(QMetaType(QMetaType::Int)) << int(FieldValue::Kind::Null);
        QTest::newRow("int") << QVariant(7) << int(FieldValue::Kind::Integer);
        QTest::newRow("longlong") << QVariant(qlonglong(7)) << int(FieldValue::Kind::Integer);
        QTest::newRow("double") << QVariant(1.5) << int(FieldValue::Kind::Double);
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << int(FieldValue::Kind::Text);
        QTest::newRow("datetime") << QVariant(QDateTime(QDate(2024, 12, 17), QTime(0, 0)))
                                  << int(FieldValue::Kind::DateTime);
    }
    void fromDatabase()
    {
        QFETCH(QVariant, raw);
        QFETCH(int, kind);
        QCOMPARE(int(FieldValue::fromDatabase(raw).kind()), kind);
    }

    // Integer conversions: value in, expected result or error number.
    void toInt16_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("error");
        QTest::newRow("zero") << QVariant(0) << 0 << 0;
        QTest::newRow("max") << QVariant(32767) << 32767 << 0;
        QTest::newRow("min") << QVariant(-32768) << -32768 << 0;
        // The smallest value past the range; a plain cast to 16 bits would wrap it to -32768
        // without an error.
        QTest::newRow("max+1 overflows") << QVariant(32768) << 0 << 6;
        QTest::newRow("min-1 overflows") << QVariant(-32769) << 0 << 6;
        // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding half up would
        // give 3 and 4.
        QTest::newRow("2.5 rounds to even 2") << QVariant(2.5) << 2 << 0;
        QTest::newRow("3.5 rounds to even 4") << QVariant(3.5) << 4 << 0;
        QTest::newRow("-2.5 rounds to -2") << QVariant(-2.5) << -2 << 0;
        QTest::newRow("2.6 rounds to 3") << QVariant(2.6) << 3 << 0;
        // The range applies to the rounded value, not the raw one: 32767.4 is above the maximum
        // but rounds to 32767 and fits, while 32767.5 is a tie that goes to the even 32768 and
        // overflows.
        QTest::newRow("32767.4 fits") << QVariant(32767.4) << 32767 << 0;
        QTest::newRow("32767.5 rounds over") << QVariant(32767.5) << 0 << 6;
        QTest::newRow("text number") << QVariant(QStringLiteral(" 42 ")) << 42 << 0;
        // Text follows the same rounding as a double: "4.5" is a tie and gives the even 4.
        QTest::newRow("text fraction") << QVariant(QStringLiteral("4.5")) << 4 << 0;
        QTest::newRow("text not a number") << QVariant(QStringLiteral("abc")) << 0 << 13;
        QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << 0 << 13;
        QTest::newRow("null") << QVariant() << 0 << 94;
        // NaN compares false with everything, so a range check written as "too small or too large"
        // would let it through; it has to end as an overflow all the same.
        QTest::newRow("NaN overflows") << QVariant(qQNaN()) << 0 << 6;
        QTest::newRow("infinite overflows") << QVariant(qInf()) << 0 << 6;
        QTest::newRow("minus infinite overflows") << QVariant(-qInf()) << 0 << 6;
    }
    void toInt16()
    {
        QFETCH(QVariant, raw);
        QFETCH(int, expected);
        QFETCH(int, error);
        const FieldValue v = FieldValue::fromDatabase(raw);
        qint16 got = 0;
        QCOMPARE(errorOf([&] { got = v.toInt16(); }), long(error));
        // In error rows the expected column holds a filler 0, so the result is compared just for
        // rows that should succeed.
        if (error == 0)
            QCOMPARE(int(got), expected);
    }

    void toInt32_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<qlonglong>("expected");
        QTest::addColumn<int>("error");
        QTest::newRow("40000 fits") << QVariant(40000) << 40000LL << 0;
        QTest::newRow("max") << QVariant(qlonglong(2147483647)) << 2147483647LL << 0;
        QTest::newRow("max+1 overflows") << QVariant(qlonglong(2147483648LL)) << 0LL << 6;
        QTest::newRow("text") << QVariant(QStringLiteral("70000")) << 70000LL << 0;
        // The whole text must be a number; a leading digit is not enough.
        QTest::newRow("text not a number") << QVariant(QStringLiteral("7x")) << 0LL << 13;
        QTest::newRow("NaN overflows") << QVariant(qQNaN()) << 0LL << 6;
        QTest::newRow("infinite overflows") << QVariant(qInf()) << 0LL << 6;
    }
    void toInt32()
    {
        QFETCH(QVariant, raw);
        QFETCH(qlonglong, expected);
        QFETCH(int, error);
        const FieldValue v = FieldValue::fromDatabase(raw);
        qint32 got = 0;
        QCOMPARE(errorOf([&] { got = v.toInt32(); }), long(error));
        if (error == 0)
            QCOMPARE(qlonglong(got), expected);
    }

    // Whole numbers for identifiers: exact, never rounded.
    void toWholeInt64_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<qlonglong>("expected");
        QTest::addColumn<int>("error");
        QTest::newRow("integer") << QVariant(qlonglong(2)) << 2LL << 0;
        // 2^53 + 1 has no exact double; a detour through double would give 9007199254740992,
        // another identifier. The text row with the same digits guards the parsing in the same
        // way.
        QTest::newRow("2^53 + 1 exactly") << QVariant(qlonglong(9007199254740993LL)) << 9007199254740993LL << 0;
        QTest::newRow("64-bit minimum") << QVariant(std::numeric_limits<qlonglong>::min())
                                        << std::numeric_limits<qlonglong>::min() << 0;
        QTest::newRow("whole double") << QVariant(4.0) << 4LL << 0;
        QTest::newRow("2.4 is no whole number") << QVariant(2.4) << 0LL << 13;
        QTest::newRow("3.9999999 is no whole number") << QVariant(3.9999999) << 0LL << 13;
        // The two limits are not symmetric in double: -2^63 is exact and is the minimum itself,
        // while 2^63 is one past the maximum. The maximum, 2^63 - 1, rounds up to 2^63 as a
        // double, so comparing with "greater than" it would wrongly accept 2^63.
        QTest::newRow("-2^63 as a double fits")
            << QVariant(-9223372036854775808.0) << std::numeric_limits<qlonglong>::min() << 0;
        QTest::newRow("2^63 as a double overflows") << QVariant(9223372036854775808.0) << 0LL << 6;
        QTest::newRow("1e19 overflows") << QVariant(1e19) << 0LL << 6;
        QTest::newRow("-1e19 overflows") << QVariant(-1e19) << 0LL << 6;
        QTest::newRow("NaN overflows") << QVariant(qQNaN()) << 0LL << 6;
        QTest::newRow("infinite overflows") << QVariant(qInf()) << 0LL << 6;
        // Reinterpreted as signed, this value would become -1 and look like a valid result.
        QTest::newRow("beyond 64 bits unsigned") << QVariant(qulonglong(18446744073709551615ULL)) << 0LL << 6;
        QTest::newRow("text digits exactly")
            << QVariant(QStringLiteral(" 9007199254740993 ")) << 9007199254740993LL << 0;
        QTest::newRow("text fraction") << QVariant(QStringLiteral("2.4")) << 0LL << 13;
        QTest::newRow("text not a number") << QVariant(QStringLiteral("two")) << 0LL << 13;
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 12, 17), QTime(0, 0))) << 0LL << 13;
        QTest::newRow("null") << QVariant() << 0LL << 94;
    }
    void toWholeInt64()
    {
        QFETCH(QVariant, raw);
        QFETCH(qlonglong, expected);
        QFETCH(int, error);
        const FieldValue v = FieldValue::fromDatabase(raw);
        qint64 got = 0;
        QCOMPARE(errorOf([&] { got = v.toWholeInt64(); }), long(error));
        if (error == 0)
            QCOMPARE(qlonglong(got), expected);
    }

    void toText_data()
    {
        QTest::addColumn<FieldValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer 0") << FieldValue::integer(0) << QStringLiteral("0");
        QTest::newRow("negative") << FieldValue::integer(-12) << QStringLiteral("-12");
        QTest::newRow("double") << FieldValue::fromDatabase(1534.5) << QStringLiteral("1534.5");
        // Text keeps its outer spaces here, while the number conversions accept " 42 " and ignore
        // them.
        QTest::newRow("text unchanged") << FieldValue::text(QStringLiteral(" a b ")) << QStringLiteral(" a b ");
    }
    void toText()
    {
        QFETCH(FieldValue, value);
        QFETCH(QString, expected);
        QCOMPARE(value.toText(), expected);
    }

    void toTextOfNullFails()
    {
        QCOMPARE(errorOf([] { FieldValue().toText(); }), 94L);
    }

    // Date-time texts follow the regional formats; the rules about the zero
    // day and midnight hold whatever those formats are.
    void dateTimeTextRules()
    {
        const QLocale loc = QLocale::system();
        const QDate day(2024, 12, 17);
        const QString shortDate = loc.toString(day, QLocale::ShortFormat);
        QCOMPARE(regionalDateTimeText(QDateTime(day, QTime(0, 0))), shortDate);
        const QString withTime = regionalDateTimeText(QDateTime(day, QTime(10, 15, 30)));
        QVERIFY(withTime.startsWith(shortDate + QLatin1Char(' ')));
        // Minute 15 reads alike on 12-hour and 24-hour clocks and is not part of the date, so
        // finding it shows that the time was written.
        QVERIFY(withTime.contains(QLatin1String("15")));
        const QString zeroDay = regionalDateTimeText(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QVERIFY(!zeroDay.isEmpty());
        QVERIFY(!zeroDay.contains(QLatin1String("1899")));
        // A short format with a two-digit year would show the zero day's year as 99, which the
        // check for 1899 misses.
        QVERIFY(!zeroDay.contains(QLatin1String("99")));
    }

    // Day counts: 0 is midnight, 30 December 1899; the fraction is the time.
    void toDateTime_data()
    {
        QTest::addColumn<FieldValue>("value");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("integer 0") << FieldValue::integer(0) << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("1 January 1900") << FieldValue::integer(2) << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
        QTest::newRow("noon") << FieldValue::fromDatabase(45643.5) << QDateTime(QDate(2024, 12, 17), QTime(12, 0));
        // The sign belongs to the whole days, and the fraction still counts forward from midnight:
        // -1.25 is day -1, 29 December, plus 0.25 of a day, 06:00. Plain arithmetic would give
        // 18:00 on 28 December.
        QTest::newRow("before the zero day")
            << FieldValue::fromDatabase(-1.25) << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
        QTest::newRow("date-time unchanged") << FieldValue::dateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)))
                                             << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        // Eight digits are read as year, month and day, not as a count of 20241217 days, and the
        // trailing space is ignored.
        QTest::newRow("compact text") << FieldValue::text(QStringLiteral("20241217 "))
                                      << QDateTime(QDate(2024, 12, 17), QTime(0, 0));
        QTest::newRow("iso text") << FieldValue::text(QStringLiteral("2024-12-17 08:30:00"))
                                  << QDateTime(QDate(2024, 12, 17), QTime(8, 30));
    }
    void toDateTime()
    {
        QFETCH(FieldValue, value);
        QFETCH(QDateTime, expected);
        QCOMPARE(value.toDateTime(), expected);
    }

    void toDateTimeFailures()
    {
        QCOMPARE(errorOf([] { FieldValue::text(QStringLiteral("not a date")).toDateTime(); }), 13L);
        QCOMPARE(errorOf([] { FieldValue().toDateTime(); }), 94L);
        // A number of days far beyond the accepted dates is an overflow, not a failed conversion.
        QCOMPARE(errorOf([] { FieldValue::fromDatabase(1e12).toDateTime(); }), 6L);
    }

    void dayCountRoundTrip()
    {
        // 10:15:30 is 36930 of 86400 seconds, a fraction no double holds exactly, so the way back
        // has to round; cutting off could land just short of the second.
        const QDateTime t(QDate(1900, 1, 1), QTime(10, 15, 30));
        QCOMPARE(dateTimeFromDayCount(dayCountFromDateTime(t)), t);
        QCOMPARE(dayCountFromDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    }
};

// The generated main creates a QCoreApplication, so the tests need no display. The moc output is
// included after the class because a Q_OBJECT class defined in a source file needs its definition
// visible there.
QTEST_GUILESS_MAIN(TestFieldValue)
#include "test_fieldvalue.moc"
