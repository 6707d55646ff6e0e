// resinfo.cpp - a test helper for the Windows build: prints what Windows itself
// reads of a program's resources, through the calls Explorer and installers
// make: each version string of the U.S. English Unicode table
// (GetFileVersionInfoW, VerQueryValueW), the fixed file version, and the count
// of icons (ExtractIconExW). One "name=value" line each, in UTF-8.
#include <windows.h>

#include <cstdio>

namespace {

void Print(const wchar_t* name, const wchar_t* value) {
    char text[4096];
    wchar_t line[2048];
    _snwprintf(line, 2047, L"%ls=%ls\n", name, value);
    line[2047] = 0;
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, sizeof text, nullptr, nullptr);
    if (size > 1)
        std::fwrite(text, 1, size - 1, stdout);
}

constexpr const wchar_t* kNames[] = {L"Comments", L"CompanyName", L"FileDescription", L"FileVersion",
                                     L"InternalName", L"LegalCopyright", L"LegalTrademarks", L"OriginalFilename",
                                     L"PrivateBuild", L"ProductName", L"ProductVersion", L"SpecialBuild"};

}  // namespace

// The narrow entry, which every toolchain links, with the wide arguments.
int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) {
        std::fputs("usage: resinfo PROGRAM\n", stderr);
        return 2;
    }
    const DWORD size = GetFileVersionInfoSizeW(argv[1], nullptr);
    char* info = size > 0 ? new char[size] : nullptr;
    if (info != nullptr && GetFileVersionInfoW(argv[1], 0, size, info)) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info, L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed) {
            wchar_t numbers[64];
            _snwprintf(numbers, 63, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                       HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
            numbers[63] = 0;
            Print(L"fixed", numbers);
        }
        for (const wchar_t* name : kNames) {
            wchar_t path[128];
            _snwprintf(path, 127, L"\\StringFileInfo\\040904b0\\%ls", name);
            path[127] = 0;
            wchar_t* value = nullptr;
            if (VerQueryValueW(info, path, reinterpret_cast<void**>(&value), &length) && length > 0)
                Print(name, value);
        }
    }
    delete[] info;
    wchar_t count[16];
    _snwprintf(count, 15, L"%u", ExtractIconExW(argv[1], -1, nullptr, nullptr, 0));
    count[15] = 0;
    Print(L"icons", count);
    return 0;
}
