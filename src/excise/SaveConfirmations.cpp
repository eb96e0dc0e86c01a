#include "excise/SaveConfirmations.h"

#include "excise/SaveDetailsText.h"
#include "excise/TrackHistory.h"

std::vector<SaveConfirmation> saveConfirmations(Connection& db, const QString& groupName, bool ticked,
                                                std::optional<SaveRehearsal>& shown)
{
    return {
        {QStringLiteral("Are you sure apply the excise of this Group"), SaveConfirmation::OnNo::KeepWindow,
         kHistoryDetailsTitle, [&db, groupName] { return applicationHistoryText(db, groupName); }},
        {QStringLiteral("Its Not Revercable Still you want to Continue"), SaveConfirmation::OnNo::ResetWindow,
         kSaveDetailsTitle,
         [&db, groupName, ticked, &shown] {
             if (!ticked)
                 return untickedDetailsText();
             shown = rehearseSave(db, groupName);
             return saveDetailsText(*shown);
         }},
    };
}
