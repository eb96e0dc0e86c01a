// DecodePassword: the host's per-character password scrambling, character
// codes of Windows-1252 and of other ANSI code pages, its own inverse, and
// its errors.
#include "core/AnsiCodePage.h"
#include "core/ProgramError.h"
#include "core/Settings.h"
#include "startup/DecodePassword.h"
#include "support/HostFixture.h"

#include <QtTest>

#include <memory>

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

    // Settings from a scratch folder: none of the user's own.
    std::unique_ptr<HostFixture> m_host;

private slots:
    void initTestCase() { m_host = std::make_unique<HostFixture>(); }

    void knownTexts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clear");
        QTest::newRow("demo user") << 158 << ":91/mlk"
                                   << "demo123";
        QTest::newRow("demo cashier") << 158 << "[/)0*9,{g"
                                      << "Counter#7";
        QTest::newRow("empty") << 158 << ""
                               << "";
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
        const QString before = stored; // NOLINT(performance-unnecessary-copy-initialization): the text as it was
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

    // The same stored text, another code page, another clear text. The codes
    // are those of each code page's published table.
    void codePages_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clear"); // empty: the error below
        QTest::addColumn<long>("error");
        QTest::newRow("1252: A is 65, 190 is 3/4") << 1252 << 255 << "A" << QString::fromUtf16(u"\u00BE") << 0L;
        QTest::newRow("1251: 190 is dze") << 1251 << 255 << "A" << QString::fromUtf16(u"\u0455") << 0L;
        QTest::newRow("1250: 190 is l caron") << 1250 << 255 << "A" << QString::fromUtf16(u"\u013E") << 0L;
        QTest::newRow("1251: Io is 168") << 1251 << 255 << QString::fromUtf16(u"\u0401") << "W" << 0L;
        QTest::newRow("1251: ya is 255") << 1251 << 255 << QString::fromUtf16(u"\u044F") << QString(QChar(0)) << 0L;
        QTest::newRow("1250: S caron is 138") << 1250 << 255 << QString::fromUtf16(u"\u0160") << "u" << 0L;
        QTest::newRow("1251: e acute is not in it, reads as ?")
            << 1251 << 255 << QString::fromUtf16(u"\u00E9") << QString::fromUtf16(u"\u0410") << 0L;
        QTest::newRow("1251: undefined code 152") << 1251 << 255 << "g" << QString::fromUtf16(u"\u0098") << 0L;
        QTest::newRow("1251: a code above the key") << 1251 << 200 << QString::fromUtf16(u"\u044F") << "" << 5L;
#ifdef Q_OS_WIN
        // Double-byte code pages, which only Windows converts here: a
        // single-byte character has its byte's code, a two-byte one its two
        // bytes as a negative 16-bit number, which leaves no character.
        QTest::newRow("932: 190 is half-width se") << 932 << 255 << "A" << QString::fromUtf16(u"\uFF7E") << 0L;
        QTest::newRow("932: half-width a is 177") << 932 << 255 << QString::fromUtf16(u"\uFF71") << "N" << 0L;
        QTest::newRow("932: a lead byte alone") << 932 << 255 << "}"
                                                << "" << 5L;
        QTest::newRow("932: hiragana a is two bytes") << 932 << 255 << QString::fromUtf16(u"\u3042") << "" << 5L;
