// The T-SQL to SQLite bridge and the SQLite extensions it relies on: the
// translation itself, and the program's statements actually running on an
// in-memory SQLite database with the extensions installed.
#include "core/Clock.h"
#include "core/SqliteExtensions.h"
#include "core/TsqlBridge.h"
#include "support/ExpectedStatements.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

namespace {

// Shares the expected text with the other tests that use ExpectedStatements.h, so a change there
// reaches the translation row, createdTableIsInSysobjects and storesAndReadsBackDateTimes alike.
const QString kCreateTrack = Expected::kCreateTrackTable;

// Every column but TransactionID allows NULL, and the inserts below rely on that when they leave
// out SrNo, Name or SubRptNames. The text also carries bracketed types, nvarchar(max) and ON
// [PRIMARY], which the bridge must rewrite before SQLite accepts it.
const QString kCreatePrintRelation =
    QStringLiteral("CREATE TABLE [dbo].[VoucherPrintRelation]( [SrNo] [bigint] NULL, [TransactionID] [int] NOT NULL, "
                   "[Name] [nvarchar](100) NULL, [SubRptNames] [nvarchar](max) NULL) ON [PRIMARY]");

// Joins hour, minute and second without leading zeros, so 09:05:07 becomes '9:5:7' before the
// outer cast. The cast must therefore accept single digits, and it supplies the date 1900-01-01,
// since the text holds none.
const QString kTimeStatement = QStringLiteral(
    "Select CAST(CAST(DATEPART(hh, GETDATE()) AS nvarchar) + ':' + CAST(DATEPART(mi, GETDATE()) AS nvarchar) + ':' "
    "+ CAST(DATEPART(ss, GETDATE()) AS nvarchar) AS DATETIME) Time");

// Builds the expected values in local time, the time spec readBack() is checked to return. Leaving
// out the time gives midnight, which is what a date without a time must read back as.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

// Translates and runs one statement on the test database; fails the test
// with SQLite's message and the translated text when it does not run.
#define RUN(query, tsql)                                                                                               \
    QSqlQuery query(m_db);                                                                                             \
    QVERIFY2((query).exec(TsqlBridge::toSqlite(tsql)),                                                                 \
             qPrintable((query).lastError().text() + QStringLiteral("\n  in: ") + TsqlBridge::toSqlite(tsql)))

// Runs each test on its own in-memory database. The `_data` slots supply rows to the slot of the
// same name. The translation rows compare text only; the other tests send translated statements
// through RUN, scalar() or a prepared query and check what SQLite stored or returned. Values then
// pass through SqliteExtensions::readBack() together with the type from declType(), since SQLite
// has no date type of its own.
class TestTsqlBridge : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test function and around every data row, so
    // no row sees tables left by another.
    void init();
    void cleanup();

    void translates_data();
    void translates();

    void nextNumberQueries();
    void appendsToTextColumns();
    void insertsWithoutInto();
    void createdTableIsInSysobjects();
    void storesAndReadsBackDateTimes();
    void timeOfDayStatement();
    void getdateReadsTheClock();
    void castsAsDatetime_data();
    void castsAsDatetime();
    void takesDateParts_data();
    void takesDateParts();
    void textColumnsCompareAsSqlServer_data();
    void textColumnsCompareAsSqlServer();
    void textColumnsSortIgnoringCase();

    void readBack_data();
    void readBack();

private:
    // The driver wraps its sqlite3 pointer in a QVariant, so data() points at the stored pointer
    // and needs one more dereference. The pointer is copied out before the temporary QVariant
    // ends, and it is valid only while m_db is open.
    sqlite3* handle() const { return *static_cast<sqlite3**>(m_db.driver()->handle().data()); }
    // First value of the first row of a translated statement; null (with a
    // warning, or the message in `error`) when it fails.
    QVariant scalar(const QString& tsql, QString* error = nullptr);
    // Declared type SQLite reports for a result column of a translated
    // statement; null for an expression.
    QByteArray declType(const QString& tsql, int column);

    // Also a reference to Qt's registered connection, so it has to be cleared before
    // removeDatabase() can drop that connection without a warning.
    QSqlDatabase m_db;
};

void TestTsqlBridge::init()
{
    // Gives each run its own connection name (bridge1, bridge2 and so on), because addDatabase()
    // with a name in use would replace that connection.
    static int count = 0;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bridge%1").arg(++count));
    // An in-memory database belongs to its one connection: it starts empty and is gone after
    // close().
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    // A failed check returns from init() here, so install() is not reached without an open
    // database.
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
    // Has to follow open(), because the SQLite handle does not exist earlier. SQLite keeps
    // functions and collations per connection, so they are installed again for each new database.
    SqliteExtensions::install(handle());
}

