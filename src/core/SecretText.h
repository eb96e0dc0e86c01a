#pragma once
// Copies of a secret (the database password, a text that holds it) that
// the program no longer needs are overwritten before they are let go, so
// that they are not left behind in freed memory.
#include <QByteArray>
#include <QString>

// Overwrites the characters or bytes in place, unless another string shares
// them (its last owner overwrites them), and empties the string.
void wipeSecret(QString& text);
void wipeSecret(QByteArray& bytes);
