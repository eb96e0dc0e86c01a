#pragma once
// What a failed step had done to the database, as the code around the step
// knows it. An error carries it (ProgramError::outcome()) from the write
// that failed to the report, which tells the user in plain words
// (core/FailureWords.h). An error that no write marked comes from a step
// that only reads: nothing was changed.
#include <QString>

// The program's writes.
enum class WriteStep {
    None,       // no write: the failing step only read
    Save,       // the Save: everything it writes, in one transaction
    LoginStamp, // the login's date of access in the host's user table
    TrackTable, // the creation of the program's own track table at load
};

enum class WriteOutcome {
    NotChanged, // nothing of the write stayed (rolled back, or refused before it was carried out)
    Changed,    // the write was carried out in full (committed) before the failure
    Unknown,    // whether it was carried out could not be learnt
};

struct WriteResult {
    WriteStep step = WriteStep::None;
    WriteOutcome outcome = WriteOutcome::NotChanged;
    // The answer to the write's commit was lost, and the outcome was read
    // back over a new connection (NotChanged or Changed), or could not be
    // (Unknown).
    bool commitAnswerLost = false;
    // Where the outcome can be seen in the database, for a person to look
    // when the program could not (empty where there is no such place).
    QString whereToLook;
};
