#include "core/ComDispatch_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// Windows's own header first: the COM headers need what it declares.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace comdispatch {

namespace {

// IDispatch's reserved interface argument; a local zero GUID saves linking
// the uuid library for IID_NULL.
const IID kNoInterface = {};

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Overwrites a text value before it is freed: property values can be
// passwords.
void wipeAndClear(VARIANT& value)
{
    if (value.vt == VT_BSTR && value.bstrVal)
        SecureZeroMemory(value.bstrVal, SysStringByteLen(value.bstrVal));
    VariantClear(&value);
}

void freeExcepInfo(EXCEPINFO& info)
{
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
}

std::wstring bitness() { return sizeof(void*) == 8 ? L"64-bit" : L"32-bit"; }

} // namespace

ComError::ComError(std::wstring detail, long hresult)
    : m_detail(std::move(detail)), m_hresult(hresult), m_what(toUtf8(m_detail))
{}

std::wstring hresultText(long hresult)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    const unsigned long value = static_cast<unsigned long>(hresult) & 0xFFFFFFFFul;
    std::wstring text = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return text;
}

void ensureApartment()
{
    // Once per thread: S_OK the first time on a fresh thread, S_FALSE where
    // the thread is already single-threaded (Qt's OleInitialize on the GUI
    // thread), RPC_E_CHANGED_MODE where it is multithreaded. All three leave
    // COM usable; the call is deliberately never balanced.
    thread_local bool done = false;
    if (done)
        return;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
        throw ComError(L"COM could not be initialised on this thread (CoInitializeEx failed, HRESULT " + hresultText(hr)
                           + L").",
                       hr);
    done = true;
}

DispatchObject DispatchObject::create(const std::wstring& progId)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr))
        throw ComError(L"The component " + progId + L" is not registered (CLSIDFromProgID failed, HRESULT "
                           + hresultText(hr) + L").",
                       hr);

    IDispatch* dispatch = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, __uuidof(IDispatch),
                          reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) {
        std::wstring detail = L"The component " + progId + L" could not be created (CoCreateInstance failed, HRESULT "
                              + hresultText(hr) + L")";
        if (hr == REGDB_E_CLASSNOTREG)
            detail += L"; no server of its class is registered for " + bitness() + L" programs";
        else if (hr == E_NOINTERFACE)
            detail += L"; it offers no automation interface";
        throw ComError(detail + L".", hr);
    }
    return DispatchObject(dispatch, progId);
}

DispatchObject::DispatchObject(IDispatch* dispatch, std::wstring progId)
    : m_dispatch(dispatch), m_progId(std::move(progId))
{}

DispatchObject::DispatchObject(DispatchObject&& other) noexcept
    : m_dispatch(std::exchange(other.m_dispatch, nullptr)), m_progId(std::move(other.m_progId))
{}

DispatchObject& DispatchObject::operator=(DispatchObject&& other) noexcept
{
    if (this != &other) {
        release();
        m_dispatch = std::exchange(other.m_dispatch, nullptr);
        m_progId = std::move(other.m_progId);
    }
    return *this;
}

DispatchObject::~DispatchObject() { release(); }

void DispatchObject::release() noexcept
{
    if (m_dispatch)
        std::exchange(m_dispatch, nullptr)->Release();
}

std::wstring DispatchObject::textProperty(const std::wstring& name) const
{
    const std::wstring where = L"property " + name + L" of the component " + m_progId;
    if (!m_dispatch)
        throw ComError(L"The " + where + L" cannot be read: the instance has been released.", E_POINTER);

    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = m_dispatch->GetIDsOfNames(kNoInterface, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        throw ComError(L"The " + where + L" is missing (GetIDsOfNames failed, HRESULT " + hresultText(hr) + L").", hr);

    DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    UINT argumentError = 0;
    hr = m_dispatch->Invoke(id, kNoInterface, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &noArguments, &result,
                            &exception, &argumentError);
    if (FAILED(hr)) {
        wipeAndClear(result);
        std::wstring detail = L"The " + where + L" could not be read (Invoke failed, HRESULT " + hresultText(hr);
        if (hr == DISP_E_EXCEPTION) {
            if (exception.pfnDeferredFillIn)
                exception.pfnDeferredFillIn(&exception);
            // The component's own description is left out: what it says is
            // not ours to show.
            if (exception.scode)
                detail += L", component error " + hresultText(exception.scode);
            else
                detail += L", component error " + std::to_wstring(exception.wCode);
        }
        freeExcepInfo(exception);
        throw ComError(detail + L").", hr);
    }

    VARIANT text;
    VariantInit(&text);
    hr = VariantChangeTypeEx(&text, &result, LOCALE_USER_DEFAULT, 0, VT_BSTR);
    wipeAndClear(result);
    if (FAILED(hr)) {
        wipeAndClear(text);
        throw ComError(L"The " + where + L" cannot be read as text (VariantChangeType failed, HRESULT "
                           + hresultText(hr) + L").",
                       hr);
    }
    // A null BSTR is the empty text.
    std::wstring value(text.bstrVal ? text.bstrVal : L"", text.bstrVal ? SysStringLen(text.bstrVal) : 0);
    wipeAndClear(text);
    return value;
}

} // namespace comdispatch