// The order matters. The name is copied while m_db still knows it, then the connection is closed
// and m_db is emptied, and only then is the connection removed; Qt warns that it is still in use
// if a QSqlDatabase copy remains.
void TestTsqlBridge::cleanup()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// A statement that runs but yields no row takes the failure path too. A NULL result and a failure
// both come back as null values, so a caller that expects NULL must pass `error` and check it.
// `error` is not touched on success and should start empty.
QVariant TestTsqlBridge::scalar(const QString& tsql, QString* error)
{
    QSqlQuery q(m_db);
    const QString sql = TsqlBridge::toSqlite(tsql);
    if (q.exec(sql) && q.next())
        return q.value(0);
    const QString message = q.lastError().text();
    if (error)
        *error = message;
    else
        qWarning("%s\n  in: %s", qPrintable(message), qPrintable(sql));
    return QVariant();
}

// Goes to the SQLite API directly and only prepares the statement, so nothing is executed and the
// table may be empty. The tables it names must exist, or the preparation fails.
QByteArray TestTsqlBridge::declType(const QString& tsql, int column)
{
    const QByteArray sql = TsqlBridge::toSqlite(tsql).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // The marker text keeps a failed preparation apart from the null result of an expression, so a
    // comparison with either a type or null fails visibly.
    if (sqlite3_prepare_v2(handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QByteArray("<prepare failed>");
    const char* type = sqlite3_column_decltype(stmt, column);
    // The type text belongs to the prepared statement, so it is copied before sqlite3_finalize()
    // releases it.
    const QByteArray result = type ? QByteArray(type) : QByteArray();
    sqlite3_finalize(stmt);
    return result;
}

// ---- Translation ----------------------------------------------------------

void TestTsqlBridge::translates_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("expected");

    // SQLite's two-argument ifnull() does the work of isnull(). On an empty table max() is NULL,
    // so the expression gives 0 + 1 = 1.
    QTest::newRow("isnull: next voucher type") << "Select isnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster"
                                               << "Select ifnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster";
    QTest::newRow("isnull: next SrNo") << "Select isnull(max(SrNo), 0) + 1 From VoucherPrintRelation"
                                       << "Select ifnull(max(SrNo), 0) + 1 From VoucherPrintRelation";
    // The blank before the parenthesis survives; only the word itself is replaced.
    QTest::newRow("isnull: any case, blank before the parenthesis") << "select ISNULL (a, 0), IsNull(b, 1) from t"
                                                                    << "select ifnull (a, 0), ifnull(b, 1) from t";
    // Longer names containing the word, a bracketed name and a word without a parenthesis are left
    // alone. The last one matters because `a isnull` is a valid NULL test in SQLite.
    QTest::newRow("isnull: whole word calls only") << "select myisnull(a), isnull_x(b), [isnull](c), a isnull from t"
                                                   << "select myisnull(a), isnull_x(b), [isnull](c), a isnull from t";

    // Only the prefix goes; the doubled quote inside the literal must stay, or the literal would
    // end early.
    QTest::newRow("N literals") << "Select N'Gold', n'it''s', N'' From t"
                                << "Select 'Gold', 'it''s', '' From t";

    // In SQLite + is arithmetic only: 'Sale' + ',' would give 0. A plus next to a text literal
    // therefore becomes ||, and the rest of the statement keeps its blanks.
    QTest::newRow("plus: appends a sub-report name")
        << "Update VoucherPrintRelation set SubRptNames=SubRptNames + ',' + 'TaxDetail' where TransactionID=4 and "
           "SubRptNames<>'' "
        << "Update VoucherPrintRelation set SubRptNames=SubRptNames || ',' || 'TaxDetail' where TransactionID=4 and "
           "SubRptNames<>'' ";
    // The literal in the middle settles both operators, although the other operand of each is a
    // cast.
    QTest::newRow("plus: literal between casts") << "Select CAST(x AS nvarchar) + ':' + CAST(y AS nvarchar) From t"
                                                 << "Select CAST(x AS nvarchar) || ':' || CAST(y AS nvarchar) From t";
    // Works without blanks around the plus, and a literal still counts as text when its N prefix
    // is dropped in the same pass.
    QTest::newRow("plus: touching literals, N literals") << "Select 'x'+N'y', c+'z', N'a' + b From t"
                                                         << "Select 'x'||'y', c||'z', 'a' || b From t";
    // With no literal on either side the plus stays an addition. A placeholder does not count as
    // text, whatever is bound to it later.
    QTest::newRow("plus: no literal beside it") << "Select a + b, (c) + 1, [d] + ? From t"
                                                << "Select a + b, (c) + 1, [d] + ? From t";

    // The prefix is dropped in any case, with or without brackets, but only in front of a dot and
    // a name. A column called dbo, alone or after `x.`, must survive.
    QTest::newRow("schema prefixes") << "Select * From DBO.a, [Dbo].b, dbo.[c] Where dbo = 1 And x.dbo = 2"
                                     << "Select * From a, b, [c] Where dbo = 1 And x.dbo = 2";
    // The [datetime] types stay as written, because readBack() later recognises date columns by
    // their declared type.
    QTest::newRow("create table: track")
        << kCreateTrack
        << "CREATE TABLE [ExciseApplicableTrack]( [PrimaryGroupID] [bigint] NOT NULL, [BranchID] [int] NOT NULL,  "
           "[UserID] [int] NOT NULL,[Date] [datetime] NOT NULL,[Time] [datetime] NOT NULL)";
    // COLLATE TSQL goes right after a text type and before NULL or NOT NULL. (max) is dropped
    // because SQLite accepts only numbers there. A column merely named [text] gets no collation,
    // as its type is bigint, and ON PRIMARY is removed without brackets too.
    QTest::newRow("create table: text columns")
        << "CREATE TABLE dbo.T([A] [nvarchar](50) NOT NULL, [B] nvarchar(max) NULL, [C] [varchar](MAX), D char, "
           "E NCHAR(2), F [text], G ntext, H varchar(10) NULL, [I] [int], [text] [bigint]) ON PRIMARY"
        << "CREATE TABLE T([A] [nvarchar](50) COLLATE TSQL NOT NULL, [B] nvarchar COLLATE TSQL NULL, "
           "[C] [varchar] COLLATE TSQL, D char COLLATE TSQL, E NCHAR(2) COLLATE TSQL, F [text] COLLATE TSQL, "
           "G ntext COLLATE TSQL, H varchar(10) COLLATE TSQL NULL, [I] [int], [text] [bigint])";
    // Outside CREATE TABLE (max) still has to go, but no collation is added and ON [PRIMARY] is
    // kept, since there it is not a table option.
    QTest::newRow("text types outside create table")
        << "Select CAST(x AS nvarchar(max)), CAST(y AS nvarchar(20)) From t Where [Name] = 'nvarchar' ON [PRIMARY]"
        << "Select CAST(x AS nvarchar), CAST(y AS nvarchar(20)) From t Where [Name] = 'nvarchar' ON [PRIMARY]";

    // Blanks around and inside the empty parentheses disappear, so both spellings give the same
    // call.
    QTest::newRow("getdate") << "Select GETDATE(), getdate ( )"
                             << "Select ts_getdate(), ts_getdate()";
    // The part name becomes a lower-case text argument, since SQLite would take a bare hh for a
    // column name. The second argument is translated as well, as the nested cast shows. dd is not
    // among the translated parts and the whole call stays as it is.
    QTest::newRow("datepart")
        << "Select DATEPART(hh, d), datepart(MI, (d)), DATEPART(ss,CAST(d AS DATETIME)), DATEPART(dd, d) From t"
        << "Select ts_datepart('hh', d), ts_datepart('mi', (d)), ts_datepart('ss',ts_datetime(d)), DATEPART(dd, d) "
           "From t";
    // SQLite would give a cast to DATETIME numeric affinity and turn '10:15:30' into 10, so the
    // cast becomes a function call. An inner cast to another type remains a normal cast.
    QTest::newRow("cast as datetime")
        << "Select CAST('10:15:30' AS DATETIME), cast( d  as  datetime ), CAST(CAST(n AS int) AS DateTime) From t"
        << "Select ts_datetime('10:15:30'), ts_datetime( d), ts_datetime(CAST(n AS int)) From t";
    // The type must be exactly DATETIME, and the words inside a literal must not be taken for the
    // type of the cast around it.
    QTest::newRow("cast as other types") << "Select CAST(d AS datetime2), CAST(f(d, 'AS DATETIME') AS int) From t"
                                         << "Select CAST(d AS datetime2), CAST(f(d, 'AS DATETIME') AS int) From t";
    // Combines the rules above: the plus signs are still recognised beside ':' while the casts,
    // DATEPART and GETDATE around them are rewritten.
    QTest::newRow("time of day")
        << kTimeStatement
        << "Select ts_datetime(CAST(ts_datepart('hh', ts_getdate()) AS nvarchar) || ':' || CAST(ts_datepart('mi', "
           "ts_getdate()) AS nvarchar) || ':' || CAST(ts_datepart('ss', ts_getdate()) AS nvarchar)) Time";

    // The table name is replaced by a subquery over sqlite_master that maps object types to SQL
    // Server's codes and passes other types, such as index, through. The underscore is escaped
    // because LIKE would otherwise match any character there and hide more names than those
    // starting with sqlite_.
    QTest::newRow("sysobjects")
        << "Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'"
        << "Select count(*) From (SELECT name COLLATE TSQL AS Name, CASE type WHEN 'table' THEN 'U' WHEN 'view' "
           "THEN 'V' WHEN 'trigger' THEN 'TR' ELSE type END COLLATE TSQL AS xtype FROM sqlite_master WHERE name "
           R"(NOT LIKE 'sqlite\_%' ESCAPE '\') Where Name = 'ExciseApplicableTrack')";

    // SQLite requires INTO, so it is added; the schema prefix and the N prefix are handled in the
    // same statement.
    QTest::newRow("insert without into")
        << "INSERT [dbo].[VoucherPrintRelation] ([TransactionID], [Name]) VALUES (25, N'SaleCancellation Excise')"
        << "INSERT INTO [VoucherPrintRelation] ([TransactionID], [Name]) VALUES (25, 'SaleCancellation Excise')";
    // An INTO already present is not doubled, and the leading blank is kept.
    QTest::newRow("insert with into")
        << " INSERT INTO [dbo].[VoucherPrintRelation] ([TransactionID], [Name]) VALUES(4, N'Gold Sale Excise')"
        << " INSERT INTO [VoucherPrintRelation] ([TransactionID], [Name]) VALUES(4, 'Gold Sale Excise')";
    // The added word is always upper case, while the statement's own words keep their case.
    QTest::newRow("insert, lower case") << "insert t values(1)"
                                        << "insert INTO t values(1)";
    // Here INSERT names the trigger's event; an INTO after it would be a syntax error.
    QTest::newRow("trigger event insert untouched") << "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"
                                                    << "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END";

    // Text within quotes or brackets is copied unchanged even when it looks like something the
    // bridge translates. The doubled quotes must not be read as the end of the literal.
    QTest::newRow("literals and brackets untouched")
        << "Select 'isnull(x) N''y'' + dbo.sysobjects CAST(1 AS DATETIME) GETDATE() INSERT t', [a + 'b'], "
           "[dbo.sysobjects] From t"
        << "Select 'isnull(x) N''y'' + dbo.sysobjects CAST(1 AS DATETIME) GETDATE() INSERT t', [a + 'b'], "
           "[dbo.sysobjects] From t";
    // Both comment styles are copied as they are. The line comment ends at the newline, so the
    // N'x' after it is translated again.
    QTest::newRow("comments, placeholders, operators")
        << "Select count(*) From [VoucherPrintRelation] /* N'x' + 'y' */ Where [SrNo] <> ? And [ID] >= ? "
           "-- isnull(a) + 'b'\nAnd [Name] = N'x'"
        << "Select count(*) From [VoucherPrintRelation] /* N'x' + 'y' */ Where [SrNo] <> ? And [ID] >= ? "
           "-- isnull(a) + 'b'\nAnd [Name] = 'x'";
    // A literal with no closing quote reaches to the end of the text and is copied without change,
    // so the scan has to stop at the end of the input.
    QTest::newRow("unterminated literal") << "Select 'isnull("
                                          << "Select 'isnull(";
}

void TestTsqlBridge::translates()
{
    QFETCH(QString, tsql);
    QFETCH(QString, expected);
    // An exact comparison, so blanks and letter case in the expected texts matter.
    QCOMPARE(TsqlBridge::toSqlite(tsql), expected);
}

// ---- The program's statements on SQLite -------------------------------------

void TestTsqlBridge::nextNumberQueries()
{
    RUN(createTypes, "CREATE TABLE [dbo].[VoucherTypeMaster]([VoucherTypeID] [int] NOT NULL, "
                     "[Name] [nvarchar](50) NOT NULL) ON [PRIMARY]");
    RUN(createRelation, kCreatePrintRelation);
    const QString nextType = QStringLiteral("Select isnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster");
    const QString nextSrNo = QStringLiteral("Select isnull(max(SrNo), 0) + 1 From VoucherPrintRelation");

    // Empty tables come first: max() over no rows is NULL, and ifnull() makes it 0.
    QCOMPARE(scalar(nextType).toInt(), 1);
    QCOMPARE(scalar(nextSrNo).toInt(), 1);

    RUN(addType, "INSERT INTO VoucherTypeMaster VALUES (7, N'Sale')");
    RUN(addRelation, "INSERT VoucherPrintRelation ([SrNo], [TransactionID]) VALUES (41, 4)");
    // The numbers continue from the highest stored value: 7 + 1 = 8 and 41 + 1 = 42.
    QCOMPARE(scalar(nextType).toInt(), 8);
    QCOMPARE(scalar(nextSrNo).toInt(), 42);
}

void TestTsqlBridge::appendsToTextColumns()
{
    RUN(create, kCreatePrintRelation);
    // One row for each outcome of the condition: a text, an empty text, blanks only, NULL, and a
    // text under another transaction.
    RUN(fill, "INSERT INTO VoucherPrintRelation VALUES (1, 4, 'A', 'Sale'), (2, 4, 'B', ''), (3, 4, 'C', '  '), "
              "(4, 4, 'D', NULL), (5, 5, 'E', 'Sale')");

    RUN(update, "Update VoucherPrintRelation set SubRptNames=SubRptNames + ',' + 'TaxDetail' where TransactionID=4 "
                "and SubRptNames<>'' ");
    // Only row 1 qualifies. For row 4, NULL <> '' is unknown rather than true, and row 5 has
    // TransactionID 5.
    QCOMPARE(update.numRowsAffected(), 1);

    RUN(q, "Select SrNo, SubRptNames From VoucherPrintRelation Order By SrNo");
    QStringList rows;
    // NULL is written out as a word, because toString() would make it look the same as an empty
    // text.
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('=')
                    + (q.value(1).isNull() ? QStringLiteral("NULL") : q.value(1).toString());
    // Blanks only compare equal to '' (trailing blanks do not count).
    QCOMPARE(rows, QStringList({"1=Sale,TaxDetail", "2=", "3=  ", "4=NULL", "5=Sale"}));
}

void TestTsqlBridge::insertsWithoutInto()
{
    RUN(create, kCreatePrintRelation);
    RUN(first, "INSERT [dbo].[VoucherPrintRelation] ([TransactionID], [Name]) VALUES (25, N'SaleCancellation Excise')");
    RUN(second, " INSERT INTO [dbo].[VoucherPrintRelation] ([TransactionID], [Name]) VALUES(4, N'Gold Sale Excise')");

    // Sorted by TransactionID, so the row inserted second (4) is read before the first one (25).
    RUN(q, "Select [TransactionID], [Name] From [dbo].[VoucherPrintRelation] Order By [TransactionID]");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 4);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Gold Sale Excise"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 25);
    QCOMPARE(q.value(1).toString(), QStringLiteral("SaleCancellation Excise"));
    QVERIFY(!q.next());
}

