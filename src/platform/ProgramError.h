#pragma once
// An error that no code of the program handles: it travels up to the handler
// that the user's action started, which reports it and ends the program.
#include <QString>
#include <exception>

class ProgramError : public std::exception {
public:
    ProgramError(long number, QString description)
        : m_number(number), m_description(std::move(description)),
          m_what(m_description.toUtf8()) {}
    // The number a data-access layer reports for a failure that carries no
    // number of its own.
    static constexpr long kUnspecified = -2147467259;

    long number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The two conversion errors the program raises itself.
    static ProgramError overflow() { return ProgramError(6, QStringLiteral("Overflow")); }
    static ProgramError typeMismatch() { return ProgramError(13, QStringLiteral("Type mismatch")); }
    static ProgramError invalidUseOfNull() { return ProgramError(94, QStringLiteral("Invalid use of Null")); }

private:
    long m_number;
    QString m_description;
    QByteArray m_what;
};
