#pragma once
// Statement texts that several tests expect word for word from the excise
// procedures and the track table, each written out once (the track table's
// creation in tests/data, which the benchmark reads too).
#include "support/TestData.h"

#include <QString>

namespace Expected {

// The three column lists of the VoucherTypeMaster inserts, as the host's
// inserts spell them.
inline const QString kListA = QStringLiteral(
    "INSERT INTO VoucherTypeMaster(VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, Prefix, "
    "Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled,TypeID,CSTApplicable,ExciseApplicable)");
inline const QString kListB = QStringLiteral(
    "INSERT INTO VoucherTypeMaster(VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, Prefix, "
    "Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled, RegionalName, "
    "TypeID,CSTApplicable,ExciseApplicable)");
inline const QString kListC = QStringLiteral(
    "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, "
    "Prefix, Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled,ExciseApplicable)");

// The two column lists of the VoucherPrintRelation inserts.
inline const QString kShortList = QStringLiteral(
    "[TransactionID], [PrimaryGroupID], [VoucherTypeID], [RefTypeID], [SrNo], [Name], [PrintingEnabled], "
    "[IsRptPrint], [AllowPrintPreview], [MainRptName], [SubRptNames], [RptVoucherFormula], [RptVoucherTypeFormula], "
    "[RptCommentString], [RptTitleString], [RptAuthorString], [RptBranchFormula]");
inline const QString kLongList = QStringLiteral(
    "[TransactionID], [PrimaryGroupID], [VoucherTypeID], [RefTypeID], [SrNo], [Name], [PrintingEnabled], "
    "[IsRptPrint], [AllowPrintPreview], [MainRptName], [SubRptNames], [RptVoucherFormula], [RptVoucherTypeFormula], "
    "[RptCommentString], [RptTitleString], [RptAuthorString], [RptBranchFormula], [EmailAttach], [PrintCopies], "
    "[PassBookPrint]");

inline const QString kNextId = QStringLiteral("Select isnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster");
inline const QString kNextSrNo = QStringLiteral("Select isnull(max(SrNo), 0) + 1 From VoucherPrintRelation");

// The TaxDetail step on the sub-report lists, statement by statement.
inline const QString kRemoveTaxDetailFromReturns =
    QStringLiteral("Update VoucherPrintRelation set SubRptNames='TaxDetail' where  TransactionID=5");
inline const QString kProbeListed =
    QStringLiteral("Select SubRptNames From VoucherPrintRelation where TransactionID=4 and SubRptNames<>'' ");
inline const QString kProbeNamed = QStringLiteral(
    "Select count(*) From VoucherPrintRelation where TransactionID=4 and ',' + replace(SubRptNames, ' ', '') + ',' "
    "like '%,TaxDetail,%'");
inline const QString kAppend = QStringLiteral(
    "Update VoucherPrintRelation set SubRptNames=SubRptNames + ',' + 'TaxDetail' where TransactionID=4 and "
    "SubRptNames<>'' ");
inline const QString kProbeEmpty =
    QStringLiteral("Select SubRptNames From VoucherPrintRelation where TransactionID=4 and SubRptNames='' ");
inline const QString kFillEmpty = QStringLiteral(
    "Update VoucherPrintRelation set SubRptNames='TaxDetail' where  TransactionID=4 and SubRptNames='' ");

// The track table: the test for an object of its name, its creation, and
// the server's time of day read for a row.
inline const QString kTrackTableExists =
    QStringLiteral("Select count(*) From sysobjects Where Name = 'ExciseApplicableTrack'");
inline const QString kCreateTrackTable = TestData::lines(QStringLiteral("track_table.sql")).first();
inline const QString kServerTime = QStringLiteral(
    "Select CAST(CAST(DATEPART(hh, GETDATE()) AS nvarchar) + ':' + CAST(DATEPART(mi, GETDATE()) AS nvarchar) + ':' "
    "+ CAST(DATEPART(ss, GETDATE()) AS nvarchar) AS DATETIME) Time");

} // namespace Expected