void TestTsqlBridge::createdTableIsInSysobjects()
{
    const QString exists = QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'");
    // Checked before the table is created, so the 1 below can only come from the new table.
    QCOMPARE(scalar(exists).toInt(), 0);

    RUN(create, kCreateTrack);
    QCOMPARE(scalar(exists).toInt(), 1);
    // The name is compared under the TSQL collation, which ignores case and trailing blanks; the
    // last of these checks shows that a mere beginning of the name does not match.
    QCOMPARE(scalar("Select count(*) From sysobjects Where Name = 'exciseapplicabletrack'").toInt(), 1);
    QCOMPARE(scalar("Select count(*) From dbo.sysobjects Where Name = 'EXCISEAPPLICABLETRACK  '").toInt(), 1);
    QCOMPARE(scalar("Select count(*) From sysobjects Where Name = 'ExciseApplicable'").toInt(), 0);

    // Every object but SQLite's own: the primary key's automatic index and
    // the sqlite_sequence table are not listed.
    RUN(codes, "CREATE TABLE Codes([Code] [nvarchar](10) PRIMARY KEY, [ID] integer UNIQUE)");
    // AUTOINCREMENT is what makes SQLite create its sqlite_sequence table.
    RUN(seq, "CREATE TABLE Numbers([ID] integer PRIMARY KEY AUTOINCREMENT)");
    RUN(index, "CREATE INDEX IX_Track ON ExciseApplicableTrack(BranchID)");
    RUN(view, "CREATE VIEW Branches AS Select BranchID From ExciseApplicableTrack");
    // Eight entries: four tables including sqlite_sequence, two automatic indexes for the PRIMARY
    // KEY and UNIQUE columns of Codes, IX_Track and the view. Leaving out the three named sqlite_
    // gives the five objects expected below.
    QCOMPARE(scalar("Select count(*) From sqlite_master").toInt(), 8);
    RUN(q, "Select Name, xtype From sysobjects Order By Name");
    QStringList objects;
    while (q.next())
        objects << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    QCOMPARE(objects, QStringList({"Branches:V", "Codes:U", "ExciseApplicableTrack:U", "IX_Track:index", "Numbers:U"}));
    // xtype carries the collation as well, so 'u ' finds the three tables coded U.
    QCOMPARE(scalar("Select count(*) From sysobjects Where xtype = 'u '").toInt(), 3);
}

