// fuzz_registry.cpp - the POSIX stand-in's .reg reader on arbitrary text, then
// registry discovery over the keys it kept. A discovery that succeeds fills
// every field a launch reads next, each a terminated string.
#include <cstring>
#include <initializer_list>

#include "jre.h"
#include "registry.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietStderr();  // the reader reports each bad line there
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    LoadRegistry(reinterpret_cast<const char*>(data), size, "fuzz.reg");
    USING_JDK = false;
    LauncherHeap heap;
    JRESettings settings;
    std::memset(&settings, 0, sizeof settings);
    if (JRE_GetCurrentSettings(&settings) == 0) {
        // strlen reads each string to its end, where the sanitizer looks.
        volatile std::size_t length = 0;
        for (const char* field : {settings.javaHome, settings.runtimeLib, settings.classPath,
                                  settings.majorVersion, settings.minorVersion}) {
            FUZZ_CHECK(field != nullptr);
            length = length + std::strlen(field);
        }
        UsesGeneration_1_1(&settings);
    }
    return 0;
}
