// appid.cpp - the identity the taskbar knows the application by: with app-id,
// the process's explicit AppUserModelID, so that its windows group and pin under
// the application's own name (its jump list and notifications with them) rather
// than under the program's path.
#include "jre.h"

#include <cstring>

FARPROC JRE_ShellFunction(const char* name) {
    static const char NAME[] = "\\shell32.dll";
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof NAME > MAX_PATH)
        return nullptr;
    std::memcpy(path + length, NAME, sizeof NAME);
    HMODULE shell = LoadLibraryA(path);
    return shell != nullptr ? GetProcAddress(shell, name) : nullptr;
}

typedef long(WINAPI* SetAppIdFunction)(const WCHAR* id);

void SetAppId() {
    if (packager.appId == nullptr)
        return;
    // The ID is ASCII (JRE_IsAppId), so each byte is its own UTF-16 unit.
    WCHAR id[JRE_MAX_APP_ID + 1] = {};
    for (std::size_t i = 0; packager.appId[i] != '\0'; i++)
        id[i] = static_cast<WCHAR>(packager.appId[i]);
    auto set = reinterpret_cast<SetAppIdFunction>(
        reinterpret_cast<void*>(JRE_ShellFunction("SetCurrentProcessExplicitAppUserModelID")));
    if (set != nullptr)
        set(id);
}
