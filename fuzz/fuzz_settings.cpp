// fuzz_settings.cpp - the packager's settings slot, the expansion of a built-in
// element and the program's own command line on arbitrary bytes: the first
// bytes of an input fill the settings slot (as a damaged or hand-edited launcher
// may carry it), the rest is both an element that expand=on rewrites and, read
// as UTF-16, the wide command line that pass-args splits. Checked: every setting
// is off or holds a value of its own kind; an element without '%' is left as it
// is; the split arguments are as many as the array says, each no longer than
// the line it came from, with the array ended by a null entry.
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

    // Both texts end at their first NUL, as the slot's and GetCommandLineW's do.
    const std::string rest(reinterpret_cast<const char*>(data) + slotSize, size - slotSize);
    const std::string element = rest.c_str();
    char* argv[] = {JRE_CopyString(element.data(), element.size())};
    ExpandArguments(1, argv);
    FUZZ_CHECK(argv[0] != nullptr);
    if (element.find('%') == std::string::npos)
        FUZZ_CHECK(element == argv[0]);

    std::u16string line;
    for (std::size_t i = 0; i + 1 < rest.size() && (rest[i] != 0 || rest[i + 1] != 0); i += 2)
        line += static_cast<char16_t>(static_cast<unsigned char>(rest[i]) | static_cast<unsigned char>(rest[i + 1]) << 8);
    int count = -1;
    WCHAR** arguments = nullptr;
    AddArguments(line.c_str(), &count, &arguments);
    FUZZ_CHECK(count >= 0 && arguments[count] == nullptr);
    for (int i = 0; i < count; i++) {
        std::size_t length = 0;
        while (arguments[i][length] != 0)
            length++;
        FUZZ_CHECK(length <= line.size());
    }
    return 0;
}
