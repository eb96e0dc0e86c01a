// The embedded host databases: the schema, the demo content, the batch
// splitter, the demo password scrambling and the make-demo-databases tool.
#include "support/HostFixture.h"

#include "core/ConnectionFactory.h"
#include "core/CredentialProvider.h"
#include "core/ProgramError.h"
#include "core/Settings.h"
#include "hostschema/HostDatabase.h"
#include "support/ExpectedStatements.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// QFile::permissions also reports the rights of the current user as separate User bits. The mask
// drops them, so that a mode can be compared exactly with a set of owner, group and other bits.
constexpr QFileDevice::Permissions kPermissionBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

// Asks the file system at each call, so a mode changed by a later write is seen. A path that does
// not exist gives no bits.
QFileDevice::Permissions modeOf(const QString& path) { return QFile::permissions(path) & kPermissionBits; }

// Flattens one column to text in row order, so that a whole result is compared with a list in one
// check. Numbers become text too (an id 2 is "2"). The index is not checked: it must be below the
// number of columns selected.
QStringList column(const ResultSet& result, int index = 0)
{
    QStringList values;
    // A NULL gets a mark of its own, because toString() would turn it into an empty text, and the
    // print-relation rows hold both.
    for (const auto& row : result.rows)
        values << (row[index].isNull() ? QStringLiteral("<NULL>") : row[index].toString());
    return values;
}

// The macro is a string literal joined to the name at compile time, so the build has to define it,
// and the tool must be built before the tests that start it.
const QString kTool = QStringLiteral(EXCISE_BINARY_DIR "/make-demo-databases");

} // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data fills a
// table, and the slot of the same name without the ending then runs once for each row. The tests
// make their own fixture or temporary folder, so none needs files that another one left.
class TestHostDb : public QObject {
    Q_OBJECT

private slots:
    void schemaTakesTheProgramsStatements();
    void demoDatabasesHoldTheDemo_data();
    void demoDatabasesHoldTheDemo();
    void demoDatabasesAreBuiltAfresh();
    void splitBatches_data();
    void splitBatches();
    void demoScramble_data();
    void demoScramble();
    void demoScrambleRefusesWhatCannotBeScrambled();
    void toolBuildsDemoThatTheProgramReads();
    void toolNamesTheServerShortly();
    void toolReportsWrongUse();
    void fixtureWritesCredentialsWithTheGivenMode();
};

