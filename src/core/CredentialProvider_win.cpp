// The host's credential component on Windows: its registered COM object,
// read through IDispatch by ComDispatch_win.
#include "core/ComDispatch_win.h"
#include "core/CredentialProvider.h"

#include <algorithm>
#include <utility>

namespace {

QString toQString(const std::wstring& text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

CredentialError toCredentialError(const comdispatch::ComError& error)
{
    return CredentialError(toQString(error.detail()));
}

class ComCredentialComponent final : public CredentialProvider {
public:
    explicit ComCredentialComponent(comdispatch::DispatchObject object) : m_object(std::move(object)) {}

    QString ServerName() override { return read(comdispatch::kServerNameProperty); }
    QString pwd() override { return read(comdispatch::kPasswordProperty); }

private:
    QString read(const wchar_t* property)
    {
        try {
            std::wstring value = m_object.textProperty(property);
            QString text = toQString(value);
            // The wide copy may hold the password; do not leave it behind.
            std::fill(value.begin(), value.end(), L'\0');
            return text;
        } catch (const comdispatch::ComError& error) {
            throw toCredentialError(error);
        }
    }

    // Released with this object, so a new component that replaces this one
    // releases the host's previous instance.
    comdispatch::DispatchObject m_object;
};

} // namespace

std::unique_ptr<CredentialProvider> createCredentialProvider()
{
    try {
        // Runs on the user-interface thread, where Qt has usually set up a
        // single-threaded apartment already.
        comdispatch::ensureApartment();
        return std::make_unique<ComCredentialComponent>(
            comdispatch::DispatchObject::create(comdispatch::kHostCredentialProgId));
    } catch (const comdispatch::ComError& error) {
        throw toCredentialError(error);
    }
}
