// splash.cpp - the splash screen of -splash:FILE with java-main=on, shown as the
// java program shows it: the runtime's own splash-screen library puts up the
// image before the VM starts, and java.awt.SplashScreen in the application finds
// it in that same library, to update or close it.
#include "jre.h"

#include <cstdlib>
#include <cstring>

typedef void (*SplashInitFunction)();
typedef void (*SplashSetFileJarNameFunction)(const char* file, const char* jar);
typedef int (*SplashLoadFileFunction)(const char* file);

// The image to show: a fully qualified path, or one beside the program.
static char* image = nullptr;

void NoteSplashImage(const char* file) {
    std::free(image);
    char* folder = JRE_IsFullyQualified(file) ? nullptr : JRE_GetProgramFolderName();
    image = folder != nullptr ? JRE_Join(folder, file) : JRE_CopyString(file, std::strlen(file));
    std::free(folder);
}

template <typename Function>
static Function Find(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void ShowSplash(const char* javaHome) {
    if (image == nullptr || javaHome == nullptr)
        return;
    // A runtime without the library, or one that cannot show the image, starts
    // without a splash screen, as with java.
    char* path = JRE_Join(javaHome, "\\bin\\splashscreen.dll");
    HMODULE library = JRE_LoadLibrary(path);
    std::free(path);
    if (library == nullptr)
        return;
    auto init = Find<SplashInitFunction>(library, "SplashInit");
    auto name = Find<SplashSetFileJarNameFunction>(library, "SplashSetFileJarName");
    auto load = Find<SplashLoadFileFunction>(library, "SplashLoadFile");
    if (init == nullptr || name == nullptr || load == nullptr)
        return;
    // The library takes the image by the name other programs know it by.
    const DWORD size = GetShortPathNameA(image, nullptr, 0);
    char* file = size != 0 ? static_cast<char*>(JRE_Malloc(size)) : nullptr;
    if (file == nullptr || GetShortPathNameA(image, file, size) >= size)
        return;
    init();
    name(file, nullptr);
    load(file);
}
