#include "excise/VoucherTypes.h"

#include "hostaccess/modBase.h"

#include <stdexcept>

namespace {

using List = ExciseVoucherType::ColumnList;
using Ref = ExciseVoucherType::Reference;

const QString kListA = QStringLiteral(
    "INSERT INTO VoucherTypeMaster(VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, "
    "Prefix, Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled,TypeID,CSTApplicable,"
    "ExciseApplicable)");
const QString kListB = QStringLiteral(
    "INSERT INTO VoucherTypeMaster(VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, "
    "Prefix, Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled, RegionalName, TypeID,"
    "CSTApplicable,ExciseApplicable)");
const QString kListC = QStringLiteral(
    "INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, "
    "Prefix, Suffix, Width, StartingNumber, ReferenceID, RefVoucherTypeID, Enabled,ExciseApplicable)");

const QString& listText(List list)
{
    switch (list) {
    case List::A:
        return kListA;
    case List::B:
        return kListB;
    case List::C:
        break;
    }
    return kListC;
}

QString opener(List list) { return list == List::C ? QStringLiteral(" VALUES (") : QStringLiteral(" VALUES("); }

// Name and reference texts of the catalogue are fixed, so the statements that
// name them are complete texts.
QString quoted(const QString& name) { return QLatin1Char('\'') + name + QLatin1Char('\''); }

// Numbering, Prefix, Suffix, Width and StartingNumber: the same in every row.
const QString kCommonValues = QStringLiteral("'annual', '-', '-', 6, 1");

} // namespace

const std::vector<ExciseVoucherType>& exciseVoucherTypes()
{
    static const std::vector<ExciseVoucherType> rows{
        {QStringLiteral("Gold Sale-EXCISE"), 4, QStringLiteral("GS-E"), QStringLiteral("2"), Ref::Own, List::A, false,
         true, QStringLiteral(",0, "), QStringLiteral(", 1,0,0,1)")},
        {QStringLiteral("Gold Sale-EXCISE Cancel"), 25, QStringLiteral("GSEC"), QStringLiteral("2"), Ref::Other,
         List::A, true, true, QStringLiteral(", 0,"), QStringLiteral(", 1,0,0,1)")},
        {QStringLiteral("Gold SaleReturn-EXCISE"), 5, QStringLiteral("GSEXC"), QStringLiteral("2"), Ref::Own, List::B,
         true, true, QStringLiteral(", 0,"), QStringLiteral(", 1, '', 0,0,1) ")},
        {QStringLiteral("Gold SaleReturn-EXCISE Cancel"), 38, QStringLiteral("GSREXCCAN"), QStringLiteral("2"),
         Ref::Other, List::B, false, true, QStringLiteral(", 0, "), QStringLiteral(", 1, '', 0,0,1)")},
        {QStringLiteral("SRReallocationGold-EXCISE"), 40, QStringLiteral("SRRGEX"), QStringLiteral("2"), Ref::Own,
         List::C, true, false, QStringLiteral(", 0, "), QStringLiteral(", 1,1)")},
        {QStringLiteral("Diamond Sale-EXCISE"), 4, QStringLiteral("DS-E"), QStringLiteral("4"), Ref::Own, List::A, true,
         false, QStringLiteral(",0, "), QStringLiteral(", 1,0,0,1)")},
        {QStringLiteral("Diamond Sale-EXCISE Cancel"), 25, QStringLiteral("DSEC"), QStringLiteral("4"), Ref::Other,
         List::A, true, false, QStringLiteral(", 0, "), QStringLiteral(", 1,0,0,1)")},
        {QStringLiteral("Diamond SaleReturn-EXCISE"), 5, QStringLiteral("DSREXC"), QStringLiteral("4"), Ref::Own,
         List::B, true, true, QStringLiteral(", 0,"), QStringLiteral(", 1, '', 0,0,1)")},
        {QStringLiteral("Diamond SaleReturn-EXCISE Cancel"), 38, QStringLiteral("DSREXCCAN"), QStringLiteral("4"),
         Ref::Other, List::B, true, false, QStringLiteral(", 0, "), QStringLiteral(", 1, '', 0,0,1)")},
        {QStringLiteral("SRReallocationDIAMOND-EXCISE"), 40, QStringLiteral("SRRDEX"), QStringLiteral("4"), Ref::Own,
         List::C, true, true, QStringLiteral(", 0, "), QStringLiteral(", 1,1) ")},
    };
    return rows;
}

const ExciseVoucherType& exciseVoucherTypeNamed(const QString& name)
{
    for (const ExciseVoucherType& row : exciseVoucherTypes())
        if (row.Name == name)
            return row;
    throw std::logic_error("no excise voucher type named " + name.toStdString());
}

QString voucherTypeInsertStatement(const ExciseVoucherType& row, qint16 id, qint16 reference)
{
    const qint16 refValue = row.refRule == Ref::Own ? id : reference;
    QString sql;
    if (row.spaceBeforeHead)
        sql += QLatin1Char(' ');
    sql += listText(row.list);
    if (row.spaceAfterHead)
        sql += QLatin1Char(' ');
    sql += opener(row.list);
    sql += QString::number(id);
    sql += QStringLiteral(", ") + quoted(row.Name) + QStringLiteral(", ") + QString::number(row.TransactionID)
           + QStringLiteral(", ") + quoted(row.ShortName) + QStringLiteral(", ") + quoted(row.PrimaryGroupIDs)
           + QStringLiteral(", ") + kCommonValues;
    sql += row.referenceId;
    sql += QString::number(refValue);
    sql += row.closing;
    return sql;
}

std::optional<qint16> EnsureVoucherType(Connection& db, const ExciseVoucherType& row, qint16 reference)
{
    const FieldValue existing =
        GetFieldValue(db, QStringLiteral("Select count(*) From VoucherTypeMaster Where Name = ") + quoted(row.Name));
    if (existing.toDouble() != 0)
        return std::nullopt;

    const qint16 id =
        GetFieldValue(db, QStringLiteral("Select isnull(max(VoucherTypeID),0) + 1 From VoucherTypeMaster")).toInt16();
    executeStatement(db, voucherTypeInsertStatement(row, id, reference));
    return id;
}

qint16 FindVoucherTypeID(Connection& db, const QString& name)
{
    return GetFieldValue(db, QStringLiteral("Select VoucherTypeID From VoucherTypeMaster Where Name = ") + quoted(name))
        .toInt16();
}