// The schema applies on an empty database, holds no track table, and takes
// the program's own inserts: the columns they leave out get their defaults.
void TestHostDb::schemaTakesTheProgramsStatements()
{
    HostFixture host;
    host.createDatabase(QStringLiteral("Empty"));

    // The count proves two things: a missing table would make the statement fail, and a filled one
    // would not give 0. The name is set into the text because a table name cannot be bound as a
    // parameter.
    for (const char* table : {"FirmMaster", "Options", "usermaster", "Groupmaster", "PrimaryGroupOptions",
                              "MetalMaster", "VoucherTypeMaster", "VoucherPrintRelation"})
        QCOMPARE(host.scalar(QStringLiteral("Empty"), QStringLiteral("Select count(*) From %1").arg(table)).toInt(), 0);
    // The same query must give 1 at the end of this test, after the program's own create statement
    // has run. So sysobjects has to follow tables made later and cannot be a fixed list.
    QCOMPARE(host.scalar(QStringLiteral("Empty"),
                         QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'"))
                 .toInt(),
             0);

    auto db = host.open(QStringLiteral("Empty"));
    // The short print-relation insert (no EmailAttach, PrintCopies, PassBookPrint).
    db->execute(QStringLiteral(
        " INSERT INTO [dbo].[VoucherPrintRelation] ([TransactionID], [PrimaryGroupID], [VoucherTypeID], "
        "[RefTypeID], [SrNo], [Name], [PrintingEnabled], [IsRptPrint], [AllowPrintPreview], [MainRptName], "
        "[SubRptNames], [RptVoucherFormula], [RptVoucherTypeFormula], [RptCommentString], [RptTitleString], "
        "[RptAuthorString], [RptBranchFormula]) VALUES(4, 2, 7, 0, 1,N'Gold Sale Excise', 1, 1, 1, "
        "N'Sale.rpt', N'PaymentDetails', N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', "
        "N'', N'', N'')"));
    // A voucher type with column list C (no TypeID, CSTApplicable, RegionalName).
    db->execute(QStringLiteral(
        " INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, "
        "Numbering, Prefix, Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, "
        "Enabled,ExciseApplicable) VALUES (9, 'SRReallocationGold-EXCISE', 40, 'SRRGEX', '2', 'annual', '-', "
        "'-', 6, 1, 0, 9, 1,1)"));
    // The track table the program creates itself.
    db->execute(Expected::kCreateTrackTable);

    const ResultSet relation = db->query(QStringLiteral(
        "Select EmailAttach, PrintCopies, PassBookPrint, SubRptNames From VoucherPrintRelation Where SrNo = 1"));
    // QCOMPARE leaves the function when it fails, so this check keeps the lines below from reading
    // row 0 of an empty result.
    QCOMPARE(relation.rowCount(), 1);
    QCOMPARE(relation.rows[0][0].toInt(), 0);
    // Of the three columns left out, this one has the default 1. A NULL would read as 0 through
    // toInt() and fail here.
    QCOMPARE(relation.rows[0][1].toInt(), 1);
    QCOMPARE(relation.rows[0][2].toInt(), 0);
    // The value was written as N'PaymentDetails': the N belongs to the literal's syntax and must
    // not end up in the stored text.
    QCOMPARE(relation.rows[0][3].toString(), QStringLiteral("PaymentDetails"));

    const ResultSet type = db->query(QStringLiteral(
        "Select TypeID, CSTApplicable, RegionalName, ExciseApplicable From VoucherTypeMaster Where VoucherTypeID = 9"));
    QCOMPARE(type.rowCount(), 1);
    QCOMPARE(type.rows[0][0].toInt(), 0);
    QCOMPARE(type.rows[0][1].toInt(), 0);
    // No default fills this column. isNull() is needed, as toString() would give the same empty
    // text for NULL and for ''.
    QVERIFY(type.rows[0][2].isNull());
    QCOMPARE(type.rows[0][3].toInt(), 1);

    // Text columns compare as on SQL Server: letter case and trailing blanks
    // do not count.
    QCOMPARE(db->query(QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = ?"),
                       {QStringLiteral("srreallocationgold-excise  ")})
                 .rowCount(),
             1);
    QCOMPARE(host.scalar(QStringLiteral("Empty"),
                         QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'"))
                 .toInt(),
             1);
}

// The default database and firm 1 differ in the bill date alone, while firm 2 differs from both in
// all three options. Branch 2 occurs in firm 2 only, which lets the tool test recognise that
// database by its HomeBranchID.
void TestHostDb::demoDatabasesHoldTheDemo_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QDate>("billDate");
    QTest::addColumn<int>("homeBranch");
    QTest::addColumn<int>("exeVersion");
    QTest::newRow("default") << QStringLiteral("Ostrivel") << QDate(2024, 12, 1) << 1 << 1534;
    QTest::newRow("firm 1") << QStringLiteral("OstrivelFirm1") << QDate(2024, 12, 17) << 1 << 1534;
    QTest::newRow("firm 2") << QStringLiteral("OstrivelFirm2") << QDate(2025, 1, 10) << 2 << 1541;
}

// Each demo database has what a Save needs to show its effects, and the
// firm databases can be told apart by their options.
void TestHostDb::demoDatabasesHoldTheDemo()
{
    QFETCH(QString, database);
    QFETCH(QDate, billDate);
    QFETCH(int, homeBranch);
    QFETCH(int, exeVersion);

    HostFixture host;
    // All the demo databases are built for each row, in a new host; the row's name picks the one
    // that is opened.
    host.createDemoDatabases();
    auto db = host.open(database);

    // The firm list is expected to be the same whichever of the three databases is open. A third
    // firm is disabled, so it is missing here and counted by the next check.
    QCOMPARE(column(db->query(QStringLiteral("Select DatabaseName From FirmMaster Where Enabled = 1 Order By FirmId"))),
             (QStringList{QStringLiteral("OstrivelFirm1"), QStringLiteral("OstrivelFirm2")}));
    QCOMPARE(db->query(QStringLiteral("Select count(*) From FirmMaster Where Enabled = 0")).rows[0][0].toInt(), 1);

    const ResultSet options =
        db->query(QStringLiteral("Select BillDate, HomeBranchID, ExeVersion, Exciseapplicable From Options"));
    QCOMPARE(options.rowCount(), 1);
    // The column holds a date with a time, so the comparison also demands midnight exactly.
    QCOMPARE(options.rows[0][0].toDateTime(), QDateTime(billDate, QTime(0, 0)));
    QCOMPARE(options.rows[0][1].toInt(), homeBranch);
    QCOMPARE(options.rows[0][2].toInt(), exeVersion);
    // The flag starts at 0, so that a Save which sets it to 1 can be seen.
    QCOMPARE(options.rows[0][3].toInt(), 0);

    // Stored scrambled with the demo key 158: each code is 158 - clear code.
    const ResultSet users = db->query(QStringLiteral("Select loginName, Password From usermaster Order By UserId"));
    QCOMPARE(column(users, 0), (QStringList{QStringLiteral("admin"), QStringLiteral("cashier")}));
    // For example, d has code 100 and 158 - 100 = 58, which is the colon; C has code 67 and gives
    // 91, the opening bracket.
    QCOMPARE(column(users, 1), (QStringList{QStringLiteral(":91/mlk"), QStringLiteral("[/)0*9,{g")}));
    // Scrambling twice restores the text, since 158 - (158 - c) = c: the colon, 58, goes back to
    // 100, which is d.
    QCOMPARE(HostDb::demoScramble(users.rows[0][1].toString(), 158), QStringLiteral("demo123"));
    QCOMPARE(HostDb::demoScramble(users.rows[1][1].toString(), 158), QStringLiteral("Counter#7"));

    // The primary groups the window offers, in the order the database gives them.
    QCOMPARE(column(db->query(QStringLiteral("Select Name from Groupmaster where Enabled=1 and parentGroupID=1"))),
             (QStringList{QStringLiteral("GOLD"), QStringLiteral("SILVER"), QStringLiteral("DIAMOND")}));
    // The ids are compared as text because column() returns strings. They are the 2 and 4 that the
    // next query uses.
    QCOMPARE(column(db->query(QStringLiteral("Select GroupID From Groupmaster Where Name = ? Or Name = ? "
                                             "Order By GroupID"),
                              {QStringLiteral("GOLD"), QStringLiteral("DIAMOND")})),
             (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
    QVERIFY(db->query(QStringLiteral("Select count(*) From PrimaryGroupOptions Where PrimaryGroupID In (2, 4)"))
                .rows[0][0]
                .toInt()
            == 2);
    // With two or more metals switched off, a Save that flags them has several rows to change, not
    // just one.
    QVERIFY(db->query(QStringLiteral("Select count(*) From MetalMaster Where ExciseEnabled = 0")).rows[0][0].toInt()
            >= 2);
    QCOMPARE(db->query(QStringLiteral("Select count(*) From VoucherTypeMaster Where Name Like '%EXCISE%'"))
                 .rows[0][0]
                 .toInt(),
             0);

    // Sale lists of every kind (named, empty, NULL); sale return and
    // cancellation list PaymentDetails.
    QCOMPARE(
        column(db->query(QStringLiteral("Select TransactionID, SubRptNames From VoucherPrintRelation Order By SrNo")),
               1),
        (QStringList{QStringLiteral("PaymentDetails"), QString(), QStringLiteral("<NULL>"),
                     QStringLiteral("PaymentDetails"), QStringLiteral("PaymentDetails")}));
    // Ordered by SrNo like the list above, so the positions match: the three rows with 4 hold the
    // named, the empty and the NULL list, and 5 and 25 belong to the return and the cancellation.
    QCOMPARE(column(db->query(QStringLiteral("Select TransactionID From VoucherPrintRelation Order By SrNo"))),
             (QStringList{QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("5"),
                          QStringLiteral("25")}));
    QCOMPARE(db->query(QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'"))
                 .rows[0][0]
                 .toInt(),
             0);
}

// Building again replaces what an earlier run left, changes included.
void TestHostDb::demoDatabasesAreBuiltAfresh()
{
    HostFixture host;
    host.createDemoDatabases();
    // This marks the old database: if the second build kept the file, the flag would still read 1
    // below.
    host.open(QStringLiteral("OstrivelFirm1"))->execute(QStringLiteral("Update Options set Exciseapplicable=1"));
    // SQLite keeps its rollback journal beside the database under this name. One left from an
    // older file could be taken as belonging to the new database, so the build has to remove it as
    // well.
    QFile journal(embeddedDatabasePath(host.serverDir(), QStringLiteral("OstrivelFirm1")) + "-journal");
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.write("left over from a crash");
    // Closed before the rebuild, because an open file cannot be deleted on every platform.
    journal.close();

    host.createDemoDatabases();
    QCOMPARE(
        host.scalar(QStringLiteral("OstrivelFirm1"), QStringLiteral("Select Exciseapplicable From Options")).toInt(),
        0);
    // Running the demo inserts again on the old file would leave two rows here.
    QCOMPARE(host.scalar(QStringLiteral("OstrivelFirm1"), QStringLiteral("Select count(*) From Options")).toInt(), 1);
    // exists() looks the name up on disk again, so it works on the closed QFile.
    QVERIFY(!journal.exists());
}

// The rule behind the rows: a line that is GO once blanks are trimmed, in any letter case, ends a
// batch. Batches are trimmed at their ends and otherwise left as written.
void TestHostDb::splitBatches_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("batches");
    // An empty script gives no batch at all, not a list with one empty text.
    QTest::newRow("empty") << QString() << QStringList{};
    // The last batch needs no GO after it, and its final line break is dropped.
    QTest::newRow("one batch without GO") << QStringLiteral("select 1\n") << QStringList{QStringLiteral("select 1")};
    QTest::newRow("any case, blanks around, CRLF")
        << QStringLiteral("select 1\r\n  go \r\nselect 2\nGo\nselect 3\n\tGO\t")
        << QStringList{QStringLiteral("select 1"), QStringLiteral("select 2"), QStringLiteral("select 3")};
    // A semicolon, a comment sign or a repeat count on the line makes it ordinary text. So "go 2"
    // does not run anything twice; it stays in the batch, and so does the blank before "GO;".
    QTest::newRow("GO only as a whole line")
        << QStringLiteral("select 1 as go\nGO\nselect 'GO'\nGOTO\n GO;\n-- GO\ngo 2")
        << QStringList{QStringLiteral("select 1 as go"), QStringLiteral("select 'GO'\nGOTO\n GO;\n-- GO\ngo 2")};
    // The first GO has nothing before it, the second only blank lines, the third only comments,
    // and the last follows another GO directly. One batch is left.
    QTest::newRow("empty and comment-only batches dropped")
        << QStringLiteral("GO\n\n  \nGO\n-- header\n  -- more\nGO\nselect 1\nGO\nGO\n")
        << QStringList{QStringLiteral("select 1")};
    // A comment is dropped only when its batch holds nothing else; in front of a statement it
    // stays part of the text.
    QTest::newRow("comment before a statement kept")
        << QStringLiteral("-- the firms\ncreate table t (x int)\nGO")
        << QStringList{QStringLiteral("-- the firms\ncreate table t (x int)")};
    QTest::newRow("multi-line statement intact")
        << QStringLiteral("insert into t values\n    (1),\n    (2)\nGO\n")
        << QStringList{QStringLiteral("insert into t values\n    (1),\n    (2)")};
}

// The lists are compared whole, so the number of batches, their order and their exact text all
// count.
void TestHostDb::splitBatches()
{
    QFETCH(QString, script);
    QFETCH(QStringList, batches);
    QCOMPARE(HostDb::splitBatches(script), batches);
}

// Each character's Windows-1252 code c becomes key - c. The rows are run in both directions, so
// the scrambled character must have a code in that set too.
void TestHostDb::demoScramble_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("scrambled");
    QTest::newRow("demo admin") << QStringLiteral("demo123") << 158 << QStringLiteral(":91/mlk");
    QTest::newRow("demo cashier") << QStringLiteral("Counter#7") << 158 << QStringLiteral("[/)0*9,{g");
    QTest::newRow("empty") << QString() << 158 << QString();
    // The tilde is 126 and the blank 32. They add up to 158, so with this key the printable ASCII
    // range maps onto itself, reversed.
    QTest::newRow("printable ASCII ends") << QStringLiteral("~ ") << 158 << QStringLiteral(" ~");
    // Windows-1252, not Latin-1: code 0x8E is U+017D, 0x80 is the euro sign.
    QTest::newRow("to 0x8E") << QString(QChar(0x10)) << 158 << QString(QChar(0x017D));
    // The euro sign has code 128 in Windows-1252, and 158 - 128 = 30. Its Unicode number, 0x20AC,
    // plays no part in the sum.
    QTest::newRow("from euro") << QString(QChar(0x20AC)) << 158 << QString(QChar(30));
    // 0xE9 is 233 and 255 - 233 = 22, which is 0x16. With the key 158 the same letter gives a
    // negative code and is refused.
    QTest::newRow("Latin-1 upper half") << QString(QChar(0xE9)) << 255 << QString(QChar(0x16));
    // The code of a is 97 and 200 - 97 = 103, which is g; b and c follow downwards to f and e.
    QTest::newRow("other key") << QStringLiteral("abc") << 200 << QStringLiteral("gfe");
}

// One operation scrambles and unscrambles.
void TestHostDb::demoScramble()
{
    QFETCH(QString, clear);
    QFETCH(int, key);
    QFETCH(QString, scrambled);
    QCOMPARE(HostDb::demoScramble(clear, key), scrambled);
    QCOMPARE(HostDb::demoScramble(scrambled, key), clear);
}

void TestHostDb::demoScrambleRefusesWhatCannotBeScrambled()
{
    QVERIFY_THROWS_EXCEPTION(HostDb::Error, HostDb::demoScramble(QString(QChar(0xE9)), 158));   // 158 - 233 < 0
    QVERIFY_THROWS_EXCEPTION(HostDb::Error, HostDb::demoScramble(QString(QChar(0x0100)), 158)); // not Windows-1252
    // Here the key itself is refused: 256 - 97 = 159 would still be a code that Windows-1252 has.
    QVERIFY_THROWS_EXCEPTION(HostDb::Error, HostDb::demoScramble(QStringLiteral("a"), 256));
}

// The tool's output is what the program reads: settings, the owner-only
// credentials file and a server directory with the three databases.
void TestHostDb::toolBuildsDemoThatTheProgramReads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither demo folder exists yet, so the tool has to create the parents too. The blanks need
    // no quoting, since QProcess hands over the arguments as a list without a shell.
    const QString server = dir.filePath(QStringLiteral("demo/server with blank"));
    const QString config = dir.filePath(QStringLiteral("demo/config"));

    QProcess tool;
    tool.start(kTool, {QStringLiteral("--server"), server, QStringLiteral("--config"), config});
    // Waits up to a minute. The result is also false when the tool could not be started, and
    // errorString() then gives the reason.
    QVERIFY2(tool.waitForFinished(60000), qPrintable(tool.errorString()));
    // The exit code means something only after a normal exit, so that is tested first; on failure
    // the tool's own error output is shown.
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAllStandardError().constData());

    for (const QString& database :
         {QStringLiteral("Ostrivel"), QStringLiteral("OstrivelFirm1"), QStringLiteral("OstrivelFirm2")})
        QVERIFY2(QFile::exists(embeddedDatabasePath(server, database)), qPrintable(database));
    // The tool ran as a process of its own, so this one must be pointed at the same folder before
    // Settings reads anything. The path holds for the whole process and stays set after the test.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QCOMPARE(Settings::backend(), Backend::Sqlite);
    // This must be the key the demo passwords were scrambled with, or they could not be turned
    // back into clear text.
    QCOMPARE(Settings::passwordKey(), 158);
    ConnectionParams params;
    params.backend = Settings::backend();
    params.database = QStringLiteral("OstrivelFirm2");
#ifdef Q_OS_WIN
    // The credentials come from the host's COM component on Windows.
    params.server = server;
#else
    const QString credentials = config + QStringLiteral("/excise-applicable/credentials.ini");
    // The mode must be exactly this: a file that others may use is refused by
    // createCredentialProvider(), as the last test shows with mode 0666.
    QCOMPARE(modeOf(credentials), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto component = createCredentialProvider();
    // Without --server-name the tool writes the absolute path, so the credentials work from any
    // current folder.
    QCOMPARE(component->ServerName(), QDir(server).absolutePath());
    params.server = component->ServerName();
    params.password = component->pwd();
#endif
    const auto connection = createConnection(params);
    // Only firm 2 has branch 2, so the value shows that the database named in the parameters was
    // opened.
    QCOMPARE(connection->query(QStringLiteral("Select HomeBranchID From Options")).rows[0][0].toInt(), 2);
}

// With --server-name the credentials name the server by that name, which
// the program reads relative to the folder it runs in.
void TestHostDb::toolNamesTheServerShortly()
{
#ifdef Q_OS_WIN
    QSKIP("credentials.ini is read only where the host's COM component is not at hand (not on Windows)");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("demo/config"));
    QProcess tool;
    // The last folder of the server path is the same as the short name, so DEMO leads to it when
    // the program runs in the demo folder above.
    tool.start(kTool, {QStringLiteral("--server"), dir.filePath(QStringLiteral("demo/DEMO")),
                       QStringLiteral("--config"), config, QStringLiteral("--server-name"), QStringLiteral("DEMO")});
    QVERIFY2(tool.waitForFinished(60000), qPrintable(tool.errorString()));
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAllStandardError().constData());

    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    const auto component = createCredentialProvider();
    // The name must come back as given, not turned into an absolute path.
    QCOMPARE(component->ServerName(), QStringLiteral("DEMO"));

    // The current folder belongs to the whole process, so it is remembered and put back on both
    // ways out of the attempt below.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("demo"))));
    ConnectionParams params;
    params.backend = Backend::Sqlite;
    params.server = component->ServerName();
    params.database = QStringLiteral("OstrivelFirm1");
    std::unique_ptr<Connection> connection;
    // An exception leaving this function would skip the restore. It is caught here, the folder is
    // set back, and then QFAIL ends the test with the error's text.
    try {
        connection = createConnection(params);
    } catch (const ProgramError& e) {
        QDir::setCurrent(before);
        QFAIL(qPrintable(e.description()));
    }
    // Restored before the next check, because a failing QCOMPARE returns at once. The connection
    // is already open, so the query no longer needs the demo folder.
    QDir::setCurrent(before);
    QCOMPARE(connection->query(QStringLiteral("Select HomeBranchID From Options")).rows[0][0].toInt(), 1);
}

