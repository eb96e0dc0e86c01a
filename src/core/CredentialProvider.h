#pragma once
// The host application's credential component: it tells which server to
// connect to and the password of the database login. On Windows it is the
// host's COM component; elsewhere a stand-in reads the same two values from
// an owner-only file. The password goes to the connection only.
#include "core/MessageError.h"

#include <QString>

#include <memory>

class CredentialProvider {
public:
    virtual ~CredentialProvider() = default;
    // Both throw CredentialError when the component cannot give the value.
    virtual QString ServerName() = 0;
    virtual QString pwd() = 0;
};

// The component could not give a value. The message is a sentence for the
// user; it never holds the password.
class CredentialError : public MessageError {
public:
    using MessageError::MessageError;
};

// Creates a new instance of the platform's credential component (by its
// ProgID `LoginDll.clsLogin` on Windows). Throws CredentialError.
std::unique_ptr<CredentialProvider> createCredentialProvider();
