// A stand-in for the host's credential component, for the Windows tests
// only: an in-process, apartment-model COM server whose object answers
// IDispatch by hand (no type library, no IDL). Every value is a fake.
//
// Properties (read-only; names match case-insensitively as automation's do):
//   ServerName   VT_BSTR  L"FAKE-HOST\\NO-SUCH-INSTANCE", or the value of the
//                         environment variable EXCISE_FAKE_LOGIN_SERVER_NAME
//   pwd          VT_BSTR  L"fake;pw}\u00e9\u20ac" (a ';', a '}' and non-ASCII), or
//                         the first line of the UTF-8 file that the environment
//                         variable EXCISE_FAKE_LOGIN_PWD_FILE names
//   Number       VT_I4    1534
//   Empty        VT_EMPTY
//   NullString   VT_BSTR  a null BSTR (how automation often passes "")
//   NullValue    VT_NULL
//   Failing      raises DISP_E_EXCEPTION, scode 0x800A0005, with a
//                description that must never reach the client's error text
//
// FakeLoginLiveObjects() tells how many objects are alive, so that a test
// can see its client release them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <new>
#include <string>

namespace {

// {B79F9733-8C11-4470-BA8B-C31DB8792CAF}; registered by fake_login.reg.in.
const CLSID kFakeLoginClsid = {0xb79f9733, 0x8c11, 0x4470, {0xba, 0x8b, 0xc3, 0x1d, 0xb8, 0x79, 0x2c, 0xaf}};

LONG g_liveObjects = 0;
LONG g_serverLocks = 0;

enum : DISPID {
    kServerName = 1,
    kPwd,
    kNumber,
    kEmpty,
    kNullString,
    kNullValue,
    kFailing,
};

struct Member {
    const wchar_t* name;
    DISPID id;
};

const Member kMembers[] = {
    {L"ServerName", kServerName}, {L"pwd", kPwd},
    {L"Number", kNumber},         {L"Empty", kEmpty},
    {L"NullString", kNullString}, {L"NullValue", kNullValue},
    {L"Failing", kFailing},
};

// The value a test chose for a property: the environment variable's value,
// or (fromFile) the first line of the UTF-8 file it names; the fixed value
// when the variable is not set. The component lives in its client's process,
// so the variable is the client's.
std::wstring chosen(const wchar_t* variable, bool fromFile, const wchar_t* fixed)
{
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(variable, buffer, 1024);
    if (length == 0 || length >= 1024)
        return fixed;
    const std::wstring value(buffer, length);
    if (!fromFile)
        return value;
    const HANDLE file = CreateFileW(value.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fixed;
    char bytes[1024];
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    if (!ok)
        return fixed;
    DWORD end = 0;
    while (end < read && bytes[end] != '\n' && bytes[end] != '\r')
        ++end;
    if (end == 0)
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(end), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(end), text.data(), size);
    return text;
}

bool sameIid(REFIID a, REFIID b) { return IsEqualGUID(a, b) != FALSE; }

class FakeLogin final : public IDispatch {
public:
    FakeLogin() { InterlockedIncrement(&g_liveObjects); }
    FakeLogin(const FakeLogin&) = delete;
    FakeLogin& operator=(const FakeLogin&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (sameIid(iid, __uuidof(IUnknown)) || sameIid(iid, __uuidof(IDispatch))) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!names || !ids)
            return E_POINTER;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const Member& member : kMembers)
                if (names[i] && lstrcmpiW(names[i], member.name) == 0)
                    ids[i] = member.id;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) override
    {
        if (id < kServerName || id > kFailing)
            return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        if (!result)
            return E_POINTER;
        VariantInit(result);
        switch (id) {
        case kServerName:
            return text(result, chosen(L"EXCISE_FAKE_LOGIN_SERVER_NAME", false, L"FAKE-HOST\\NO-SUCH-INSTANCE"));
        case kPwd:
            return text(result, chosen(L"EXCISE_FAKE_LOGIN_PWD_FILE", true, L"fake;pw}\u00e9\u20ac"));
        case kNumber:
            result->vt = VT_I4;
            result->lVal = 1534;
            return S_OK;
        case kEmpty:
            return S_OK;
        case kNullString:
            result->vt = VT_BSTR;
            result->bstrVal = nullptr;
            return S_OK;
        case kNullValue:
            result->vt = VT_NULL;
            return S_OK;
        default: // kFailing
            if (exception) {
                *exception = EXCEPINFO{};
                exception->scode = static_cast<SCODE>(0x800A0005);
                exception->bstrSource = SysAllocString(L"FakeLogin");
                exception->bstrDescription = SysAllocString(L"fake-description-never-shown");
            }
            return DISP_E_EXCEPTION;
        }
    }

private:
    ~FakeLogin() { InterlockedDecrement(&g_liveObjects); }

    static HRESULT text(VARIANT* result, const std::wstring& value)
    {
        result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        if (!result->bstrVal)
            return E_OUTOFMEMORY;
        result->vt = VT_BSTR;
        return S_OK;
    }

    LONG m_refs = 1;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (sameIid(iid, __uuidof(IUnknown)) || sameIid(iid, __uuidof(IClassFactory))) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the life of the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeLogin* object = new (std::nothrow) FakeLogin;
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_serverLocks);
        else
            InterlockedDecrement(&g_serverLocks);
        return S_OK;
    }
};

Factory g_factory;

} // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!sameIid(clsid, kFakeLoginClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

LONG FakeLoginLiveObjects() { return g_liveObjects; }

} // extern "C"
