#pragma once
// The procedure behind Save: after two confirmations it switches excise
// handling on in the host database for the chosen primary group.
#include <QString>

// What the procedure needs of the Excise Applicable window.
class ExciseForm {
public:
    virtual ~ExciseForm() = default;
    // The text of cmbPrimaryGroup, as shown.
    virtual QString PrimaryGroupText() const = 0;
    // The value of chkExciseApplicable: 1 ticked, 0 unticked.
    virtual int ExciseApplicableValue() const = 0;
    // Puts the window back into view mode.
    virtual void cmdCancel_Click() = 0;
};

void ApplyExcise(ExciseForm& form);

// The GroupID of the group whose Name equals `name` (passed as a query
// parameter); 0 when no group has that name.
qint64 LookupGroupID(const QString& name);
