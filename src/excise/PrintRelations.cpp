#include "excise/PrintRelations.h"

#include "hostaccess/modBase.h"

#include <stdexcept>

namespace {

using List = ExcisePrintRelation::ColumnList;

const QString kShortList = QStringLiteral(
    "[TransactionID], [PrimaryGroupID], [VoucherTypeID], [RefTypeID], [SrNo], [Name], [PrintingEnabled], "
    "[IsRptPrint], [AllowPrintPreview], [MainRptName], [SubRptNames], [RptVoucherFormula], "
    "[RptVoucherTypeFormula], [RptCommentString], [RptTitleString], [RptAuthorString], [RptBranchFormula]");
const QString kLongListEnd = QStringLiteral(", [EmailAttach], [PrintCopies], [PassBookPrint]");

QString columnList(List list) { return list == List::Long ? kShortList + kLongListEnd : kShortList; }

const QString kSaleReturnCode = QStringLiteral("5");
const QString kSaleCode = QStringLiteral("4");

} // namespace

const std::vector<ExcisePrintRelation>& excisePrintRelations()
{
    static const std::vector<ExcisePrintRelation> rows{
        {QStringLiteral("Gold Sale Excise"), 4, 2, List::Short,
         QStringLiteral(" INSERT INTO [dbo].[VoucherPrintRelation] ("), QStringLiteral(") VALUES(4, 2, "),
         QStringLiteral(", 0, "),
         QStringLiteral(",N'Gold Sale Excise', 1, 1, 1, N'Sale.rpt', N'PaymentDetails', N'{SalesMaster.VoucherNo}=', "
                        "N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'')")},
        {QStringLiteral("SaleCancellation Excise"), 25, 2, List::Long,
         QStringLiteral("INSERT [dbo].[VoucherPrintRelation] ("), QStringLiteral(") VALUES (25, 2,"),
         QStringLiteral(", 0,"),
         QStringLiteral(", N'SaleCancellation Excise', 1, 1, 1, N'SaleCancellation.rpt', N'PaymentDetails', "
                        "N'{SalesCancellationMaster.VoucherNo}=', N'{SalesCancellationMaster.VoucherTypeID}=', N'', "
                        "N'', N'', N'', 0, 1, 0)")},
        {QStringLiteral("Gold Sales Return Excise"), 5, 2, List::Long,
         QStringLiteral("INSERT [dbo].[VoucherPrintRelation] ("), QStringLiteral(") VALUES (5, 2,"),
         QStringLiteral(", 0,"),
         QStringLiteral(", N'Gold Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', N'', "
                        "N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', "
                        "N'', 0, 1, 0)")},
        {QStringLiteral("Diamond Sale Excise"), 4, 4, List::Long,
         QStringLiteral(" INSERT [dbo].[VoucherPrintRelation] ("), QStringLiteral(") VALUES (4, 4,"),
         QStringLiteral(", 0,"),
         QStringLiteral(", N'Diamond Sale Excise', 1, 1, 1, N'SaleD.rpt', N'Report4', N'{SalesMaster.VoucherNo}=', "
                        "N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N'', 0, 2, 0)")},
        {QStringLiteral("Diamond Sales Return Excise"), 5, 4, List::Long,
         QStringLiteral("INSERT [dbo].[VoucherPrintRelation] ("), QStringLiteral(") VALUES (5, 4,"),
         QStringLiteral(", 0, "),
         QStringLiteral(", N'Diamond Sales Return Excise', 1, 1, 1, N'SalesReturn.Rpt', N'', "
                        "N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', "
                        "N'', 0, 1, 0)")},
    };
    return rows;
}

const ExcisePrintRelation& excisePrintRelationNamed(const QString& name)
{
    for (const ExcisePrintRelation& row : excisePrintRelations())
        if (row.Name == name)
            return row;
    throw std::logic_error("no excise print relation named " + name.toStdString());
}

QString printRelationInsertStatement(const ExcisePrintRelation& row, qint16 voucherTypeId, qint16 srNo)
{
    return row.opening + columnList(row.list) + row.leadIn + QString::number(voucherTypeId) + row.separator
           + QString::number(srNo) + row.tail;
}

void AddPrintRelation(Connection& db, const ExcisePrintRelation& row, qint16 voucherTypeId)
{
    const qint16 srNo =
        GetFieldValue(db, QStringLiteral("Select isnull(max(SrNo), 0) + 1 From VoucherPrintRelation")).toInt16();
    executeStatement(db, printRelationInsertStatement(row, voucherTypeId, srNo));
}

bool hasPrintRelation(Connection& db, const ExcisePrintRelation& row, qint16 voucherTypeId)
{
    const FieldValue count =
        GetFieldValue(db, QStringLiteral("Select count(*) From VoucherPrintRelation Where TransactionID=")
                              + QString::number(row.TransactionID) + QStringLiteral(" and PrimaryGroupID=")
                              + QString::number(row.PrimaryGroupID) + QStringLiteral(" and VoucherTypeID=")
                              + QString::number(voucherTypeId));
    return count.toDouble() != 0;
}

void AppendTaxDetailReport(Connection& db)
{
    // Sale returns: the list becomes TaxDetail alone, whatever it held.
    executeStatement(db, QStringLiteral("Update VoucherPrintRelation set SubRptNames='TaxDetail' where  TransactionID=")
                             + kSaleReturnCode);

    // Sales with a list: TaxDetail after a comma. The probe's 0 for no row
    // is not the empty text, so the append runs then too (matching nothing).
    const FieldValue listed =
        GetFieldValue(db, QStringLiteral("Select SubRptNames From VoucherPrintRelation where TransactionID=")
                              + kSaleCode + QStringLiteral(" and SubRptNames<>'' "));
    if (!listed.isEmptyText()) {
        // A list that names TaxDetail already (from an earlier Save) keeps
        // its list. While no sale list names it, the append is the plain
        // statement; otherwise the same statement leaves those lists out.
        // An entry counts with blanks around it ("A, TaxDetail"): the lists
        // are compared with their blanks taken out.
        const FieldValue named = GetFieldValue(
            db, QStringLiteral("Select count(*) From VoucherPrintRelation where TransactionID=") + kSaleCode
                    + QStringLiteral(" and ',' + replace(SubRptNames, ' ', '') + ',' like '%,TaxDetail,%'"));
        QString append =
            QStringLiteral("Update VoucherPrintRelation set SubRptNames=SubRptNames + ',' + 'TaxDetail' where "
                           "TransactionID=")
            + kSaleCode + QStringLiteral(" and SubRptNames<>'' ");
        if (named.toDouble() != 0)
            append += QStringLiteral("and ',' + replace(SubRptNames, ' ', '') + ',' not like '%,TaxDetail,%'");
        executeStatement(db, append);
    }

    // Sales with an empty list: TaxDetail alone. Runs after the append, so
    // such a list does not gain a further comma and TaxDetail.
    const FieldValue empty =
        GetFieldValue(db, QStringLiteral("Select SubRptNames From VoucherPrintRelation where TransactionID=")
                              + kSaleCode + QStringLiteral(" and SubRptNames='' "));
    if (empty.isEmptyText())
        executeStatement(db,
                         QStringLiteral("Update VoucherPrintRelation set SubRptNames='TaxDetail' where  TransactionID=")
                             + kSaleCode + QStringLiteral(" and SubRptNames='' "));
}
