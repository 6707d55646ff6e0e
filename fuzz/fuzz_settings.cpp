// fuzz_settings.cpp - the packager's settings slot and the program's own command
// line on arbitrary bytes: the first bytes of an input fill the settings slot
// (as a damaged or hand-edited launcher may carry it), the rest is the command
// line that pass-args splits. Checked: every setting is off or holds a value of
// its own kind, and the split arguments follow the built-in ones, each no longer
// than the line it came from, with the vector still ended by a null entry.
#include <cstring>
#include <string>

#include "jre.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietStderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    LauncherHeap heap;

    char slot[JRE_SETTINGS_SIZE] = {};
    const std::size_t slotSize = size < sizeof slot ? size : sizeof slot;
    std::memcpy(slot, data, slotSize);
    PackagerSettings settings;
    ParseSettings(slot, &settings);
    if (settings.runtime != nullptr) {
        const std::size_t length = std::strlen(settings.runtime);
        FUZZ_CHECK(length > 0 && length < MAX_PATH);
        for (const char* c = settings.runtime; *c != '\0'; c++)
            FUZZ_CHECK(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7f);
    }
    FUZZ_CHECK(settings.minJava >= 0 && settings.minJava <= 999);

    // The command line ends at its first NUL, as GetCommandLineA's text does.
    const std::string line(reinterpret_cast<const char*>(data) + slotSize, size - slotSize);
    char builtIn[] = "Main";
    char** argv = static_cast<char**>(JRE_Malloc(2 * sizeof(char*)));
    argv[0] = builtIn;
    int argc = 1;
    AddArguments(line.c_str(), &argc, &argv);
    FUZZ_CHECK(argc >= 1 && argv[0] == builtIn && argv[argc] == nullptr);
    for (int i = 1; i < argc; i++)
        FUZZ_CHECK(argv[i] != nullptr && std::strlen(argv[i]) <= std::strlen(line.c_str()));
    return 0;
}