void TestTsqlBridge::storesAndReadsBackDateTimes()
{
    RUN(create, kCreateTrack);
    // Both values are quoted texts with stray blanks. The column's numeric affinity converts the
    // first, which reads as a number, and leaves the second as text, blanks included.
    RUN(insert, "insert into ExciseApplicableTrack values(2,1,7,'20241217 ',' 19000101 10:15:30 ')");
    // What QSQLITE writes for bound date-times.
    QSqlQuery bound(m_db);
    QVERIFY(bound.prepare(TsqlBridge::toSqlite("INSERT [dbo].[ExciseApplicableTrack] VALUES (3, 1, 7, ?, ?)")));
    bound.addBindValue(local(2025, 1, 2));
    bound.addBindValue(local(1900, 1, 1, 23, 59, 58, 120));
    QVERIFY2(bound.exec(), qPrintable(bound.lastError().text()));

    const QString select = QStringLiteral(
        "Select [Date], [Time], typeof([Date]), typeof([Time]) From ExciseApplicableTrack Order By PrimaryGroupID");
    // The declared types are fetched once and apply to both rows, as they belong to the columns
    // and not to the stored values.
    const QByteArray dateType = declType(select, 0);
    const QByteArray timeType = declType(select, 1);
    QCOMPARE(dateType, QByteArray("datetime"));
    QCOMPARE(timeType, QByteArray("datetime"));

    RUN(q, select);
    QVERIFY(q.next());
    // Numeric affinity has made an integer of '20241217 '.
    QCOMPARE(q.value(2).toString(), QStringLiteral("integer"));
    QCOMPARE(q.value(0).toLongLong(), 20241217LL);
    QCOMPARE(q.value(3).toString(), QStringLiteral("text"));
    QCOMPARE(q.value(1).toString(), QStringLiteral(" 19000101 10:15:30 "));
    // readBack() has to turn the integer 20241217 and the blank-padded text into date-times; the
    // declared type tells it that the integer is a date.
    const QVariant date = SqliteExtensions::readBack(q.value(0), dateType.constData());
    const QVariant time = SqliteExtensions::readBack(q.value(1), timeType.constData());
    QCOMPARE(date.typeId(), QMetaType::QDateTime);
    QCOMPARE(date.toDateTime(), local(2024, 12, 17));
    QCOMPARE(time.typeId(), QMetaType::QDateTime);
    QCOMPARE(time.toDateTime(), local(1900, 1, 1, 10, 15, 30));

    QVERIFY(q.next());
    // Bound values are stored as ISO text with milliseconds and no zone, a different form from the
    // first row in the same column, and must read back equally well.
    QCOMPARE(q.value(0).toString(), QStringLiteral("2025-01-02T00:00:00.000"));
    QCOMPARE(SqliteExtensions::readBack(q.value(0), dateType.constData()).toDateTime(), local(2025, 1, 2));
    QCOMPARE(SqliteExtensions::readBack(q.value(1), timeType.constData()).toDateTime(),
             local(1900, 1, 1, 23, 59, 58, 120));
}

