#pragma once
// The Saves that both backends are tested with, written out once: the host
// they run on, the statements of a first gold run, and what the database
// holds after one or more Saves (test_apply_excise on the embedded backend,
// test_server_save on the T-SQL engine over ODBC).
#include "core/Connection.h"
#include "support/ExpectedStatements.h"
#include "support/HostFixture.h"

#include <QtTest>

namespace SaveCases {

using namespace Expected;

inline const QString kTrackTable = kCreateTrackTable + QStringLiteral("\nGO\n");

// Options, the primary groups under the root, their options and two metals.
inline const QString kHost = QStringLiteral(
    "INSERT INTO Options (BillDate, HomeBranchID, ExeVersion, Exciseapplicable) VALUES ('20241217', 1, 1534, 0)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (1, N'Primary', 0, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (2, N'Gold', 1, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (3, N'Silver', 1, 1)\nGO\n"
    "INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (4, N'Diamond', 1, 1)\nGO\n"
    "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) VALUES (2, 0)\nGO\n"
    "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) VALUES (3, 0)\nGO\n"
    "INSERT INTO PrimaryGroupOptions (PrimaryGroupID, ExciseTreatment) VALUES (4, 0)\nGO\n"
    "INSERT INTO MetalMaster (MetalID, Name, ExciseEnabled) VALUES (1, N'Gold', 0)\nGO\n"
    "INSERT INTO MetalMaster (MetalID, Name, ExciseEnabled) VALUES (2, N'Silver', 0)\nGO\n");

// The host's own silver sale and sale-return print relations.
inline const QString kSilverRelations = QStringLiteral(
    "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name, SubRptNames) "
    "VALUES (1, 4, 3, 0, N'Silver Sale', N'PaymentDetails')\nGO\n"
    "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name, SubRptNames) "
    "VALUES (2, 5, 3, 0, N'Silver Return', N'PaymentDetails')\nGO\n");

inline const QString kLookup = QStringLiteral("Select GroupID From Groupmaster Where Name = ?");

inline const QStringList kFlags{"Update Options set Exciseapplicable=1", kLookup};
inline const QStringList kTaxDetail{kRemoveTaxDetailFromReturns, kProbeListed, kProbeNamed, kAppend, kProbeEmpty};

// The statements of a first gold Save of "Gold" on kHost with the track
// table, in order (the group's lookup on its own, then the transaction's);
// the server's time of day (HH:mm:ss) is in the track row.
inline QStringList goldFirstRun(const QString& timeOfDay)
{
    return QStringList{kLookup} + kFlags
        + QStringList{
            "Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=2",
            "Update MetalMaster set ExciseEnabled=1",
            kLookup,
            "Select count(*) From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'",
            kNextId,
            kListA + "  VALUES(1, 'Gold Sale-EXCISE', 4, 'GS-E', '2', 'annual', '-', '-', 6, 1,0, 1, 1,0,0,1)",
                kNextSrNo,
            " INSERT INTO [dbo].[VoucherPrintRelation] (" + kShortList
                + ") VALUES(4, 2, 1, 0, 1,N'Gold Sale Excise', 1, 1, 1, N'Sale.rpt', N'PaymentDetails', "
                  "N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'')",
            "Select VoucherTypeID From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'",
            "Select count(*) From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE Cancel'",
            kNextId,
            " " + kListA
                + "  VALUES(2, 'Gold Sale-EXCISE Cancel', 25, 'GSEC', '2', 'annual', '-', '-', 6, 1, 0,1, 1,0,0,1)",
                kNextSrNo,
            "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                + ") VALUES (25, 2,1, 0,2, N'SaleCancellation Excise', 1, 1, 1, N'SaleCancellation.rpt', "
                  "N'PaymentDetails', N'{SalesCancellationMaster.VoucherNo}=', "
                  "N'{SalesCancellationMaster.VoucherTypeID}=', "
                  "N'', N'', N'', N'', 0, 1, 0)",
            "Select count(*) From VoucherTypeMaster Where Name = 'Gold SaleReturn-EXCISE'",
            kNextId,
            " " + kListB
                + "  VALUES(3, 'Gold SaleReturn-EXCISE', 5, 'GSEXC', "
                  "'2', 'annual', '-', '-', 6, 1, 0,3, 1, '', 0,0,1) ",
                kNextSrNo,
            "INSERT [dbo].[VoucherPrintRelation] (" + kLongList
                + ") VALUES (5, 2,3, 0,3, N'Gold Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', N'', "
                  "N'{SalesReturnMaster.VoucherNo}=', "
                  "N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', N'', 0, 1, 0)",
            "Select VoucherTypeID From VoucherTypeMaster Where Name = 'Gold SaleReturn-EXCISE'",
            "Select count(*) From VoucherTypeMaster Where Name = 'Gold SaleReturn-EXCISE Cancel'",
            kNextId,
            kListB
                + "  VALUES(4, 'Gold SaleReturn-EXCISE Cancel', 38, "
                  "'GSREXCCAN', '2', 'annual', '-', '-', 6, 1, 0, 3, 1, "
                  "'', 0,0,1)",
            "Select count(*) From VoucherTypeMaster Where Name = 'SRReallocationGold-EXCISE'",
            kNextId,
            " " + kListC
                + " VALUES (5, 'SRReallocationGold-EXCISE', 40, 'SRRGEX', '2', 'annual', '-', '-', 6, 1, 0, 5, 1,1)",
            kTrackTableExists,
            kLookup,
            kServerTime,
            "insert into ExciseApplicableTrack values(2,1,7,'20241217 ',' 19000101 " + timeOfDay + " ')",
        }
        + kTaxDetail;
}

// The cases of one or more Saves on kHost with the track table and
// kSilverRelations, and what the database holds afterwards (QTest data).
inline void addStateAfterSavesData()
{
    // The rows expected, each as its values joined by '|':
    //   voucherTypes    VoucherTypeID|Name|TransactionID|RefVoucherTypeID
    //   printRelations  SrNo|TransactionID|PrimaryGroupID|VoucherTypeID|Name|SubRptNames|PrintCopies
    //   treatment       PrimaryGroupID|ExciseTreatment
    //   trackRows       PrimaryGroupID|BranchID|UserID|Date
    QTest::addColumn<QString>("extraScript");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("voucherTypes");
    QTest::addColumn<QStringList>("printRelations");
    QTest::addColumn<QStringList>("treatment");
    QTest::addColumn<QStringList>("trackRows");
    // A track row of the group, with the bill date.
    const auto track = [](int group) { return QStringLiteral("%1|1|7|2024-12-17T00:00:00").arg(group); };

    const QStringList goldTypes{"1|Gold Sale-EXCISE|4|1", "2|Gold Sale-EXCISE Cancel|25|1",
                                "3|Gold SaleReturn-EXCISE|5|3", "4|Gold SaleReturn-EXCISE Cancel|38|3",
                                "5|SRReallocationGold-EXCISE|40|5"};
    const QStringList silverAfter{"1|4|3|0|Silver Sale|PaymentDetails,TaxDetail|1",
                                  "2|5|3|0|Silver Return|TaxDetail|1"};
    const QStringList goldRelations{"3|4|2|1|Gold Sale Excise|PaymentDetails,TaxDetail|1",
                                    "4|25|2|1|SaleCancellation Excise|PaymentDetails|1",
                                    "5|5|2|3|Gold Sales Return Excise|TaxDetail|1"};

    QTest::newRow("gold") << QString() << QStringList{"Gold"} << goldTypes << silverAfter + goldRelations
                          << QStringList{"2|1", "3|0", "4|0"} << QStringList{track(2)};
    QTest::newRow("diamond") << QString() << QStringList{"Diamond"}
                             << QStringList{"1|Diamond Sale-EXCISE|4|1", "2|Diamond Sale-EXCISE Cancel|25|1",
                                            "3|Diamond SaleReturn-EXCISE|5|3",
                                            "4|Diamond SaleReturn-EXCISE Cancel|38|3",
                                            "5|SRReallocationDIAMOND-EXCISE|40|5"}
                             << silverAfter
                                    + QStringList{"3|4|4|1|Diamond Sale Excise|Report4,TaxDetail|2",
                                                  "4|5|4|3|Diamond Sales Return Excise|TaxDetail|1"}
                             << QStringList{"2|0", "3|0", "4|1"} << QStringList{track(4)};
    // The second run's TaxDetail step leaves the lists that name it alone.
    QTest::newRow("gold then diamond") << QString() << QStringList{"Gold", "Diamond"}
                                       << goldTypes
                                              + QStringList{"6|Diamond Sale-EXCISE|4|6",
                                                            "7|Diamond Sale-EXCISE Cancel|25|6",
                                                            "8|Diamond SaleReturn-EXCISE|5|8",
                                                            "9|Diamond SaleReturn-EXCISE Cancel|38|8",
                                                            "10|SRReallocationDIAMOND-EXCISE|40|10"}
                                       << silverAfter + goldRelations
                                              + QStringList{"6|4|4|6|Diamond Sale Excise|Report4,TaxDetail|2",
                                                            "7|5|4|8|Diamond Sales Return Excise|TaxDetail|1"}
                                       << QStringList{"2|1", "3|0", "4|1"} << QStringList{track(2), track(4)};
    // Nothing duplicated, no list extended twice; one track row per Save.
    QTest::newRow("gold twice") << QString() << QStringList{"Gold", "Gold"} << goldTypes << silverAfter + goldRelations
                                << QStringList{"2|1", "3|0", "4|0"} << QStringList{track(2), track(2)};
    // A sale type made earlier, without its print relations: it keeps its
    // identifier and gets them, and the cancellation type refers to it.
    QTest::newRow("gold sale type exists without relations")
        << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, RefVoucherTypeID) "
                          "VALUES (20, N'Gold Sale-EXCISE', 4, 20)\nGO\n")
        << QStringList{"Gold"}
        << QStringList{"20|Gold Sale-EXCISE|4|20", "21|Gold Sale-EXCISE Cancel|25|20", "22|Gold SaleReturn-EXCISE|5|22",
                       "23|Gold SaleReturn-EXCISE Cancel|38|22", "24|SRReallocationGold-EXCISE|40|24"}
        << silverAfter
               + QStringList{"3|4|2|20|Gold Sale Excise|PaymentDetails,TaxDetail|1",
                             "4|25|2|20|SaleCancellation Excise|PaymentDetails|1",
                             "5|5|2|22|Gold Sales Return Excise|TaxDetail|1"}
        << QStringList{"2|1", "3|0", "4|0"} << QStringList{track(2)};
    // The highest identifier 6 and a leftover gold sale relation that
    // names 7, the identifier the new sale type gets: the types created
    // now get their relations all the same.
    QTest::newRow("leftover relation names the new identifier")
        << QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, RefVoucherTypeID) "
                          "VALUES (6, N'Retail Sale', 4, 6)\nGO\n"
                          "INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, "
                          "Name, SubRptNames) VALUES (3, 4, 2, 7, N'Leftover', NULL)\nGO\n")
        << QStringList{"Gold"}
        << QStringList{"6|Retail Sale|4|6",
                       "7|Gold Sale-EXCISE|4|7",
                       "8|Gold Sale-EXCISE Cancel|25|7",
                       "9|Gold SaleReturn-EXCISE|5|9",
                       "10|Gold SaleReturn-EXCISE Cancel|38|9",
                       "11|SRReallocationGold-EXCISE|40|11"}
        << silverAfter
               + QStringList{"3|4|2|7|Leftover|<NULL>|1", "4|4|2|7|Gold Sale Excise|PaymentDetails,TaxDetail|1",
                             "5|25|2|7|SaleCancellation Excise|PaymentDetails|1",
                             "6|5|2|9|Gold Sales Return Excise|TaxDetail|1"}
        << QStringList{"2|1", "3|0", "4|0"} << QStringList{track(2)};
    // Flags, track row and TaxDetail only.
    QTest::newRow("another group") << QString() << QStringList{" Silver"} << QStringList{} << silverAfter
                                   << QStringList{"2|0", "3|1", "4|0"} << QStringList{track(3)};
}

