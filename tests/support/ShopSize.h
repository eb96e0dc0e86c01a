#pragma once
// A host database at a real shop's size, for the benchmarks (bench/): statements that
// add rows to the demo firm's tables, in T-SQL that both backends take
// (SQLite through the program's bridge), a thousand rows a statement (SQL
// Server's limit for one VALUES list).
//  - print relations: sale and sale-return relations with a sub-report list,
//    which a gold Save changes, every one of them, up to `total` rows;
//  - voucher types: up to `total` types, beside which a gold Save adds five;
//  - primary groups: up to `total` enabled groups under group 1, the list
//    that New fills.
#include <QString>
#include <QStringList>

#include <functional>

namespace ShopSize {

// The demo's own rows (tests/data, src/hostschema/demo_data.sql) that the
// numbering continues from.
inline constexpr int kDemoPrintRelations = 5;
inline constexpr int kDemoVoucherTypes = 6;
inline constexpr int kDemoGroups = 6;

// INSERT statements for the rows first..last, each row's values made by
// `values(i)`.
inline QStringList inserts(const QString& head, int first, int last, const std::function<QString(int)>& values)
{
    QStringList out;
    for (int from = first; from <= last; from += 1000) {
        QStringList rows;
        for (int i = from; i <= last && i < from + 1000; ++i)
            rows << values(i);
        out << head + rows.join(QStringLiteral(", "));
    }
    return out;
}

inline QStringList printRelations(int total)
{
    return inserts(QStringLiteral("INSERT INTO VoucherPrintRelation (SrNo, TransactionID, PrimaryGroupID, "
                                  "VoucherTypeID, Name, MainRptName, SubRptNames) VALUES "),
                   kDemoPrintRelations + 1, total, [](int i) {
                       return QStringLiteral("(%1, %2, 1, 1, N'Relation %1', N'Sale.rpt', N'PaymentDetails')")
                           .arg(i)
                           .arg(i % 2 ? 4 : 5);
                   });
}

inline QStringList voucherTypes(int total)
{
    return inserts(
        QStringLiteral("INSERT INTO VoucherTypeMaster (VoucherTypeID, Name, TransactionID, ShortName) VALUES "),
        kDemoVoucherTypes + 1, total,
        [](int i) { return QStringLiteral("(%1, N'Voucher type %1', 1, N'VT%1')").arg(i); });
}

inline QStringList groups(int total)
{
    return inserts(
        QStringLiteral("INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled, GroupLevel) VALUES "),
        kDemoGroups + 1, kDemoGroups + total,
        [](int i) { return QStringLiteral("(%1, N'Primary group number %1', 1, 1, 1)").arg(i); });
}

} // namespace ShopSize