void TestTsqlBridge::timeOfDayStatement()
{
    // An expression has no declared type, so readBack() below gets a null type and must recognise
    // the value by its form.
    QCOMPARE(declType(kTimeStatement, 0), QByteArray());
    Clock::setFixed(local(2025, 1, 10, 9, 5, 7, 250));
    const QVariant raw = scalar(kTimeStatement);
    // An invalid date-time releases the fixed clock. It is done before the comparisons, because a
    // failed QCOMPARE returns at once and would leave the clock fixed for later tests.
    Clock::setFixed(QDateTime());
    const QVariant value = SqliteExtensions::readBack(raw, nullptr);
    QCOMPARE(value.typeId(), QMetaType::QDateTime);
    // The parts 9, 5 and 7 give '9:5:7'. The 250 milliseconds are lost, since the statement never
    // reads them.
    QCOMPARE(value.toDateTime(), local(1900, 1, 1, 9, 5, 7));
}

// GETDATE() reads the clock, fixed or not; with a statement clock given to
// the handle, a statement's first reading holds until the next statement.
void TestTsqlBridge::getdateReadsTheClock()
{
    // The last millisecond of a day must come back exactly, without being rounded into the next
    // day.
    Clock::setFixed(local(2025, 1, 10, 23, 59, 59, 999));
    QCOMPARE(scalar(QStringLiteral("Select GETDATE()")).toString(), QStringLiteral("2025-01-10T23:59:59.999"));

    Clock::setFixed(QDateTime());
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime read = SqliteExtensions::readBack(scalar(QStringLiteral("Select GETDATE()")), nullptr).toDateTime();
    // The real clock moves during the test, so the reading only has to lie between two readings
    // taken around it, with one millisecond of slack at the lower end.
    QVERIFY2(read >= before.addMSecs(-1) && read <= QDateTime::currentDateTime(),
             qPrintable(read.toString(Qt::ISODateWithMs)));

    // A statement clock: the first reading holds until the next statement.
    SqliteExtensions::StatementClock statementClock;
    SqliteExtensions::install(handle(), &statementClock);
    Clock::setFixed(local(2024, 2, 29, 12, 0, 0, 5));
    QCOMPARE(scalar(QStringLiteral("Select GETDATE()")).toString(), QStringLiteral("2024-02-29T12:00:00.005"));
    Clock::setFixed(local(2025, 1, 10, 8, 0, 0));
    // The clock has moved to 2025, yet the first reading is still returned. Running another SQL
    // statement is not enough to renew it; nextStatement() has to be called.
    QCOMPARE(scalar(QStringLiteral("Select GETDATE()")).toString(), QStringLiteral("2024-02-29T12:00:00.005"));
    statementClock.nextStatement();
    QCOMPARE(scalar(QStringLiteral("Select GETDATE()")).toString(), QStringLiteral("2025-01-10T08:00:00.000"));
    Clock::setFixed(QDateTime());
    // Installs the functions again without the statement clock, which is a local object and ends
    // with this test.
    SqliteExtensions::install(handle());
}

