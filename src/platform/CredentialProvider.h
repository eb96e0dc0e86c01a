#pragma once
// The host application's credential component: it tells which server to
// connect to and the password of the database login. On Windows it is the
// host's COM component; elsewhere a stand-in reads the same two values from
// an owner-only file. The password goes to the connection only.
#include <QString>

#include <memory>

class CredentialProvider {
public:
    virtual ~CredentialProvider() = default;
    // Both throw CredentialError when the component cannot give the value.
    virtual QString ServerName() = 0;
    virtual QString pwd() = 0;
};

class CredentialError : public std::exception {
public:
    explicit CredentialError(QString detail) : m_detail(std::move(detail)), m_what(m_detail.toUtf8()) {}
    // A sentence for the user; never holds the password.
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_detail;
    QByteArray m_what;
};

// Creates a new instance of the platform's credential component (by its
// ProgID `LoginDll.clsLogin` on Windows). Throws CredentialError.
std::unique_ptr<CredentialProvider> createCredentialProvider();
