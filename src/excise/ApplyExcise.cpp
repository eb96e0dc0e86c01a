#include "excise/ApplyExcise.h"

#include "excise/PrintRelations.h"
#include "excise/SaveDetails.h"
#include "excise/TrackTable.h"
#include "excise/VoucherTypes.h"
#include "platform/MessageBox.h"
#include "platform/ProgramTitle.h"
#include "startup/modBase.h"

#include <optional>

namespace {

constexpr qint64 kGoldGroup = 2;
constexpr qint64 kDiamondGroup = 4;

// Yes/No, Yes the default; the "Details…" button shows `details`.
bool confirmed(const QString& question, const MessageBox::Details& details)
{
    return MessageBox::show(question, kProgramTitle, MessageBox::Buttons::YesNo, MessageBox::Icon::Question,
                            MessageBox::Answer::Yes, QString(), details)
           == MessageBox::Answer::Yes;
}

// Leading and trailing spaces removed (spaces only, as the group list shows
// names; other white space is part of the name).
QString trimSpaces(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

const ExciseVoucherType& voucherType(const char* name) { return exciseVoucherTypeNamed(QLatin1String(name)); }

// Adds the print relation `relationName` for the voucher type `typeName`.
// When this Save created the type (`assigned` holds the identifier it was
// given), the relation is added with that identifier, as on every first
// application. When the type existed before this Save, it gets the
// identifier read by name, and only if the group has no relation of that
// transaction code for that type yet, so that a repeated Save adds none
// twice. A row left over in the host's table that happens to name a newly
// assigned identifier does not count.
void addPrintRelationOnce(const char* relationName, std::optional<qint16> assigned, const char* typeName)
{
    const ExcisePrintRelation& row = excisePrintRelationNamed(QLatin1String(relationName));
    if (assigned) {
        AddPrintRelation(row, *assigned);
        return;
    }
    const qint16 id = FindVoucherTypeID(QLatin1String(typeName));
    if (!hasPrintRelation(row, id))
        AddPrintRelation(row, id);
}

void runGoldSequence()
{
    const std::optional<qint16> sale = EnsureVoucherType(voucherType("Gold Sale-EXCISE"));
    addPrintRelationOnce("Gold Sale Excise", sale, "Gold Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(QStringLiteral("Gold Sale-EXCISE"));
    EnsureVoucherType(voucherType("Gold Sale-EXCISE Cancel"), saleId);
    // The cancellation relation carries the sale type's identifier; it is
    // new with the sale type or, when that existed, added only once.
    addPrintRelationOnce("SaleCancellation Excise", sale ? std::optional<qint16>(saleId) : std::nullopt,
                         "Gold Sale-EXCISE");

    const std::optional<qint16> saleReturn = EnsureVoucherType(voucherType("Gold SaleReturn-EXCISE"));
    addPrintRelationOnce("Gold Sales Return Excise", saleReturn, "Gold SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(QStringLiteral("Gold SaleReturn-EXCISE"));
    EnsureVoucherType(voucherType("Gold SaleReturn-EXCISE Cancel"), saleReturnId);
    EnsureVoucherType(voucherType("SRReallocationGold-EXCISE"));
}

void runDiamondSequence()
{
    const std::optional<qint16> sale = EnsureVoucherType(voucherType("Diamond Sale-EXCISE"));
    addPrintRelationOnce("Diamond Sale Excise", sale, "Diamond Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(QStringLiteral("Diamond Sale-EXCISE"));
    EnsureVoucherType(voucherType("Diamond Sale-EXCISE Cancel"), saleId);

    const std::optional<qint16> saleReturn = EnsureVoucherType(voucherType("Diamond SaleReturn-EXCISE"));
    addPrintRelationOnce("Diamond Sales Return Excise", saleReturn, "Diamond SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(QStringLiteral("Diamond SaleReturn-EXCISE"));
    EnsureVoucherType(voucherType("Diamond SaleReturn-EXCISE Cancel"), saleReturnId);
    EnsureVoucherType(voucherType("SRReallocationDIAMOND-EXCISE"));
}

} // namespace

// The group's GroupID is looked up afresh each time it is needed (for the
// group options, the gold test, the diamond test and the track row) rather
// than once: each lookup is a statement of the run's statement stream, which
// stays as the host's own procedure sends it.
void writeExcise(const QString& groupName)
{
    executeStatement(QStringLiteral("Update Options set Exciseapplicable=1"));
    const qint64 groupId = LookupGroupID(groupName);
    executeStatement(QStringLiteral("Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=")
                     + QString::number(groupId));
    // Every metal, whatever the group.
    executeStatement(QStringLiteral("Update MetalMaster set ExciseEnabled=1"));

    if (LookupGroupID(groupName) == kGoldGroup)
        runGoldSequence();
    else if (LookupGroupID(groupName) == kDiamondGroup)
        runDiamondSequence();

    // Exactly one object of that name: the track table (no row otherwise).
    if (trackTableObjectCount() == 1)
        AddTrackRow(LookupGroupID(groupName));

    AppendTaxDetailReport();
}

void ApplyExcise(ExciseForm& form)
{
    const QString groupName = trimSpaces(form.primaryGroupText());
    // Each confirmation can show, on request only, what the user is about to
    // decide: the first what was applied to the group before, the second
    // what this Save would write (the Save run and rolled back).
    if (!confirmed(QStringLiteral("Are you sure apply the excise of this Group"),
                   {kHistoryDetailsTitle, [&] { return applicationHistoryText(groupName); }}))
        return;

    const auto saveDetails = [&] { return saveDetailsText(groupName, form.exciseApplicableValue() == 1); };
    if (confirmed(QStringLiteral("Its Not Revercable Still you want to Continue"), {kSaveDetailsTitle, saveDetails})
        && form.exciseApplicableValue() == 1) {
        Connection& db = currentConnection();
        // All or nothing: a failure anywhere leaves the database as it was
        // before Save; the caller reports the error and ends the program.
        db.beginTransaction();
        try {
            writeExcise(groupName);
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
    // Exactly the stored number: through a double 2^53 + 1 would become 2^53
    // (another group's id) and 2.4 the gold group's 2.
    return v.toWholeInt64();
}
