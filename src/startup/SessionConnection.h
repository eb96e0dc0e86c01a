#pragma once
// Connecting the session: the window-free part of modBase's OpenConnection
// (ui/OpenConnection.h), which shows what comes of it.
#include "core/MessageError.h"

// A connection that could not be made. The message is what the failure box
// adds below "Server Connection Request Failed!!!": the credentials, the
// setting or the rule of names that is the cause, or nothing where the
// driver or the server refused (their own text is not shown).
class ConnectionFailed : public MessageError {
public:
    using MessageError::MessageError;
};

// Makes a fresh connection with the credential component's server name and
// password and the settings, and puts it in place of the session's previous
// one (which is released first). Throws ConnectionFailed on any failure. The
// password is read from the component for each connection, and the
// program's copies of it are overwritten once the connection is open or has
// failed.
void connectSession();
