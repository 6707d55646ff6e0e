// splash.cpp - the splash screen of java-main=on, shown as the java program shows
// it: the image of -splash:FILE, else the member of the jar of -jar that its
// manifest's SplashScreen-Image names. The runtime's own splash-screen library
// puts it up before the VM starts, and java.awt.SplashScreen in the application
// finds it in that same library, to update or close it.
#include "jre.h"

#include <cstdlib>
#include <cstring>

typedef void (*SplashInitFunction)();
typedef void (*SplashSetFileJarNameFunction)(const char* file, const char* jar);
typedef int (*SplashLoadFileFunction)(const char* file);
typedef int (*SplashLoadMemoryFunction)(void* data, int size);

// The image to show: a fully qualified path, or one beside the program.
static char* image = nullptr;
// The jar of -jar, whose manifest may name an image.
static const char* jar = nullptr;

void NoteSplashImage(const char* file) {
    std::free(image);
    char* folder = JRE_IsFullyQualified(file) ? nullptr : JRE_GetProgramFolderName();
    image = folder != nullptr ? JRE_Join(folder, file) : JRE_CopyString(file, std::strlen(file));
    std::free(folder);
}

void NoteSplashJar(const char* file) {
    jar = file;
}

// A splash image of up to 16 MiB, more than any start needs.
constexpr std::uint32_t IMAGE_LIMIT = 16u << 20;

// The jar's image: the member its manifest's SplashScreen-Image names, as a new
// block of *size bytes, and its name in *name; null where there is none.
static unsigned char* JarImage(char** name, std::size_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA status;
    if (GetFileAttributesExA(jar, GetFileExInfoStandard, &status) == 0)
        return nullptr;
    HANDLE file = CreateFileA(jar, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    std::size_t length = 0;
    unsigned char* directory =
        JRE_ReadDirectory(file, static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow, &length);
    char* value = directory != nullptr ? JRE_ManifestValue(file, directory, length, "splashscreen-image:") : nullptr;
    unsigned char* data = nullptr;
    if (value != nullptr) {
        // The value without the blanks around it.
        char* start = value + std::strspn(value, " ");
        std::size_t end = std::strlen(start);
        while (end > 0 && start[end - 1] == ' ')
            end--;
        *name = JRE_CopyString(start, end);
        data = JRE_ReadMember(file, directory, length, *name, IMAGE_LIMIT, size);
        std::free(value);
    }
    std::free(directory);
    CloseHandle(file);
    return data;
}

void ShowSplash(const char* javaHome) {
    if (javaHome == nullptr || (image == nullptr && jar == nullptr))
        return;
    // -splash: wins over the jar's own image, as with java.
    char* member = nullptr;
    std::size_t size = 0;
    unsigned char* data = image == nullptr ? JarImage(&member, &size) : nullptr;
    if (image == nullptr && data == nullptr)
        return;
    // A runtime without the library, or one that cannot show the image, starts
    // without a splash screen, as with java.
    char* path = JRE_Join(javaHome, "\\bin\\splashscreen.dll");
    HMODULE library = JRE_LoadLibrary(path);
    std::free(path);
    if (library == nullptr)
        return;
    auto init = JRE_Export<SplashInitFunction>(library, "SplashInit");
    auto name = JRE_Export<SplashSetFileJarNameFunction>(library, "SplashSetFileJarName");
    auto load = JRE_Export<SplashLoadFileFunction>(library, "SplashLoadFile");
    auto loadMemory = JRE_Export<SplashLoadMemoryFunction>(library, "SplashLoadMemory");
    if (init == nullptr || name == nullptr || load == nullptr || loadMemory == nullptr)
        return;
    // The library takes the file by the name other programs know it by.
    char* file = JRE_ShortPath(data != nullptr ? jar : image);
    if (file == nullptr)
        return;
    init();
    if (data != nullptr) {
        name(member, file);
        // The library has read the image by the time it returns.
        loadMemory(data, static_cast<int>(size));
        std::free(data);
    } else {
        name(file, nullptr);
        load(file);
    }
}