// Compares the database that `db` reads with the current case of
// addStateAfterSavesData (read over a connection of its own, so only what
// was committed counts). Returns the track rows' Time values, the server's
// time of day, in the order of the rows for the caller to judge.
inline QStringList compareStateAfterSaves(Connection& db)
{
    QFETCH(QStringList, voucherTypes);
    QFETCH(QStringList, printRelations);
    QFETCH(QStringList, treatment);
    QFETCH(QStringList, trackRows);
    [&] {
        QCOMPARE(rowsOf(db, QStringLiteral("Select Exciseapplicable From Options")), QStringList{"1"});
        QCOMPARE(rowsOf(db, QStringLiteral("Select MetalID, ExciseEnabled From MetalMaster Order By MetalID")),
                 (QStringList{"1|1", "2|1"}));
        QCOMPARE(rowsOf(db, QStringLiteral("Select PrimaryGroupID, ExciseTreatment From PrimaryGroupOptions "
                                           "Order By PrimaryGroupID")),
                 treatment);
        QCOMPARE(rowsOf(db, QStringLiteral("Select VoucherTypeID, Name, TransactionID, RefVoucherTypeID "
                                           "From VoucherTypeMaster Order By VoucherTypeID")),
                 voucherTypes);
        QCOMPARE(rowsOf(db, QStringLiteral("Select SrNo, TransactionID, PrimaryGroupID, VoucherTypeID, Name, "
                                           "SubRptNames, PrintCopies From VoucherPrintRelation Order By SrNo")),
                 printRelations);
    }();
    QStringList rows;
    QStringList times;
    for (const QString& row :
         rowsOf(db, QStringLiteral("Select PrimaryGroupID, BranchID, UserID, [Date], [Time] From ExciseApplicableTrack "
                                   "Order By [Time], PrimaryGroupID"))) {
        const qsizetype cut = row.lastIndexOf(QLatin1Char('|'));
        rows << row.left(cut);
        times << row.mid(cut + 1);
    }
    [&] { QCOMPARE(rows, trackRows); }();
    return times;
}

} // namespace SaveCases
