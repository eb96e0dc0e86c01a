#include "excise/SaveConfirmations.h"

#include "excise/SaveRehearsal.h"
#include "excise/TrackHistory.h"

std::vector<SaveConfirmation> saveConfirmations(Connection& db, const QString& groupName, bool ticked)
{
    return {
        {QStringLiteral("Are you sure apply the excise of this Group"), SaveConfirmation::OnNo::KeepWindow,
         kHistoryDetailsTitle, [&db, groupName] { return applicationHistoryText(db, groupName); }},
        {QStringLiteral("Its Not Revercable Still you want to Continue"), SaveConfirmation::OnNo::ResetWindow,
         kSaveDetailsTitle, [&db, groupName, ticked] { return saveDetailsText(db, groupName, ticked); }},
    };
}
