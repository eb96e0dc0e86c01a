#pragma once
// Late-bound access to a COM automation object: create it by its ProgID and
// read its properties as text through IDispatch. Plain Win32 and the
// standard library only, so that it builds and is tested without Qt (see
// windows/). The Qt-facing credential component wraps it.
//
// Nothing here puts a property's value into an error text or anywhere else
// than the returned string.
#include <exception>
#include <string>

struct IDispatch;

namespace comdispatch {

// The host application's credential component and its two text properties.
inline constexpr wchar_t kHostCredentialProgId[] = L"LoginDll.clsLogin";
inline constexpr wchar_t kServerNameProperty[] = L"ServerName";
inline constexpr wchar_t kPasswordProperty[] = L"pwd";

class ComError : public std::exception {
public:
    // hresult is the failing call's HRESULT (a LONG on Windows).
    ComError(std::wstring detail, long hresult);
    // One sentence for the user, with the HRESULT in hex.
    const std::wstring& detail() const { return m_detail; }
    long hresult() const { return m_hresult; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::wstring m_detail;
    long m_hresult;
    std::string m_what;
};

// "0x800401F3": an HRESULT as eight upper-case hex digits.
std::wstring hresultText(long hresult);

// Puts the calling thread into a single-threaded apartment unless it is in
// one already. A thread that is already in the multithreaded apartment is
// accepted as it is (COM then hosts apartment-model objects for it). The
// apartment is never left again: it lasts as long as the thread, which for
// the user-interface thread is the whole run. Throws ComError.
void ensureApartment();

// One instance of an automation object; releases it when destroyed or when
// another instance is moved into it. Use it on the thread that created it.
class DispatchObject {
public:
    // Creates a new instance by ProgID (in-process or local server).
    // Throws ComError: not registered, not creatable, no IDispatch.
    static DispatchObject create(const std::wstring& progId);

    DispatchObject(DispatchObject&& other) noexcept;
    DispatchObject& operator=(DispatchObject&& other) noexcept;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;
    ~DispatchObject();

    // Reads a property (DISPATCH_PROPERTYGET, no arguments) and converts
    // its value to text as automation does (VariantChangeType to VT_BSTR).
    // Throws ComError: no such property, the read failed, or the value
    // cannot be text (a Null, for one).
    std::wstring textProperty(const std::wstring& name) const;

    const std::wstring& progId() const { return m_progId; }

private:
    DispatchObject(IDispatch* dispatch, std::wstring progId);
    void release() noexcept;

    IDispatch* m_dispatch = nullptr;
    std::wstring m_progId;
};

} // namespace comdispatch
