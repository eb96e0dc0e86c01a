#pragma once
// The excise voucher types that Save writes into VoucherTypeMaster: five for
// the gold group and five for the diamond group, each with its own fixed
// insert statement, and the two operations that write and read them.
#include "core/Connection.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// One catalogue row, constant data. The insert statement is composed from
// the head (a column list with its own spacing), the list's opener, the new
// identifier, the row's Name, TransactionID, ShortName and PrimaryGroupIDs,
// the values every row shares (Numbering to StartingNumber), `referenceId`,
// the reference value and `closing`, in that order. Name, TransactionID,
// ShortName and PrimaryGroupIDs are the host's columns of the same names.
struct ExciseVoucherType {
    // A: writes TypeID and CSTApplicable; B: RegionalName as well; C: neither.
    enum class ColumnList { A, B, C };
    // Own: RefVoucherTypeID is the row's own new identifier. Other: it is the
    // identifier of another catalogue row, passed in by the caller.
    enum class Reference { Own, Other };

    QString Name;
    qint16 TransactionID;
    QString ShortName;
    QString PrimaryGroupIDs;
    Reference refRule;
    ColumnList list;
    bool spaceBeforeHead;
    bool spaceAfterHead;
    // ReferenceID (0) with the spacing of this row's statement around it:
    // ",0, ", ", 0," or ", 0, ".
    QString referenceId;
    // Enabled to ExciseApplicable, as the row's column list has them.
    QString closing;
};

// The ten rows, in the order the gold and diamond sequences use them.
const std::vector<ExciseVoucherType>& exciseVoucherTypes();
// The catalogue row with this Name; a name outside the catalogue is a
// programming error (std::logic_error).
const ExciseVoucherType& exciseVoucherTypeNamed(const QString& name);

// The insert statement of `row` for the new identifier `id`; `reference` is
// used only by rows that refer to another row.
QString voucherTypeInsertStatement(const ExciseVoucherType& row, qint16 id, qint16 reference);

// Inserts `row` on `db` unless a voucher type of that Name exists. Returns the
// identifier it assigned (the maximum plus one), or nothing when the name
// existed. An identifier beyond 16 bits is an overflow error, raised before
// anything is inserted.
std::optional<qint16> EnsureVoucherType(Connection& db, const ExciseVoucherType& row, qint16 reference = 0);

// The identifier of the voucher type with this name; 0 when there is none.
qint16 FindVoucherTypeID(Connection& db, const QString& name);
