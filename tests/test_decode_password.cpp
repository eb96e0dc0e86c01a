// DecodePassword: the host's per-character password scrambling, character
// codes of Windows-1252, its own inverse, and its errors.
#include "platform/ProgramError.h"
#include "platform/Settings.h"
#include "startup/modBase.h"
#include "support/HostFixture.h"

#include <QtTest>

namespace {

// Every character of Windows-1252, at the position of its code. 0x00..0x7F
// and 0xA0..0xFF are the Unicode characters of the same number; 0x80..0x9F
// are written out here, the five undefined codes as the C1 control of the
// same number.
QString windows1252()
{
    QString all;
    for (int c = 0; c < 0x80; ++c)
        all.append(QChar(char16_t(c)));
    all.append(QString::fromUtf16(u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021"
                                  u"\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
                                  u"\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014"
                                  u"\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178"));
    for (int c = 0xA0; c <= 0xFF; ++c)
        all.append(QChar(char16_t(c)));
    return all;
}

} // namespace

class TestDecodePassword : public QObject {
    Q_OBJECT

private slots:
    void knownTexts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clear");
        QTest::newRow("demo user") << 158 << ":91/mlk" << "demo123";
        QTest::newRow("demo cashier") << 158 << "[/)0*9,{g" << "Counter#7";
        QTest::newRow("empty") << 158 << "" << "";
        QTest::newRow("euro sign is code 128") << 158 << QString::fromUtf16(u"\u001E") << QString::fromUtf16(u"\u20AC");
        QTest::newRow("Y diaeresis is code 159") << 255 << "`" << QString::fromUtf16(u"\u0178");
        QTest::newRow("undefined code 129") << 255 << "~" << QString::fromUtf16(u"\u0081");
        QTest::newRow("code 255 to code 0") << 255 << QString::fromUtf16(u"\u00FF") << QString(QChar(0));
        QTest::newRow("outside the code page reads as ?") << 158 << QString::fromUtf16(u"\u0100") << "_";
        QTest::newRow("key 0 maps 0 to itself") << 0 << QString(QChar(0)) << QString(QChar(0));
    }
    void knownTexts()
    {
        QFETCH(int, key);
        QFETCH(QString, stored);
        QFETCH(QString, clear);
        const QString before = stored;
        QCOMPARE(DecodePassword(stored, key), clear);
        QCOMPARE(stored, before);
    }

    void everySingleByteCode_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("0") << 0;
        QTest::newRow("158 (demo)") << 158;
        QTest::newRow("255") << 255;
    }
    // Each code c up to the key becomes the code key - c, and applying the
    // mapping twice gives back the text; a code above the key has no result.
    void everySingleByteCode()
    {
        QFETCH(int, key);
        const QString all = windows1252();
        QCOMPARE(all.size(), 256);

        const QString upToKey = all.left(key + 1);
        const QString scrambled = DecodePassword(upToKey, key);
        QCOMPARE(scrambled.size(), upToKey.size());
        for (int c = 0; c <= key; ++c)
            QCOMPARE(scrambled.at(c), all.at(key - c));
        QCOMPARE(DecodePassword(scrambled, key), upToKey);

        for (int c = key + 1; c < 256; ++c) {
            try {
                DecodePassword(all.mid(c, 1), key);
                QFAIL(qPrintable(QStringLiteral("code %1 gave a result").arg(c)));
            } catch (const ProgramError& e) {
                QCOMPARE(e.number(), 5L);
                QCOMPARE(e.description(), QStringLiteral("Invalid procedure call or argument"));
            }
        }
    }

    // The length and the position counter are 16-bit signed.
    void lengthLimit()
    {
        const QString longest(32766, QLatin1Char('A'));
        QCOMPARE(DecodePassword(longest, 158), QString(32766, QLatin1Char(']')));
        try {
            DecodePassword(QString(32767, QLatin1Char('A')), 158);
            QFAIL("a text of 32767 characters gave a result");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), 6L);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
    }

    // Without an explicit key the setting login/password_key counts.
    void keyFromSettings()
    {
        HostFixture fixture;
        fixture.writeSettings({{QStringLiteral("login/password_key"), QStringLiteral("200")}});
        QCOMPARE(DecodePassword(QStringLiteral("A")), QString::fromUtf16(u"\u2021"));

        fixture.writeSettings({{QStringLiteral("login/password_key"), QString()}});
        QVERIFY_THROWS_EXCEPTION(SettingsError, DecodePassword(QStringLiteral("A")));
    }
};

QTEST_GUILESS_MAIN(TestDecodePassword)
#include "test_decode_password.moc"