void TestTsqlBridge::castsAsDatetime_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected"); // a text, or null; invalid when the cast fails

    // An invalid QVariant marks a failing cast. It differs from the null QString of the "null"
    // row, which stands for a cast that succeeds and gives NULL.
    const QVariant fails;
    QTest::newRow("bare time") << "'10:15:30'" << QVariant("1900-01-01T10:15:30.000");
    QTest::newRow("bare time, single digits") << "'9:5:3'" << QVariant("1900-01-01T09:05:03.000");
    QTest::newRow("bare time, no seconds") << "'10:15'" << QVariant("1900-01-01T10:15:00.000");
    QTest::newRow("yyyyMMdd") << "'20241217'" << QVariant("2024-12-17T00:00:00.000");
    QTest::newRow("yyyyMMdd time, blanks around") << "' 20241217 10:15:30 '" << QVariant("2024-12-17T10:15:30.000");
    QTest::newRow("yyyy-MM-dd") << "'2024-12-17'" << QVariant("2024-12-17T00:00:00.000");
    QTest::newRow("yyyy-MM-dd time fraction") << "'2024-12-17 08:05:09.25'" << QVariant("2024-12-17T08:05:09.250");
    QTest::newRow("own form") << "'2024-12-17T08:05:09.123'" << QVariant("2024-12-17T08:05:09.123");
    QTest::newRow("empty") << "''" << QVariant("1900-01-01T00:00:00.000");
    QTest::newRow("built from parts") << "'10' + ':' + '15' + ':' + '30'" << QVariant("1900-01-01T10:15:30.000");
    // A number counts days from 1900-01-01: one whole day leads to January 2, and the half day to
    // 12:00.
    QTest::newRow("days since 1900") << "1.5" << QVariant("1900-01-02T12:00:00.000");
    QTest::newRow("null") << "NULL" << QVariant(QMetaType::fromType<QString>());
    // Month 13 and hour 24 have the right form but are out of range, so the cast must fail instead
    // of rolling over into the next year or day.
    QTest::newRow("no such day") << "'20241317'" << fails;
    QTest::newRow("no such hour") << "'24:00:00'" << fails;
    QTest::newRow("not a date") << "'abc'" << fails;
    // A blank or a T has to separate date and time, and a T must be followed by a time.
    QTest::newRow("date glued to time") << "'2024121710:15:30'" << fails;
    QTest::newRow("dangling T") << "'2024-12-17T'" << fails;
}

