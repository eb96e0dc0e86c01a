// Windows test of the COM client (src/core/ComDispatch_win.cpp) against
// the stand-in credential component fake_login.dll. Needs fake_login.reg.in
// imported into the registry (the Wine prefix of the Windows tests has it,
// tests/scripts/wine_prefix.sh). Prints one line per check and exits 1 when
// any check fails.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <ole2.h>

#include "core/ComDispatch_win.h"

#include <cstdio>
#include <string>

using comdispatch::ComError;
using comdispatch::DispatchObject;

namespace {

const wchar_t kFakeServerName[] = L"FAKE-HOST\\NO-SUCH-INSTANCE";
const wchar_t kFakePassword[] = L"fake;pw}\u00e9\u20ac";

int g_passed = 0;
int g_failed = 0;

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void check(bool ok, const std::string& name, const std::string& why = {})
{
    if (ok) {
        ++g_passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++g_failed;
        std::printf("FAIL %s: %s\n", name.c_str(), why.c_str());
    }
    std::fflush(stdout);
}

std::string differs(const std::wstring& got, const std::wstring& expected)
{
    return "got \"" + utf8(got) + "\", expected \"" + utf8(expected) + "\"";
}

// What a read gave: the text, or the error's detail.
struct Read {
    bool ok = false;
    std::wstring text;
    long hresult = 0;
};

Read readProperty(const DispatchObject& object, const std::wstring& name)
{
    try {
        return {true, object.textProperty(name), 0};
    } catch (const ComError& error) {
        return {false, error.detail(), error.hresult()};
    }
}

Read createFails(const std::wstring& progId)
{
    try {
        DispatchObject::create(progId);
        return {};
    } catch (const ComError& error) {
        return {true, error.detail(), error.hresult()};
    }
}

LONG liveObjects()
{
    using Count = LONG (*)();
    HMODULE module = GetModuleHandleW(L"fake_login.dll");
    auto count = module
                     ? reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(module, "FakeLoginLiveObjects")))
                     : nullptr;
    return count ? count() : -1;
}

void testHostProperties()
{
    try {
        const DispatchObject login = DispatchObject::create(comdispatch::kHostCredentialProgId);
        const Read server = readProperty(login, comdispatch::kServerNameProperty);
        check(server.ok && server.text == kFakeServerName, "ServerName read through IDispatch",
              differs(server.text, kFakeServerName));
        // The password is compared, never printed, even a fake one.
        const Read password = readProperty(login, comdispatch::kPasswordProperty);
        check(password.ok && password.text == kFakePassword, "pwd read through IDispatch, exact wide text",
              password.ok ? "value differs (" + std::to_string(password.text.size()) + " characters, expected "
                                + std::to_string(std::wstring(kFakePassword).size()) + ")"
                          : utf8(password.text));
    } catch (const ComError& error) {
        check(false, "create LoginDll.clsLogin", utf8(error.detail()));
    }
}

void testConversionsAndReadFailures()
{
    struct Case {
        const wchar_t* property;
        bool ok;
        const wchar_t* expected; // the text, or the whole error detail
        long hresult;
    };
    const Case cases[] = {
        {L"Number", true, L"1534", 0},
        {L"Empty", true, L"", 0},
        {L"NullString", true, L"", 0},
        {L"NullValue", false,
         L"The property NullValue of the component LoginDll.clsLogin cannot be read as text "
         L"(VariantChangeType failed, HRESULT 0x80020005).",
         static_cast<long>(0x80020005)},
        {L"NoSuchProperty", false,
         L"The property NoSuchProperty of the component LoginDll.clsLogin is missing "
         L"(GetIDsOfNames failed, HRESULT 0x80020006).",
         static_cast<long>(0x80020006)},
        // The component's description text stays out of the detail.
        {L"Failing", false,
         L"The property Failing of the component LoginDll.clsLogin could not be read "
         L"(Invoke failed, HRESULT 0x80020009, component error 0x800A0005).",
         static_cast<long>(0x80020009)},
    };
    try {
        const DispatchObject login = DispatchObject::create(comdispatch::kHostCredentialProgId);
        for (const Case& c : cases) {
            const Read read = readProperty(login, c.property);
            const bool ok = read.ok == c.ok && read.text == c.expected && read.hresult == c.hresult;
            check(ok, "property " + utf8(c.property) + (c.ok ? " as text" : " fails"),
                  std::string(read.ok ? "read " : "error ") + differs(read.text, c.expected));
        }
    } catch (const ComError& error) {
        check(false, "create LoginDll.clsLogin", utf8(error.detail()));
    }
}

