// The excise voucher types: the insert statement of each catalogue row and
// what it stores, a name that exists already, reading an identifier back by
// name, and the 16-bit limit of a new identifier.
#include "core/ProgramError.h"
#include "excise/VoucherTypes.h"
#include "support/ExpectedStatements.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

// The same name has to be used to create the database, connect to it and dump it.
const QString kDb = QStringLiteral("Ostrivel");

using Expected::kListA;
using Expected::kListB;
using Expected::kListC;
using Expected::kNextId;

// Two voucher types of the host, the highest identifier 56.
const QString kHostTypes = QStringLiteral(
    "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (3, N'Retail Sale', 4)\nGO\n"
    "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (56, N'Approval Out', 7)\nGO\n");

// The order of these 17 columns is the order of the fields in the `stored` texts below, so the two
// must change together. %1 takes the identifier of the row to read.
const QString kAllColumns = QStringLiteral(
    "Select VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, Prefix, Suffix, Width, "
    "StartingNumber, ReferenceID, RefVoucherTypeID, Enabled, TypeID, CSTApplicable, ExciseApplicable, RegionalName "
    "From VoucherTypeMaster Where VoucherTypeID = %1");

} // namespace

// Each test builds a database from scripts, calls the voucher type functions through
// currentConnection() and then checks two things: the exact statements the recording connection
// saw, and the rows left in the table.
class TestVoucherTypes : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    // The session on a fresh database built from `scripts`.
    RecordingConnection& connectTo(const QStringList& scripts)
    {
        // The database has to exist before the session can connect to it. With no scripts the
        // table is there but holds no voucher types.
        test->host().createDatabase(kDb, scripts);
        return test->connectRecorded(kDb);
    }