void TestTsqlBridge::castsAsDatetime()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QString error;
    const QVariant value = scalar("Select CAST(" + expression + " AS DATETIME)", &error);
    if (!expected.isValid()) {
        // A failing cast must be reported as an SQL error with this wording; a silent NULL would
        // leave `error` empty and fail here.
        QVERIFY2(error.contains(QStringLiteral("Conversion failed")), qPrintable(error + value.toString()));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Compared separately, because toString() gives an empty text for NULL and would hide the
    // difference.
    QCOMPARE(value.isNull(), expected.isNull());
    QCOMPARE(value.toString(), expected.toString());
}

void TestTsqlBridge::takesDateParts_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("hour of a text") << "DATEPART(hh, '2024-12-17 08:05:09')" << QVariant(8);
    // Parentheses, concatenation and a cast inside the argument build '2024-12-17 8:05:09', whose
    // minute is 5.
    QTest::newRow("minute of nested casts")
        << "DATEPART(mi, CAST(('2024-12-17' + ' ' + CAST(8 AS nvarchar) + ':05:09') AS DATETIME))" << QVariant(5);
    QTest::newRow("second through isnull") << "DATEPART(ss, isnull(NULL, (('10:15:30'))))" << QVariant(30);
    QTest::newRow("null") << "DATEPART(hh, NULL)" << QVariant();
}

void TestTsqlBridge::takesDateParts()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QString error;
    const QVariant value = scalar("Select " + expression, &error);
    // A failed statement also returns a null value, so without this check the "null" row would
    // pass on an error.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(value.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(value.toInt(), expected.toInt());
}

void TestTsqlBridge::textColumnsCompareAsSqlServer_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("matches");

    QTest::newRow("case and trailing blanks") << "abc"
                                              << "ABC  " << true;
    QTest::newRow("stored with trailing blanks") << "abc   "
                                                 << "Abc" << true;
    QTest::newRow("other letter") << "abc"
                                  << "abd" << false;
    QTest::newRow("leading blank counts") << "abc"
                                          << " abc" << false;
    // Only blanks are ignored at the end of a text, not other white space.
    QTest::newRow("trailing tab counts") << "abc"
                                         << "abc\t" << false;
    // SQLite's built-in NOCASE folds only ASCII letters, so this row needs the collation the
    // extensions install.
    QTest::newRow("non-ASCII letters") << QStringLiteral(u"ÄrgeR") << QStringLiteral(u"äRGER ") << true;
    QTest::newRow("accents count") << "abc" << QStringLiteral(u"äbc") << false;
}

void TestTsqlBridge::textColumnsCompareAsSqlServer()
{
    QFETCH(QString, stored);
    QFETCH(QString, probe);
    QFETCH(bool, matches);
    RUN(create, "CREATE TABLE [dbo].[Names]([ID] [int] NOT NULL, [Name] [nvarchar](50) NOT NULL) ON [PRIMARY]");
    QSqlQuery insert(m_db);
    // Plain SQLite text that needs no translation. Binding the value stores it exactly, trailing
    // blanks and tabs included.
    QVERIFY(insert.prepare("INSERT INTO Names VALUES (1, ?)"));
    insert.addBindValue(stored);
    QVERIFY(insert.exec());

    QSqlQuery q(m_db);
    // The placeholder has no collation of its own, so SQLite uses the one CREATE TABLE gave the
    // Name column.
    QVERIFY(q.prepare(TsqlBridge::toSqlite("Select count(*) From [dbo].[Names] Where [Name] = ?")));
    q.addBindValue(probe);
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toInt(), matches ? 1 : 0);
}

void TestTsqlBridge::textColumnsSortIgnoringCase()
{
    RUN(create, "CREATE TABLE Names([Name] nvarchar(max) NOT NULL)");
    RUN(fill, "INSERT Names VALUES (N'b'), (N'C'), (N'a'), (N'B ')");
    // 'b' and 'B ' compare equal, so their length (1 and 2) decides their order. A binary sort
    // would give "B ", "C", "a", "b" instead.
    RUN(q, "Select Name From Names Order By Name, length(Name)");
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QCOMPARE(names, QStringList({"a", "b", "B ", "C"}));
}

