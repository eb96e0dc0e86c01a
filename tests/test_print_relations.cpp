// The excise print relations: the insert statement of each catalogue row and
// what it stores, the 16-bit limit of SrNo, the test for an existing
// relation, and the TaxDetail step on the sub-report lists.
#include "core/ProgramError.h"
#include "excise/PrintRelations.h"
#include "support/ExpectedStatements.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

const QString kDb = QStringLiteral("Ostrivel");

using Expected::kAppend;
using Expected::kFillEmpty;
using Expected::kLongList;
using Expected::kNextSrNo;
using Expected::kProbeEmpty;
using Expected::kProbeListed;
using Expected::kProbeNamed;
using Expected::kRemoveTaxDetailFromReturns;
using Expected::kShortList;

const QString kAllColumns = QStringLiteral(
    "Select SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, RefTypeID, Name, PrintingEnabled, IsRptPrint, "
    "AllowPrintPreview, EmailAttach, PrintCopies, PassBookPrint, MainRptName, SubRptNames, RptVoucherFormula, "
    "RptVoucherTypeFormula, RptCommentString, RptTitleString, RptAuthorString, RptBranchFormula "
    "From VoucherPrintRelation Where SrNo = %1");

// Rows of VoucherPrintRelation as (SrNo, TransactionID, SubRptNames) with
// the list as a T-SQL literal or NULL.
QString relations(const QList<QPair<int, QPair<int, QString>>>& rows)
{
    QString script;
    for (const auto& r : rows)
        script += QStringLiteral("INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, Name, "
                                 "SubRptNames) VALUES (%1, %2, 3, N'Host %1', %3)\nGO\n")
                      .arg(r.first)
                      .arg(r.second.first)
                      .arg(r.second.second);
    return script;
}

const QString kAppendUnlessNamed = QStringLiteral(
    "Update VoucherPrintRelation set SubRptNames=SubRptNames + ',' + 'TaxDetail' where TransactionID=4 and "
    "SubRptNames<>'' and ',' + replace(SubRptNames, ' ', '') + ',' not like '%,TaxDetail,%'");

// Host lists that do not name TaxDetail yet, one of each kind.
const QList<QPair<int, QPair<int, QString>>> kFreshLists{
    {1, {4, "N'PaymentDetails'"}}, {2, {4, "N''"}},  {3, {4, "NULL"}},
    {4, {5, "N'PaymentDetails'"}}, {5, {5, "NULL"}}, {6, {25, "N'PaymentDetails'"}},
    {7, {4, "N'Report4'"}},        {8, {5, "N''"}},  {9, {40, "N''"}}};
const QStringList kFreshListsAfter{
    "1|PaymentDetails,TaxDetail", "2|TaxDetail",         "3|<NULL>",    "4|TaxDetail", "5|TaxDetail",
    "6|PaymentDetails",           "7|Report4,TaxDetail", "8|TaxDetail", "9|"};

} // namespace

class TestPrintRelations : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSession> test;

    // The session on a fresh database built from `scripts`.
    RecordingConnection& connectTo(const QStringList& scripts)
    {
        test->host().createDatabase(kDb, scripts);
        return test->connectRecorded(kDb);
    }

    QStringList lists(RecordingConnection& db)
    {
        return rowsOf(db.inner(), QStringLiteral("Select SrNo, SubRptNames From VoucherPrintRelation Order By SrNo"));
    }