void testCreationFailures()
{
    const Read unregistered = createFails(L"ExciseTest.NotRegistered");
    const std::wstring expected =
        L"The component ExciseTest.NotRegistered is not registered (CLSIDFromProgID failed, HRESULT 0x800401F3).";
    check(unregistered.ok && unregistered.text == expected && unregistered.hresult == static_cast<long>(0x800401F3),
          "unregistered ProgID fails", unregistered.ok ? differs(unregistered.text, expected) : "it was created");
    if (unregistered.ok)
        std::printf("     detail: %s\n", utf8(unregistered.text).c_str());

    // Registered, but its server DLL is not there. The HRESULT is the
    // system's to choose.
    const Read missing = createFails(L"ExciseTest.MissingServer");
    const std::wstring prefix =
        L"The component ExciseTest.MissingServer could not be created (CoCreateInstance failed, HRESULT 0x";
    check(missing.ok && missing.text.compare(0, prefix.size(), prefix) == 0 && missing.hresult < 0,
          "registered ProgID without its server fails", missing.ok ? utf8(missing.text) : "it was created");
    if (missing.ok)
        std::printf("     detail: %s\n", utf8(missing.text).c_str());
}

void testRelease()
{
    try {
        {
            DispatchObject login = DispatchObject::create(comdispatch::kHostCredentialProgId);
            check(liveObjects() == 1, "one instance alive after create", std::to_string(liveObjects()));
            login = DispatchObject::create(comdispatch::kHostCredentialProgId);
            check(liveObjects() == 1, "replacing an instance releases the previous one",
                  std::to_string(liveObjects()) + " alive");
            const Read server = readProperty(login, comdispatch::kServerNameProperty);
            check(server.ok && server.text == kFakeServerName, "the replacement reads",
                  differs(server.text, kFakeServerName));
        }
        check(liveObjects() == 0, "destroying the instance releases it", std::to_string(liveObjects()) + " alive");
    } catch (const ComError& error) {
        check(false, "create LoginDll.clsLogin", utf8(error.detail()));
    }
}

// A thread already in the multithreaded apartment: ensureApartment accepts
// it, and COM hosts the apartment-model object for it.
DWORD WINAPI multithreadedReader(void* out)
{
    auto* read = static_cast<Read*>(out);
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        comdispatch::ensureApartment();
        const DispatchObject login = DispatchObject::create(comdispatch::kHostCredentialProgId);
        *read = readProperty(login, comdispatch::kServerNameProperty);
    } catch (const ComError& error) {
        *read = {false, error.detail(), error.hresult()};
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return 0;
}

void testMultithreadedCaller()
{
    Read read;
    HANDLE thread = CreateThread(nullptr, 0, multithreadedReader, &read, 0, nullptr);
    if (!thread) {
        check(false, "caller in the multithreaded apartment", "CreateThread failed");
        return;
    }
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
    check(read.ok && read.text == kFakeServerName, "caller in the multithreaded apartment reads ServerName",
          read.ok ? differs(read.text, kFakeServerName) : utf8(read.text));
    check(liveObjects() == 0, "and releases its instance", std::to_string(liveObjects()) + " alive");
}

} // namespace

int main()
{
    // As Qt's GUI thread does before the program runs: the thread is in a
    // single-threaded apartment already.
    if (FAILED(OleInitialize(nullptr))) {
        std::printf("FAIL OleInitialize\n");
        return 1;
    }
    try {
        comdispatch::ensureApartment();
        check(true, "apartment accepted after OleInitialize");
    } catch (const ComError& error) {
        check(false, "apartment accepted after OleInitialize", utf8(error.detail()));
    }

    testHostProperties();
    testConversionsAndReadFailures();
    testCreationFailures();
    testRelease();
    testMultithreadedCaller();

    OleUninitialize();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