private slots:
    // A new session for every test and every data row, so the host's databases and the recorded
    // statements start afresh.
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    void catalogueHoldsTheTenRowsInSequenceOrder()
    {
        QStringList names;
        for (const ExciseVoucherType& row : exciseVoucherTypes())
            names << row.Name;
        // Comparing whole lists checks the order and the number of rows as well, so a row added,
        // removed or moved makes this fail.
        QCOMPARE(names, (QStringList{"Gold Sale-EXCISE", "Gold Sale-EXCISE Cancel", "Gold SaleReturn-EXCISE",
                                     "Gold SaleReturn-EXCISE Cancel", "SRReallocationGold-EXCISE",
                                     "Diamond Sale-EXCISE", "Diamond Sale-EXCISE Cancel", "Diamond SaleReturn-EXCISE",
                                     "Diamond SaleReturn-EXCISE Cancel", "SRReallocationDIAMOND-EXCISE"}));
    }

    // Each row's statements and the row it stores. The reference 9 is passed
    // to every row: the rows that refer to themselves must ignore it.
    void ensureVoucherType_data()
    {
        QTest::addColumn<QString>("name");
        // Chooses between an empty table, where the new identifier is 1, and the two host types,
        // where it is 56 + 1 = 57.
        QTest::addColumn<bool>("hostTypes");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("stored");

        // The first sale refers to itself, so its own new identifier 1 appears both as
        // VoucherTypeID and as RefVoucherTypeID, the twelfth field.
        QTest::newRow("1 gold sale, empty table")
            << "Gold Sale-EXCISE" << false
            << kListA + "  VALUES(1, 'Gold Sale-EXCISE', 4, 'GS-E', '2', 'annual', '-', '-', 6, 1,0, 1, 1,0,0,1)"
            << "1|Gold Sale-EXCISE|4|GS-E|2|annual|-|-|6|1|0|1|1|0|0|1|<NULL>";
        QTest::newRow("1 gold sale")
            << "Gold Sale-EXCISE" << true
            << kListA + "  VALUES(57, 'Gold Sale-EXCISE', 4, 'GS-E', '2', 'annual', '-', '-', 6, 1,0, 57, 1,0,0,1)"
            << "57|Gold Sale-EXCISE|4|GS-E|2|annual|-|-|6|1|0|57|1|0|0|1|<NULL>";
        // A cancel row takes the reference passed in, hence the 9 in the twelfth field where the
        // sale has 57. The leading blank is part of the expected statement, since the text is
        // compared exactly.
        QTest::newRow("2 gold sale cancel")
            << "Gold Sale-EXCISE Cancel" << true
            << " " + kListA
                   + "  VALUES(57, 'Gold Sale-EXCISE Cancel', 25, 'GSEC', '2', 'annual', '-', '-', 6, 1, 0,9, 1,0,0,1)"
            << "57|Gold Sale-EXCISE Cancel|25|GSEC|2|annual|-|-|6|1|0|9|1|0|0|1|<NULL>";
        // This column list also fills RegionalName with the '' after the Enabled value, so the
        // stored text ends in an empty field and not in <NULL>.
        QTest::newRow("3 gold sale return")
            << "Gold SaleReturn-EXCISE" << true
            << " " + kListB
                   + "  VALUES(57, 'Gold SaleReturn-EXCISE', 5, 'GSEXC', '2', 'annual', '-', '-', 6, 1, 0,57, 1, '', "
                     "0,0,1) "
            << "57|Gold SaleReturn-EXCISE|5|GSEXC|2|annual|-|-|6|1|0|57|1|0|0|1|";
        QTest::newRow("4 gold sale return cancel")
            << "Gold SaleReturn-EXCISE Cancel" << true
            << kListB
                   + "  VALUES(57, 'Gold SaleReturn-EXCISE Cancel', 38, 'GSREXCCAN', '2', 'annual', '-', '-', 6, 1, "
                     "0, 9, 1, '', 0,0,1)"
            << "57|Gold SaleReturn-EXCISE Cancel|38|GSREXCCAN|2|annual|-|-|6|1|0|9|1|0|0|1|";
        // The shortest list: after the reference come only Enabled and ExciseApplicable. TypeID
        // and CSTApplicable are not inserted, and the zeros stored for them come from the table's
        // defaults.
        QTest::newRow("5 gold reallocation")
            << "SRReallocationGold-EXCISE" << true
            << " " + kListC
                   + " VALUES (57, 'SRReallocationGold-EXCISE', 40, 'SRRGEX', '2', 'annual', '-', '-', 6, 1, 0, 57, "
                     "1,1)"
            << "57|SRReallocationGold-EXCISE|40|SRRGEX|2|annual|-|-|6|1|0|57|1|0|0|1|<NULL>";
        // The diamond rows repeat the gold pattern with group '4' in place of '2' and their own
        // short names; rows 6, 8 and 10 refer to themselves, while 7 and 9 take the 9.
        QTest::newRow("6 diamond sale")
            << "Diamond Sale-EXCISE" << true
            << " " + kListA
                   + " VALUES(57, 'Diamond Sale-EXCISE', 4, 'DS-E', '4', 'annual', '-', '-', 6, 1,0, 57, 1,0,0,1)"
            << "57|Diamond Sale-EXCISE|4|DS-E|4|annual|-|-|6|1|0|57|1|0|0|1|<NULL>";
        QTest::newRow("7 diamond sale cancel")
            << "Diamond Sale-EXCISE Cancel" << true
            << " " + kListA
                   + " VALUES(57, 'Diamond Sale-EXCISE Cancel', 25, 'DSEC', '4', 'annual', '-', '-', 6, 1, 0, 9, "
                     "1,0,0,1)"
            << "57|Diamond Sale-EXCISE Cancel|25|DSEC|4|annual|-|-|6|1|0|9|1|0|0|1|<NULL>";
        QTest::newRow("8 diamond sale return")
            << "Diamond SaleReturn-EXCISE" << true
            << " " + kListB
                   + "  VALUES(57, 'Diamond SaleReturn-EXCISE', 5, 'DSREXC', '4', 'annual', '-', '-', 6, 1, 0,57, 1, "
                     "'', 0,0,1)"
            << "57|Diamond SaleReturn-EXCISE|5|DSREXC|4|annual|-|-|6|1|0|57|1|0|0|1|";
        QTest::newRow("9 diamond sale return cancel")
            << "Diamond SaleReturn-EXCISE Cancel" << true
            << " " + kListB
                   + " VALUES(57, 'Diamond SaleReturn-EXCISE Cancel', 38, 'DSREXCCAN', '4', 'annual', '-', '-', 6, 1, "
                     "0, 9, 1, '', 0,0,1)"
            << "57|Diamond SaleReturn-EXCISE Cancel|38|DSREXCCAN|4|annual|-|-|6|1|0|9|1|0|0|1|";
        QTest::newRow("10 diamond reallocation")
            << "SRReallocationDIAMOND-EXCISE" << true
            << " " + kListC
                   + "  VALUES (57, 'SRReallocationDIAMOND-EXCISE', 40, 'SRRDEX', '4', 'annual', '-', '-', 6, 1, 0, "
                     "57, 1,1) "
            << "57|SRReallocationDIAMOND-EXCISE|40|SRRDEX|4|annual|-|-|6|1|0|57|1|0|0|1|<NULL>";
    }
    void ensureVoucherType()
    {
        QFETCH(QString, name);
        QFETCH(bool, hostTypes);
        QFETCH(QString, insert);
        QFETCH(QString, stored);
        RecordingConnection& db = connectTo(hostTypes ? QStringList{kHostTypes} : QStringList{});
        const qint16 expectedId = hostTypes ? 57 : 1;

        // The reference is passed for self-referring rows too, so a 9 in their stored row would
        // show that it was not ignored.
        const std::optional<qint16> id = EnsureVoucherType(currentConnection(), exciseVoucherTypeNamed(name), 9);

        QCOMPARE(id, std::optional<qint16>(expectedId));
        // Exactly three statements in this order: the check for the name, the query for the next
        // identifier, and the insert that uses it.
        QCOMPARE(db.statements(),
                 (QStringList{"Select count(*) From VoucherTypeMaster Where Name = '" + name + "'", kNextId, insert}));
        // Reads the row back by its identifier, which shows how the table really took the values,
        // including the columns the insert left out.
        QCOMPARE(rowsOf(db.inner(), kAllColumns.arg(expectedId)), QStringList{stored});
    }

    // A voucher type of that name, whatever its code, group and flags, is left
    // as it is and gives no identifier.
    void existingNameIsLeftAlone()
    {
        // Only the name agrees with the catalogue row; the code 7, the group 3 and the cleared
        // flags all differ from what an insert would store.
        RecordingConnection& db = connectTo({QStringLiteral(
            "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Enabled, "
            "ExciseApplicable) VALUES (9, N'Gold Sale-EXCISE', 7, N'X', N'3', 0, 0)\nGO\n")});
        const QStringList before = test->host().dump(kDb);

        // The empty result tells the caller that nothing was created; the existing identifier 9 is
        // not returned.
        QCOMPARE(EnsureVoucherType(currentConnection(), exciseVoucherTypeNamed(QStringLiteral("Gold Sale-EXCISE"))),
                 std::optional<qint16>());
        // The function stops after the name check: no identifier is looked up and no insert is
        // tried.
        QCOMPARE(db.statements(),
                 QStringList{"Select count(*) From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'"});
        // Comparing dumps of the whole database also catches an update of the existing row, which
        // a row count would miss.
        QCOMPARE(test->host().dump(kDb), before);
    }

    void findVoucherTypeID_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("exists") << "Gold Sale-EXCISE" << 9;
        // A missing name gives 0 and no error, unlike EnsureVoucherType(), which reports its
        // result through an optional.
        QTest::newRow("missing") << "Diamond Sale-EXCISE" << 0;
    }
    void findVoucherTypeID()
    {
        QFETCH(QString, name);
        QFETCH(int, id);
        // The wanted row has identifier 9, between 3 and 56, so neither the first nor the highest
        // identifier would pass by chance.
        RecordingConnection& db = connectTo({kHostTypes
                                             + QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, "
                                                              "TransactionID) VALUES (9, N'Gold Sale-EXCISE', 4)\n"
                                                              "GO\n")});
        QCOMPARE(FindVoucherTypeID(currentConnection(), name), qint16(id));
        QCOMPARE(db.statements(),
                 QStringList{"Select VoucherTypeID From VoucherTypeMaster Where Name = '" + name + "'"});
    }

    // Highest identifier 32767: the next one does not fit 16 bits, and
    // nothing is inserted.
    void nextIdentifierOverflows()
    {
        // 32767 is the largest qint16, so the next identifier would be 32768.
        RecordingConnection& db = connectTo({QStringLiteral(
            "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID) VALUES (32767, N'Last', 4)\nGO\n")});
        try {
            EnsureVoucherType(currentConnection(), exciseVoucherTypeNamed(QStringLiteral("Gold Sale-EXCISE")));
            // Reached only if no exception was thrown; it makes the test fail instead of passing
            // without having checked the error.
            QFAIL("no overflow");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), 6L);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
        // The next identifier is still queried, and the error comes before any insert is sent.
        QCOMPARE(db.statements(),
                 (QStringList{"Select count(*) From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'", kNextId}));
        // The count is still 1, so only the row from the script is in the table.
        QCOMPARE(rowsOf(db.inner(), QStringLiteral("Select count(*) From VoucherTypeMaster")), QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(TestVoucherTypes)
#include "test_voucher_types.moc"
