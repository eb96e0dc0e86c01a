#include "excise/ApplyExcise.h"

#include "platform/MessageBox.h"
#include "excise/PrintRelations.h"
#include "excise/TrackTable.h"
#include "excise/VoucherTypes.h"
#include "startup/modBase.h"

#include <optional>

namespace {

constexpr qint64 kGoldGroup = 2;
constexpr qint64 kDiamondGroup = 4;

bool Confirmed(const QString& question)
{
    return MessageBox::show(question, kProgramTitle, MessageBox::Buttons::YesNo, MessageBox::Icon::Question,
                            MessageBox::Answer::Yes) == MessageBox::Answer::Yes;
}

// Leading and trailing spaces removed (spaces only, as the group list shows
// names; other white space is part of the name).
QString TrimSpaces(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

const ExciseVoucherType& VoucherType(const char* name) { return ExciseVoucherTypeNamed(QLatin1String(name)); }

// Adds the print relation `relationName` for the voucher type `typeName`
// unless the group has one of that transaction code for that type already.
// The identifier is the one just assigned to the type or, when the type
// existed before this Save (and so none was assigned), the one read by name.
void AddPrintRelationOnce(const char* relationName, std::optional<qint16> assigned, const char* typeName)
{
    const ExcisePrintRelation& row = ExcisePrintRelationNamed(QLatin1String(relationName));
    const qint16 id = assigned ? *assigned : FindVoucherTypeID(QLatin1String(typeName));
    if (!HasPrintRelation(row, id))
        AddPrintRelation(row, id);
}

void RunGoldSequence()
{
    const std::optional<qint16> sale = EnsureVoucherType(VoucherType("Gold Sale-EXCISE"));
    AddPrintRelationOnce("Gold Sale Excise", sale, "Gold Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(QStringLiteral("Gold Sale-EXCISE"));
    EnsureVoucherType(VoucherType("Gold Sale-EXCISE Cancel"), saleId);
    // The cancellation relation carries the sale type's identifier.
    AddPrintRelationOnce("SaleCancellation Excise", saleId, "Gold Sale-EXCISE");

    const std::optional<qint16> saleReturn = EnsureVoucherType(VoucherType("Gold SaleReturn-EXCISE"));
    AddPrintRelationOnce("Gold Sales Return Excise", saleReturn, "Gold SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(QStringLiteral("Gold SaleReturn-EXCISE"));
    EnsureVoucherType(VoucherType("Gold SaleReturn-EXCISE Cancel"), saleReturnId);
    EnsureVoucherType(VoucherType("SRReallocationGold-EXCISE"));
}

void RunDiamondSequence()
{
    const std::optional<qint16> sale = EnsureVoucherType(VoucherType("Diamond Sale-EXCISE"));
    AddPrintRelationOnce("Diamond Sale Excise", sale, "Diamond Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(QStringLiteral("Diamond Sale-EXCISE"));
    EnsureVoucherType(VoucherType("Diamond Sale-EXCISE Cancel"), saleId);

    const std::optional<qint16> saleReturn = EnsureVoucherType(VoucherType("Diamond SaleReturn-EXCISE"));
    AddPrintRelationOnce("Diamond Sales Return Excise", saleReturn, "Diamond SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(QStringLiteral("Diamond SaleReturn-EXCISE"));
    EnsureVoucherType(VoucherType("Diamond SaleReturn-EXCISE Cancel"), saleReturnId);
    EnsureVoucherType(VoucherType("SRReallocationDIAMOND-EXCISE"));
}

// Everything the run writes, from the first flag to the last sub-report list.
void WriteExcise(const QString& groupName)
{
    Execute(QStringLiteral("Update Options set Exciseapplicable=1"));
    const qint64 groupId = LookupGroupID(groupName);
    Execute(QStringLiteral("Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=") +
            QString::number(groupId));
    // Every metal, whatever the group.
    Execute(QStringLiteral("Update MetalMaster set ExciseEnabled=1"));

    if (LookupGroupID(groupName) == kGoldGroup)
        RunGoldSequence();
    else if (LookupGroupID(groupName) == kDiamondGroup)
        RunDiamondSequence();

    // Exactly one object of that name: the track table (no row otherwise).
    if (TrackTableObjectCount() == 1)
        AddTrackRow(LookupGroupID(groupName));

    AppendTaxDetailReport();
}

} // namespace

void ApplyExcise(ExciseForm& form)
{
    if (!Confirmed(QStringLiteral("Are you sure apply the excise of this Group")))
        return;

    if (Confirmed(QStringLiteral("Its Not Revercable Still you want to Continue")) &&
        form.ExciseApplicableValue() == 1) {
        const QString groupName = TrimSpaces(form.PrimaryGroupText());
        Connection& db = SharedConnection();
        // All or nothing: a failure anywhere leaves the database as it was
        // before Save; the caller reports the error and ends the program.
        db.beginTransaction();
        try {
            WriteExcise(groupName);
            db.commit();
        } catch (...) {
            db.rollback();
            throw;
        }
    }

    form.cmdCancel_Click();
}

qint64 LookupGroupID(const QString& name)
{
    const FieldValue v = GetFieldValue(QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {name});
    return qint64(v.toDouble());
}
