// Prints the version resource of a Windows executable as Windows reads it
// (GetFileVersionInfo, VerQueryValue): the fixed file and product versions,
// then each text of each language block that the file lists. The Windows
// end-to-end test compares what it prints for the deployed program.
//
//   version_resource.exe FILE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

std::string version(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "."
           + std::to_string(LOWORD(low));
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_resource FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    std::string block(size, '\0');
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        std::printf("no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        std::printf("file version %s\n", version(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
        std::printf("product version %s\n", version(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length))
        return 1;
    const auto* translations = static_cast<const Translation*>(value);
    const UINT translationCount = length / sizeof(Translation);
    for (UINT t = 0; t < translationCount; ++t) {
        wchar_t prefix[64];
        swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[t].language, translations[t].codePage);
        std::printf("language %04x, code page %u\n", translations[t].language, translations[t].codePage);
        for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"InternalName", L"OriginalFilename",
                                    L"ProductName", L"ProductVersion", L"CompanyName", L"LegalCopyright"}) {
            const std::wstring path = std::wstring(prefix) + name;
            if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value)
                continue;
            const auto* text = static_cast<const wchar_t*>(value);
            size_t n = length;
            while (n > 0 && text[n - 1] == L'\0')
                --n;
            std::printf("  %s: %s\n", utf8(name, wcslen(name)).c_str(), utf8(text, n).c_str());
        }
    }
    return 0;
}
