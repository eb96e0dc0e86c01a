#pragma once
// The excise print relations that Save writes into VoucherPrintRelation, and
// the step that adds the TaxDetail sub-report to the sale and sale-return
// print relations.
#include "core/Connection.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// One catalogue row, constant data. Its insert statement is `opening`, the
// column list, `leadIn`, the voucher-type identifier, `separator`, the new
// SrNo and `tail`, in that order. Name, TransactionID and PrimaryGroupID are
// the host's columns of the same names.
struct ExcisePrintRelation {
    // Short: 17 columns. Long: those and EmailAttach, PrintCopies, PassBookPrint.
    enum class ColumnList { Short, Long };

    QString Name;
    qint16 TransactionID;
    qint16 PrimaryGroupID;
    ColumnList list;
    QString opening;
    QString leadIn;
    QString separator;
    QString tail;
};

// The five rows: three of the gold sequence, two of the diamond sequence.
const std::vector<ExcisePrintRelation>& excisePrintRelations();
// The catalogue row with this Name; a name outside the catalogue is a
// programming error (std::logic_error).
const ExcisePrintRelation& excisePrintRelationNamed(const QString& name);

// The insert statement of `row` for this voucher type and SrNo.
QString printRelationInsertStatement(const ExcisePrintRelation& row, qint16 voucherTypeId, qint16 srNo);

// Inserts `row` on `db` for the voucher type with the next SrNo (the maximum plus
// one). An SrNo beyond 16 bits is an overflow error, raised before anything
// is inserted.
void AddPrintRelation(Connection& db, const ExcisePrintRelation& row, qint16 voucherTypeId);

// Whether the row's group already has a print relation of the row's
// transaction code for this voucher type.
bool hasPrintRelation(Connection& db, const ExcisePrintRelation& row, qint16 voucherTypeId);

// Adds TaxDetail to the sub-report lists of sale-return (a list of its own)
// and sale (appended after a comma; an empty list gets it alone) print
// relations. A sale list that already names TaxDetail keeps its list.
void AppendTaxDetailReport(Connection& db);