#endif
    }
    void codePages()
    {
        QFETCH(int, codePage);
        QFETCH(int, key);
        QFETCH(QString, stored);
        QFETCH(QString, clear);
        QFETCH(long, error);
        const std::optional<AnsiCodePage> cp = AnsiCodePage::byNumber(codePage);
        QVERIFY(cp);
        QCOMPARE(cp->number(), codePage);
        if (error == 0) {
            QCOMPARE(DecodePassword(stored, key, *cp), clear);
            return;
        }
        try {
            DecodePassword(stored, key, *cp);
            QFAIL("a result");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), error);
        }
    }

    // In every single-byte code page the mapping is its own inverse over
    // all the codes up to the key.
    void everyCodeOfOtherCodePages_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::newRow("1250") << 1250;
        QTest::newRow("1251") << 1251;
        QTest::newRow("1253") << 1253;
    }
    void everyCodeOfOtherCodePages()
    {
        QFETCH(int, codePage);
        const std::optional<AnsiCodePage> cp = AnsiCodePage::byNumber(codePage);
        QVERIFY(cp);
        QString all;
        for (int c = 0; c < 256; ++c) {
            all.append(cp->charOf(c));
            QCOMPARE(cp->codeOf(all.back()), c);
        }
        QCOMPARE(DecodePassword(DecodePassword(all, 255, *cp), 255, *cp), all);
    }

    // Code pages that are no single-byte ANSI code page.
    void notSingleByte()
    {
#ifdef Q_OS_WIN
        QVERIFY(!AnsiCodePage::byNumber(65001)); // UTF-8
        QVERIFY(AnsiCodePage::byNumber(936)->isDoubleByte());
#else
        QVERIFY(!AnsiCodePage::byNumber(932)); // only single-byte ones here
        QVERIFY(!AnsiCodePage::byNumber(65001));
#endif
        QVERIFY(!AnsiCodePage::byNumber(0));
        QVERIFY(!AnsiCodePage::byNumber(99999));
    }

    // The system's own code page. Under Wine the test is told which one the
    // prefix's locale gives (EXCISE_EXPECT_ANSI_CODE_PAGE); without a setting
    // Linux has Windows-1252.
    void systemCodePage()
    {
        bool told = false;
        int expected = qEnvironmentVariableIntValue("EXCISE_EXPECT_ANSI_CODE_PAGE", &told);
        if (!told) {
#ifdef Q_OS_WIN
            QSKIP("EXCISE_EXPECT_ANSI_CODE_PAGE does not say which code page this Windows uses");
#else
            expected = 1252;
#endif
        }
        QCOMPARE(::systemCodePage().number(), expected);
        const QMap<int, QString> clearOfA{{1252, QString::fromUtf16(u"\u00BE")},
                                          {1251, QString::fromUtf16(u"\u0455")},
                                          {932, QString::fromUtf16(u"\uFF7E")}};
        QVERIFY(clearOfA.contains(expected));
        QCOMPARE(DecodePassword(QStringLiteral("A"), 255), clearOfA.value(expected));
    }

    // Where the system has no ANSI code page, the setting chooses one.
    void codePageFromSettings()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has an ANSI code page of its own; the setting is not read");
#endif
        HostFixture fixture;
        fixture.writeSettings({{QStringLiteral("login/ansi_code_page"), QStringLiteral("1251")}});
        QCOMPARE(DecodePassword(QStringLiteral("A"), 255), QString::fromUtf16(u"\u0455"));
        fixture.writeSettings({{QStringLiteral("login/ansi_code_page"), QStringLiteral(" 1250 ")}});
        QCOMPARE(DecodePassword(QStringLiteral("A"), 255), QString::fromUtf16(u"\u013E"));
        fixture.writeSettings();
        QCOMPARE(DecodePassword(QStringLiteral("A"), 255), QString::fromUtf16(u"\u00BE"));
        for (const char* wrong : {"932", "65001", "cp1251", "0", "1251.5"}) {
            fixture.writeSettings({{QStringLiteral("login/ansi_code_page"), QLatin1String(wrong)}});
            try {
                DecodePassword(QStringLiteral("A"), 255);
                QFAIL(wrong);
            } catch (const SettingsError& e) {
                QVERIFY2(e.message().contains(QLatin1String("login/ansi_code_page")), qPrintable(e.message()));
                QVERIFY2(e.message().contains(QLatin1String("single-byte code page")), qPrintable(e.message()));
            }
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