// ---- Reading values back ----------------------------------------------------

void TestTsqlBridge::readBack_data()
{
    QTest::addColumn<QByteArray>("declType"); // null: an expression
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<QVariant>("expected");

    const QByteArray none;
    const QVariant nullText(QMetaType::fromType<QString>());
    // The form a date takes after a datetime column's numeric affinity has turned its digits into
    // an integer.
    QTest::newRow("yyyyMMdd integer") << QByteArray("datetime") << QVariant(20241217LL)
                                      << QVariant(local(2024, 12, 17));
    QTest::newRow("yyyyMMdd text") << QByteArray("DateTime") << QVariant("20241217") << QVariant(local(2024, 12, 17));
    QTest::newRow("yyyyMMdd time, blanks around")
        << QByteArray("datetime") << QVariant(" 19000101 10:15:30 ") << QVariant(local(1900, 1, 1, 10, 15, 30));
    QTest::newRow("bare time") << QByteArray("datetime") << QVariant("10:15:30")
                               << QVariant(local(1900, 1, 1, 10, 15, 30));
    QTest::newRow("smalldatetime, no seconds")
        << QByteArray("smalldatetime") << QVariant("2024-12-17 08:05") << QVariant(local(2024, 12, 17, 8, 5));
    QTest::newRow("date") << QByteArray("date") << QVariant("2024-12-17") << QVariant(local(2024, 12, 17));
    // The declared type can arrive with a bracket and a length still in it, so the type name has
    // to be recognised without an exact match.
    QTest::newRow("bracketed datetime2 with length")
        << QByteArray("datetime2](7") << QVariant("2024-12-17T08:05:09.123")
        << QVariant(local(2024, 12, 17, 8, 5, 9, 123));
    QTest::newRow("Qt ISO, no fraction") << QByteArray("[datetime]") << QVariant("2024-12-17T08:05:09")
                                         << QVariant(local(2024, 12, 17, 8, 5, 9));
    // A NULL in a date column keeps its nullness but becomes a null QDateTime, so the caller still
    // sees the column's type.
    QTest::newRow("null") << QByteArray("datetime") << nullText << QVariant(QMetaType::fromType<QDateTime>());
    // In a date column a value that is no date, such as 0, month 13 or "soon", comes back
    // unchanged with its own type.
    QTest::newRow("integer zero") << QByteArray("datetime") << QVariant(0LL) << QVariant(0LL);
    QTest::newRow("integer, no such day") << QByteArray("datetime") << QVariant(20241317LL) << QVariant(20241317LL);
    QTest::newRow("unparseable text") << QByteArray("datetime") << QVariant("soon") << QVariant("soon");
    // The declared type decides: date-like text or digits in a column of another type are not
    // converted.
    QTest::newRow("text column") << QByteArray("nvarchar") << QVariant("2024-12-17T08:05:09.123")
                                 << QVariant("2024-12-17T08:05:09.123");
    QTest::newRow("int column") << QByteArray("int") << QVariant(20241217LL) << QVariant(20241217LL);
    // Without a declared type only the full form with T and milliseconds is converted, the one the
    // installed functions produce. Other date texts, impossible dates and integers stay as they
    // are.
    QTest::newRow("expression, own form")
        << none << QVariant("1900-01-01T10:15:30.000") << QVariant(local(1900, 1, 1, 10, 15, 30));
    QTest::newRow("expression, other date text")
        << none << QVariant("2024-12-17 08:05:09") << QVariant("2024-12-17 08:05:09");
    QTest::newRow("expression, own form of no day")
        << none << QVariant("2024-13-17T08:05:09.000") << QVariant("2024-13-17T08:05:09.000");
    QTest::newRow("expression, integer") << none << QVariant(20241217LL) << QVariant(20241217LL);
    QTest::newRow("expression, null") << none << nullText << nullText;
}

void TestTsqlBridge::readBack()
{
    QFETCH(QByteArray, declType);
    QFETCH(QVariant, raw);
    QFETCH(QVariant, expected);
    // A null QByteArray is passed on as a null pointer, the same thing SQLite reports for an
    // expression.
    const QVariant actual = SqliteExtensions::readBack(raw, declType.isNull() ? nullptr : declType.constData());
    // The type is checked on its own because QVariant can call values of different numeric types
    // equal.
    QCOMPARE(actual.typeId(), expected.typeId());
    QCOMPARE(actual.isNull(), expected.isNull());
    QCOMPARE(actual, expected);
    // QDateTime compares points in time, so an equal value in UTC would pass the comparison above;
    // the time spec is therefore checked as well.
    if (expected.typeId() == QMetaType::QDateTime && !expected.isNull())
        QCOMPARE(actual.toDateTime().timeSpec(), Qt::LocalTime);
}

QTEST_GUILESS_MAIN(TestTsqlBridge)
#include "test_tsqlbridge.moc"
