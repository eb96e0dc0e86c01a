#pragma once
// Why a Save would fail, in words, beside the error it reports ("Run-time
// error '6': Overflow" says nothing of the identifier that does not fit):
// for the details of the second Save confirmation.
#include "core/Connection.h"
#include "excise/SaveRehearsal.h"

#include <QString>

#include <exception>
#include <vector>

// The cause of `error`, which the Save's last statement of `statements`
// (the failing one) raised. A value the program could not take is read
// again on `db` (still inside the dry run's transaction) to name it: "the
// next VoucherTypeID would be 32768".
QString saveFailureWords(Connection& db, const std::vector<SaveRehearsal::Statement>& statements,
                         const std::exception& error);
