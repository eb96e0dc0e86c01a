#pragma once
// The procedure behind Save: after two confirmations it switches excise
// handling on in the host database for the chosen primary group.
#include <QString>

// What the procedure needs of the Excise Applicable window.
class ExciseForm {
public:
    virtual ~ExciseForm() = default;
    // The text of cmbPrimaryGroup, as shown.
    virtual QString primaryGroupText() const = 0;
    // The value of chkExciseApplicable: 1 ticked, 0 unticked.
    virtual int exciseApplicableValue() const = 0;
    // Puts the window back into view mode.
    virtual void cmdCancel_Click() = 0;
};

// Asks "Are you sure apply the excise of this Group" and "Its Not Revercable
// Still you want to Continue". A No at the first leaves the window as it is;
// a No at the second, or an unticked box, only resets the window. Otherwise
// every statement of the run, from the first flag update to the last
// sub-report update, runs in one transaction: it is committed and the window
// reset, or on any error rolled back and the error passed on (nothing of the
// run stays in the database).
// Each question also offers "Details…": the first shows what was applied to
// the group before, the second what this Save would write
// (saveDetailsText); neither writes anything.
void ApplyExcise(ExciseForm& form);

// Everything a Save writes for the group `groupName` (spaces already
// trimmed), from the first flag to the last sub-report list, statement by
// statement over the shared connection. The caller holds the transaction
// around it.
void writeExcise(const QString& groupName);

// The GroupID of the group whose Name equals `name` (passed as a query
// parameter); 0 when no group has that name. A GroupID that is no whole
// number is 13 "Type mismatch", one outside 64 bits 6 "Overflow".
qint64 LookupGroupID(const QString& name);