void TestHostDb::toolReportsWrongUse()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An ordinary file where the tool needs a folder: no folder can be created below it, whatever
    // rights the user has.
    QFile blocker(dir.filePath(QStringLiteral("a file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Exit code 2 stands for a wrong command line, 1 for work that failed. The message is a
    // fragment looked for anywhere in the error output.
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "--server DIR is required"},
        {{QStringLiteral("--server")}, 2, "Missing value after '--server'"},
        {{QStringLiteral("--server"), dir.path(), QStringLiteral("extra")}, 2, "unexpected argument extra"},
        {{QStringLiteral("--server"), blocker.fileName() + QStringLiteral("/server")}, 1, "Cannot create"},
        {{QStringLiteral("--server"), dir.path(), QStringLiteral("--server-name"), QStringLiteral("DEMO")},
         2,
         "--server-name needs a name, and --config"},
    };
    for (const Case& c : cases) {
        QProcess tool;
        tool.start(kTool, c.arguments);
        QVERIFY(tool.waitForFinished(60000));
        // Reading empties the process's buffer, so the text is kept for both checks below.
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(tool.exitCode() == c.exitCode, qPrintable(c.arguments.join(' ') + ": " + err));
        QVERIFY2(err.contains(QLatin1String(c.message)), qPrintable(err));
    }
}

// Tests of the credential stand-in rely on the mode being exact, whatever
// the umask.
void TestHostDb::fixtureWritesCredentialsWithTheGivenMode()
{
#ifdef Q_OS_WIN
    QSKIP("credentials.ini is read only where the host's COM component is not at hand (not on Windows)");
#endif
    HostFixture host;
    const QString path = host.settingsDir() + QStringLiteral("/credentials.ini");
    // Blanks at both ends, a semicolon, an equals sign, a quote and a brace are what an INI reader
    // could trim or split at. The password must come back from the file unchanged.
    host.writeCredentials(host.serverDir(), QStringLiteral(" a;b=\"c} "));
    QCOMPARE(modeOf(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(createCredentialProvider()->pwd(), QStringLiteral(" a;b=\"c} "));

    // A usual umask of 022 would cut this to 0644, so the next check passes only if the mode is
    // set regardless of the umask.
    host.writeCredentials(host.serverDir(), QStringLiteral("x"), 0666);
    QCOMPARE(modeOf(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    // The refusal comes when the provider is created, before a password can be asked for.
    QVERIFY_THROWS_EXCEPTION(CredentialError, createCredentialProvider());
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestHostDb)
#include "test_hostdb.moc"
