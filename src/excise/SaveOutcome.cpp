#include "excise/SaveOutcome.h"

#include "core/ProgramError.h"
#include "excise/TrackTable.h"
#include "hostaccess/modBase.h"

namespace {

// The date-time texts as a person reads them: without the blanks the
// statement put around them.
QString trimmed(const QString& text) { return text.trimmed(); }

// The track row, looked for with the very texts its insert gave the server
// (digits, blanks and colons only), so that the server converts them as it
// converted the insert's.
bool hasTrackRow(Connection& db, const TrackRow& row)
{
    const QString sql = QStringLiteral("Select count(*) From ExciseApplicableTrack Where PrimaryGroupID = %1 And "
                                       "BranchID = %2 And UserID = %3 And [Date] = '%4' And [Time] = '%5'")
                            .arg(row.groupId)
                            .arg(row.branchId)
                            .arg(row.userId)
                            .arg(row.dateText, row.timeText);
    return GetFieldValue(db, sql).toWholeInt64() > 0;
}

bool hasVoucherType(Connection& db, const SaveMark::VoucherType& type)
{
    return GetFieldValue(db,
                         QStringLiteral("Select count(*) From VoucherTypeMaster Where VoucherTypeID = %1 And Name = ?")
                             .arg(type.id),
                         {type.name})
               .toWholeInt64()
           > 0;
}

// Whether the database holds the mark. The track row tells alone where the
// Save wrote one; the voucher types otherwise, all of them.
bool holdsMark(Connection& db, const SaveMark& mark)
{
    if (mark.trackRow)
        return hasTrackRow(db, *mark.trackRow);
    for (const SaveMark::VoucherType& type : mark.voucherTypes)
        if (!hasVoucherType(db, type))
            return false;
    return true;
}

QString whereToLook(const SaveMark& mark)
{
    if (mark.trackRow) {
        const TrackRow& row = *mark.trackRow;
        return QStringLiteral("the Save was applied if the table ExciseApplicableTrack holds the row with "
                              "PrimaryGroupID %1, BranchID %2, UserID %3, Date '%4' and Time '%5', and not if it "
                              "holds none.")
            .arg(row.groupId)
            .arg(row.branchId)
            .arg(row.userId)
            .arg(trimmed(row.dateText), trimmed(row.timeText));
    }
    if (mark.voucherTypes.isEmpty())
        return QString();
    const SaveMark::VoucherType& type = mark.voucherTypes.front();
    return QStringLiteral("the Save was applied if the table VoucherTypeMaster holds the voucher type \"%1\" with "
                          "VoucherTypeID %2, and not if it holds none.")
        .arg(type.name)
        .arg(type.id);
}

} // namespace

WriteResult saveOutcomeNotLearnt(const SaveMark& mark)
{
    WriteResult result;
    result.step = WriteStep::Save;
    result.outcome = WriteOutcome::Unknown;
    result.commitAnswerLost = true;
    result.whereToLook = whereToLook(mark);
    return result;
}

WriteResult learnSaveOutcome(Connection& fresh, const SaveMark& mark)
{
    WriteResult result = saveOutcomeNotLearnt(mark);
    if (mark.isEmpty())
        return result;
    bool settled = false;
    try {
        fresh.beginTransaction(SaveLock::Take);
        settled = true;
    } catch (const ProgramError&) {
        // Not granted in time: the lost Save's session may still be open.
    }
    try {
        if (holdsMark(fresh, mark))
            result.outcome = WriteOutcome::Changed;
        else if (settled)
            result.outcome = WriteOutcome::NotChanged;
    } catch (const ProgramError&) {
        // The new connection failed as well: not known.
    }
    if (settled)
        fresh.rollback();
    return result;
}
