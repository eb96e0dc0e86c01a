#include "excise/ApplyExcise.h"

#include "core/Clock.h"
#include "core/ProgramError.h"
#include "excise/GroupRefusal.h"
#include "excise/PrintRelations.h"
#include "excise/SaveOutcome.h"
#include "excise/TrackTable.h"
#include "excise/VoucherTypes.h"
#include "hostaccess/modBase.h"
#include "hostaccess/SessionState.h"

#include <optional>

namespace {

constexpr qint64 kGoldGroup = 2;
constexpr qint64 kDiamondGroup = 4;

const ExciseVoucherType& voucherType(const char* name) { return exciseVoucherTypeNamed(QLatin1String(name)); }

// EnsureVoucherType, the type noted in `mark` when this Save added it.
std::optional<qint16> ensureVoucherType(Connection& db, SaveMark& mark, const char* name, qint16 reference = 0)
{
    const std::optional<qint16> added = EnsureVoucherType(db, voucherType(name), reference);
    if (added)
        mark.voucherTypes.append({*added, QLatin1String(name)});
    return added;
}

// Adds the print relation `relationName` for the voucher type `typeName`.
// When this Save created the type (`assigned` holds the identifier it was
// given), the relation is added with that identifier, as on every first
// application. When the type existed before this Save, it gets the
// identifier read by name, and only if the group has no relation of that
// transaction code for that type yet, so that a repeated Save adds none
// twice. A row left over in the host's table that happens to name a newly
// assigned identifier does not count.
void addPrintRelationOnce(Connection& db, const char* relationName, std::optional<qint16> assigned,
                          const char* typeName)
{
    const ExcisePrintRelation& row = excisePrintRelationNamed(QLatin1String(relationName));
    if (assigned) {
        AddPrintRelation(db, row, *assigned);
        return;
    }
    const qint16 id = FindVoucherTypeID(db, QLatin1String(typeName));
    if (!hasPrintRelation(db, row, id))
        AddPrintRelation(db, row, id);
}

void runGoldSequence(Connection& db, SaveMark& mark)
{
    const std::optional<qint16> sale = ensureVoucherType(db, mark, "Gold Sale-EXCISE");
    addPrintRelationOnce(db, "Gold Sale Excise", sale, "Gold Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(db, QStringLiteral("Gold Sale-EXCISE"));
    ensureVoucherType(db, mark, "Gold Sale-EXCISE Cancel", saleId);
    // The cancellation relation carries the sale type's identifier; it is
    // new with the sale type or, when that existed, added only once.
    addPrintRelationOnce(db, "SaleCancellation Excise", sale ? std::optional<qint16>(saleId) : std::nullopt,
                         "Gold Sale-EXCISE");

    const std::optional<qint16> saleReturn = ensureVoucherType(db, mark, "Gold SaleReturn-EXCISE");
    addPrintRelationOnce(db, "Gold Sales Return Excise", saleReturn, "Gold SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(db, QStringLiteral("Gold SaleReturn-EXCISE"));
    ensureVoucherType(db, mark, "Gold SaleReturn-EXCISE Cancel", saleReturnId);
    ensureVoucherType(db, mark, "SRReallocationGold-EXCISE");
}

void runDiamondSequence(Connection& db, SaveMark& mark)
{
    const std::optional<qint16> sale = ensureVoucherType(db, mark, "Diamond Sale-EXCISE");
    addPrintRelationOnce(db, "Diamond Sale Excise", sale, "Diamond Sale-EXCISE");
    const qint16 saleId = FindVoucherTypeID(db, QStringLiteral("Diamond Sale-EXCISE"));
    ensureVoucherType(db, mark, "Diamond Sale-EXCISE Cancel", saleId);

    const std::optional<qint16> saleReturn = ensureVoucherType(db, mark, "Diamond SaleReturn-EXCISE");
    addPrintRelationOnce(db, "Diamond Sales Return Excise", saleReturn, "Diamond SaleReturn-EXCISE");
    const qint16 saleReturnId = FindVoucherTypeID(db, QStringLiteral("Diamond SaleReturn-EXCISE"));
    ensureVoucherType(db, mark, "Diamond SaleReturn-EXCISE Cancel", saleReturnId);
    ensureVoucherType(db, mark, "SRReallocationDIAMOND-EXCISE");
}

// The answer to the commit was lost: the outcome read over a new
// connection, or not known when none can be made.
WriteResult learnAfresh(const SaveReconnect& reconnect, const SaveMark& mark)
{
    if (!reconnect)
        return saveOutcomeNotLearnt(mark);
    try {
        return learnSaveOutcome(reconnect(), mark);
    } catch (const std::exception&) {
        return saveOutcomeNotLearnt(mark);
    }
}

} // namespace

QString saveGroupName(const QString& primaryGroupText)
{
    int begin = 0;
    int end = primaryGroupText.size();
    while (begin < end && primaryGroupText[begin] == u' ')
        ++begin;
    while (end > begin && primaryGroupText[end - 1] == u' ')
        --end;
    return primaryGroupText.mid(begin, end - begin);
}

namespace {

// Commits, or rolls back with the error marked as the Save's.
void commitSave(Connection& db, const SaveMark& mark, const SaveReconnect& reconnect)
{
    try {
        db.commit();
    } catch (ProgramError& e) {
        db.rollback();
        // A commit the server refused left nothing; one whose answer the
        // network lost may have been carried out, which a new connection
        // tells (`db` is not used again: the reconnection releases it).
        if (isNetworkCause(e.cause()))
            e.setOutcome(learnAfresh(reconnect, mark));
        else
            e.setOutcome(WriteStep::Save, WriteOutcome::NotChanged);
        throw;
    }
}

SaveResult refused(Connection& db, const QString& groupName)
{
    SaveResult r;
    r.outcome = SaveResult::Outcome::NoGroup;
    r.message = noGroupMessage(groupName, session().DatabaseName);
    try {
        r.detail = blanksHint(groupName, groupsDifferingOnlyByBlanks(db, groupName));
    } catch (const std::exception&) {
        // Only a hint: the refusal stands without it.
    }
    return r;
}

} // namespace

SaveResult ApplyExcise(Connection& db, const QString& groupName, const SaveRehearsal* shown,
                       const SaveReconnect& reconnect)
{
    // The group first, on its own: a name that is no group is refused before
    // anything is written (it would set the flags for group 0 and record a
    // Save that applied excise to nothing).
    qint64 groupId = 0;
    try {
        groupId = LookupGroupID(db, groupName);
    } catch (ProgramError& e) {
        e.setOutcome(WriteStep::Save, WriteOutcome::NotChanged);
        throw;
    }
    if (groupId == 0)
        return refused(db, groupName);

    // All or nothing: a failure anywhere before the commit leaves the
    // database as it was before Save (rolled back, or ended by the server
    // with the session); the caller reports the error, with that outcome.
    try {
        db.beginTransaction(SaveLock::Take);
    } catch (ProgramError& e) {
        e.setOutcome(WriteStep::Save, WriteOutcome::NotChanged);
        throw;
    }
    // After Details, the Save works out what it changes as they did, and
    // commits only what they showed.
    const bool holdToShown = shown && shown->outcome != SaveRehearsal::Outcome::Unread;
    SaveRehearsal now;
    SaveMark mark;
    try {
        if (holdToShown) {
            now.groupName = groupName;
            now.groupId = groupId;
            now.at = Clock::now();
            now.userLogin = shown->userLogin;
            now.statements.push_back({QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {groupName}});
            QString failedRead;
            mark = watchSave(db, groupName, now, failedRead);
        } else {
            mark = writeExcise(db, groupName);
        }
    } catch (const NoSuchGroup&) {
        // The group went between the two lookups: nothing stays.
        db.rollback();
        return refused(db, groupName);
    } catch (ProgramError& e) {
        db.rollback();
        e.setOutcome(WriteStep::Save, WriteOutcome::NotChanged);
        throw;
    } catch (...) {
        db.rollback();
        throw;
    }
    if (holdToShown && !shown->showsTheSameAs(now)) {
        db.rollback();
        SaveResult r;
        r.outcome = SaveResult::Outcome::Changed;
        r.now = std::move(now);
        return r;
    }
    commitSave(db, mark, reconnect);
    return {};
}

// The group's GroupID is looked up afresh each time it is needed (for the
// group options, the gold test, the diamond test and the track row) rather
// than once: each lookup is a statement of the run's statement stream, which
// stays as the host's own procedure sends it.
SaveMark writeExcise(Connection& db, const QString& groupName)
{
    SaveMark mark;
    executeStatement(db, QStringLiteral("Update Options set Exciseapplicable=1"));
    const qint64 groupId = LookupGroupID(db, groupName);
    if (groupId == 0)
        throw NoSuchGroup();
    executeStatement(db, QStringLiteral("Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=")
                             + QString::number(groupId));
    // Every metal, whatever the group.
    executeStatement(db, QStringLiteral("Update MetalMaster set ExciseEnabled=1"));

    if (LookupGroupID(db, groupName) == kGoldGroup)
        runGoldSequence(db, mark);
    else if (LookupGroupID(db, groupName) == kDiamondGroup)
        runDiamondSequence(db, mark);

    // Exactly one object of that name: the track table (no row otherwise).
    if (trackTableObjectCount(db) == 1)
        mark.trackRow = AddTrackRow(db, LookupGroupID(db, groupName));

    AppendTaxDetailReport(db);
    return mark;
}

qint64 LookupGroupID(Connection& db, const QString& name)
{
    const FieldValue v = GetFieldValue(db, QStringLiteral("Select GroupID From Groupmaster Where Name = ?"), {name});
    // Exactly the stored number: through a double 2^53 + 1 would become 2^53
    // (another group's id) and 2.4 the gold group's 2.
    return v.toWholeInt64();
}