private slots:
    void init() { test = std::make_unique<TestSession>(); }
    void cleanup() { test.reset(); }

    void addPrintRelation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hostRows");
        QTest::addColumn<int>("voucherTypeId");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("stored");

        // The short list leaves EmailAttach, PrintCopies, PassBookPrint to the table's defaults.
        QTest::newRow("gold sale, empty table")
            << "Gold Sale Excise" << false << 1
            << " INSERT INTO [dbo].[VoucherPrintRelation] (" + kShortList
                   + ") VALUES(4, 2, 1, 0, 1,N'Gold Sale Excise', 1, 1, 1, N'Sale.rpt', N'PaymentDetails', "
                     "N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'')"
            << "1|4|2|1|0|Gold Sale Excise|1|1|1|0|1|0|Sale.rpt|PaymentDetails|{SalesMaster.VoucherNo}=|"
               "{SalesMaster.VoucherTypeID}=||||";
        QTest::newRow("gold sale")
            << "Gold Sale Excise" << true << 57
            << " INSERT INTO [dbo].[VoucherPrintRelation] (" + kShortList
                   + ") VALUES(4, 2, 57, 0, 13,N'Gold Sale Excise', 1, 1, 1, N'Sale.rpt', N'PaymentDetails', "
                     "N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'')"
            << "13|4|2|57|0|Gold Sale Excise|1|1|1|0|1|0|Sale.rpt|PaymentDetails|{SalesMaster.VoucherNo}=|"
               "{SalesMaster.VoucherTypeID}=||||";
        QTest::newRow("sale cancellation")
            << "SaleCancellation Excise" << true << 57
            << "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                   + ") VALUES (25, 2,57, 0,13, N'SaleCancellation Excise', 1, 1, 1, N'SaleCancellation.rpt', "
                     "N'PaymentDetails', N'{SalesCancellationMaster.VoucherNo}=', "
                     "N'{SalesCancellationMaster.VoucherTypeID}=', N'', N'', N'', N'', 0, 1, 0)"
            << "13|25|2|57|0|SaleCancellation Excise|1|1|1|0|1|0|SaleCancellation.rpt|PaymentDetails|"
               "{SalesCancellationMaster.VoucherNo}=|{SalesCancellationMaster.VoucherTypeID}=||||";
        QTest::newRow("gold sale return")
            << "Gold Sales Return Excise" << true << 59
            << "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                   + ") VALUES (5, 2,59, 0,13, N'Gold Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', N'', "
                     "N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', N'', "
                     "0, 1, 0)"
            << "13|5|2|59|0|Gold Sales Return Excise|1|1|1|0|1|0|SalesReturn.Rpt||{SalesReturnMaster.VoucherNo}=|"
               "{SalesReturnMaster.VoucherTypeId}=||||";
        QTest::newRow("diamond sale")
            << "Diamond Sale Excise" << true << 57
            << " INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                   + ") VALUES (4, 4,57, 0,13, N'Diamond Sale Excise', 1, 1, 1, N'SaleD.rpt', N'Report4', "
                     "N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'', 0, 2, 0)"
            << "13|4|4|57|0|Diamond Sale Excise|1|1|1|0|2|0|SaleD.rpt|Report4|{SalesMaster.VoucherNo}=|"
               "{SalesMaster.VoucherTypeID}=||||";
        QTest::newRow("diamond sale return")
            << "Diamond Sales Return Excise" << true << 59
            << "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                   + ") VALUES (5, 4,59, 0, 13, N'Diamond Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', N'', "
                     "N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', N'', "
                     "0, 1, 0)"
            << "13|5|4|59|0|Diamond Sales Return Excise|1|1|1|0|1|0|SalesReturn.Rpt||{SalesReturnMaster.VoucherNo}=|"
               "{SalesReturnMaster.VoucherTypeId}=||||";
    }
    void addPrintRelation()
    {
        QFETCH(QString, name);
        QFETCH(bool, hostRows);
        QFETCH(int, voucherTypeId);
        QFETCH(QString, insert);
        QFETCH(QString, stored);
        // The host's rows, the highest SrNo 12 (numbered across all codes).
        RecordingConnection& db =
            connectTo(hostRows ? QStringList{relations({{3, {4, "N'A'"}}, {12, {40, "NULL"}}})} : QStringList{});

        AddPrintRelation(currentConnection(), excisePrintRelationNamed(name), qint16(voucherTypeId));

        QCOMPARE(db.statements(), (QStringList{kNextSrNo, insert}));
        QCOMPARE(rowsOf(db.inner(), kAllColumns.arg(hostRows ? 13 : 1)), QStringList{stored});
    }

    void nextSrNoOverflows()
    {
        RecordingConnection& db = connectTo({relations({{32767, {4, "N'A'"}}})});
        try {
            AddPrintRelation(currentConnection(), excisePrintRelationNamed(QStringLiteral("Gold Sale Excise")), 1);
            QFAIL("no overflow");
        } catch (const ProgramError& e) {
            QCOMPARE(e.number(), 6L);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
        QCOMPARE(db.statements(), QStringList{kNextSrNo});
        QCOMPARE(rowsOf(db.inner(), QStringLiteral("Select count(*) From VoucherPrintRelation")), QStringList{"1"});
    }

    // A relation counts when code, group and voucher type all match.
    void existingRelation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("voucherTypeId");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("has");
        QTest::newRow("all match") << "Gold Sale Excise" << 57
                                   << "Select count(*) From VoucherPrintRelation Where "
                                      "TransactionID=4 and PrimaryGroupID=2 and VoucherTypeID=57"
                                   << true;
        QTest::newRow("other voucher type") << "Gold Sale Excise" << 58
                                            << "Select count(*) From VoucherPrintRelation Where "
                                               "TransactionID=4 and PrimaryGroupID=2 and VoucherTypeID=58"
                                            << false;
        QTest::newRow("other group") << "Diamond Sale Excise" << 57
                                     << "Select count(*) From VoucherPrintRelation Where "
                                        "TransactionID=4 and PrimaryGroupID=4 and VoucherTypeID=57"
                                     << false;
        QTest::newRow("other code")
            << "SaleCancellation Excise" << 57
            << "Select count(*) From VoucherPrintRelation Where TransactionID=25 and PrimaryGroupID=2 and "
               "VoucherTypeID=57"
            << false;
    }
    void existingRelation()
    {
        QFETCH(QString, name);
        QFETCH(int, voucherTypeId);
        QFETCH(QString, query);
        QFETCH(bool, has);
        RecordingConnection& db = connectTo({QStringLiteral(
            "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name) "
            "VALUES (1, 4, 2, 57, N'Host sale')\nGO\n")});
        QCOMPARE(::hasPrintRelation(currentConnection(), excisePrintRelationNamed(name), qint16(voucherTypeId)), has);
        QCOMPARE(db.statements(), QStringList{query});
    }

    void appendTaxDetailReport_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("lists without TaxDetail")
            << relations(kFreshLists)
            << QStringList{kRemoveTaxDetailFromReturns, kProbeListed, kProbeNamed, kAppend, kProbeEmpty, kFillEmpty}
            << kFreshListsAfter;
        // The first probe finds no row: its 0 is not the empty text, so the
        // append runs (and changes nothing); no empty sale list, no fill.
        QTest::newRow("no sale list") << relations({{1, {5, "N'PaymentDetails'"}}, {2, {4, "NULL"}}})
                                      << QStringList{kRemoveTaxDetailFromReturns, kProbeListed, kProbeNamed, kAppend,
                                                     kProbeEmpty}
                                      << QStringList{"1|TaxDetail", "2|<NULL>"};
        // Lists that name TaxDetail (as a whole entry) keep their list.
        QTest::newRow("some lists name TaxDetail")
            << relations({{1, {4, "N'PaymentDetails,TaxDetail'"}},
                          {2, {4, "N'Report4'"}},
                          {3, {4, "N'TaxDetail'"}},
                          {4, {4, "N'TaxDetail,Report4'"}},
                          {5, {4, "N'TaxDetails'"}},
                          {6, {4, "N''"}},
                          {7, {5, "N'TaxDetail'"}}})
            << QStringList{kRemoveTaxDetailFromReturns, kProbeListed, kProbeNamed,
                           kAppendUnlessNamed,          kProbeEmpty,  kFillEmpty}
            << QStringList{"1|PaymentDetails,TaxDetail", "2|Report4,TaxDetail", "3|TaxDetail", "4|TaxDetail,Report4",
                           "5|TaxDetails,TaxDetail",     "6|TaxDetail",         "7|TaxDetail"};
    }
    void appendTaxDetailReport()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QFETCH(QStringList, after);
        RecordingConnection& db = connectTo({script});

        AppendTaxDetailReport(currentConnection());

        QCOMPARE(db.statements(), statements);
        QCOMPARE(lists(db), after);
    }

    // Whether a sale list names TaxDetail, with blanks around its entries:
    // each list alone in the table, after one run and after a second one.
    void blanksAroundEntries_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("after");
        QTest::newRow("NULL") << "NULL"
                              << "<NULL>";
        QTest::newRow("empty") << "N''"
                               << "TaxDetail";
        QTest::newRow("TaxDetail alone") << "N'TaxDetail'"
                                         << "TaxDetail";
        QTest::newRow("after a comma and a blank") << "N'A, TaxDetail'"
                                                   << "A, TaxDetail";
        QTest::newRow("blank before the next comma") << "N'A,TaxDetail ,B'"
                                                     << "A,TaxDetail ,B";
        QTest::newRow("inside another name") << "N'XTaxDetailY'"
                                             << "XTaxDetailY,TaxDetail";
    }
    void blanksAroundEntries()
    {
        QFETCH(QString, list);
        QFETCH(QString, after);
        RecordingConnection& db = connectTo({relations({{1, {4, list}}})});
        AppendTaxDetailReport(currentConnection());
        QCOMPARE(lists(db), QStringList{"1|" + after});
        AppendTaxDetailReport(currentConnection());
        QCOMPARE(lists(db), QStringList{"1|" + after});
    }

    // A later Save runs the step again: every list stays as the first run left it.
    void repeatedAppendKeepsTheLists()
    {
        RecordingConnection& db = connectTo({relations(kFreshLists)});
        AppendTaxDetailReport(currentConnection());
        AppendTaxDetailReport(currentConnection());
        QCOMPARE(lists(db), kFreshListsAfter);
    }
};

QTEST_GUILESS_MAIN(TestPrintRelations)
#include "test_print_relations.moc"
