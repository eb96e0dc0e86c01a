#pragma once
// The computer's clock as the program reads it. The embedded backend's
// GETDATE() takes its time from here, so a test that fixes the clock knows
// every time the program writes.
#include <QDateTime>

namespace Clock {

// The local date and time: the computer's, or the one a test has fixed.
QDateTime now();

// Test seam: now() gives `fixed` from here on; an invalid date-time gives
// the computer's clock back.
void setFixed(const QDateTime& fixed);

} // namespace Clock
