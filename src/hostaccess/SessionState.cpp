#include "hostaccess/SessionState.h"

#include "core/ProgramError.h"

namespace {
SessionState& instance()
{
    static SessionState state;
    return state;
}
} // namespace

SessionState& session() { return instance(); }

void resetSession() { instance() = SessionState(); }

Connection& currentConnection()
{
    SessionState& s = instance();
    if (!s.SharedConnection)
        throw ProgramError::objectClosed();
    return *s.SharedConnection;
}
