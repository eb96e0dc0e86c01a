#pragma once
// The questions Save asks before it writes, in order, each with what it can
// show on request and what a No does. The window asks them and then runs
// ApplyExcise (frmExciseApplicable::cmdSave_Click); nothing here shows
// anything.
#include "core/Connection.h"
#include "excise/SaveRehearsal.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The titles of the two details boxes.
inline const QString kHistoryDetailsTitle = QStringLiteral("Applied before - Excise Applicable");
inline const QString kSaveDetailsTitle = QStringLiteral("What Save will write - Excise Applicable");

struct SaveConfirmation {
    // What a No does: the window stays as it is, or goes back into view mode.
    enum class OnNo { KeepWindow, ResetWindow };

    QString question;
    OnNo onNo;
    // What the question's "Details…" shows: a box of this title with this
    // text, worked out only when the user asks for it; it writes nothing.
    QString detailsTitle;
    std::function<QString()> details;
};

// The Save of the group `groupName` (saveGroupName) on `db`; `ticked`: the
// box "Excise Applicable". First "Are you sure apply the excise of this
// Group", whose No leaves the window as it is and whose details are what
// was applied to the group before (applicationHistoryText); then "Its Not
// Revercable Still you want to Continue", whose No puts the window back into
// view mode and whose details are what this Save would write
// (saveDetailsText). Each time the second question's details are shown,
// `shown` is set to the dry run they showed, which the Save then holds
// itself to (ApplyExcise). `db` and `shown` must outlive the details.
std::vector<SaveConfirmation> saveConfirmations(Connection& db, const QString& groupName, bool ticked,
                                                std::optional<SaveRehearsal>& shown);
