#pragma once
// The base of the program's exceptions that carry a message: the text, and
// its UTF-8 form for what(). ProgramError, CredentialError, SettingsError
// and HostDb::Error derive from it. (The COM client's ComError keeps a wide
// text of its own: it builds without Qt.)
#include <QByteArray>
#include <QString>

#include <exception>

class MessageError : public std::exception {
public:
    explicit MessageError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
