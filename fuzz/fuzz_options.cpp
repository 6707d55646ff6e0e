// fuzz_options.cpp - the built-in command line on arbitrary text of up to 2047
// bytes: BuildArgv, then the 1.1 option parser, then (with fresh lists) the 1.2
// translation, each on its own copy of the vector. Checked: the vector's shape,
// and that each parser consumes elements from the front only and leaves count
// and vector as they were when it fails.
#include <cstdlib>
#include <cstring>

#include "jre.h"
#include "support.h"
#include "unit/support.h"  // ResetLauncher, shared with the unit tests

namespace {

// After a parse: on success the vector has moved forward by exactly the number
// of elements taken off the count; on failure neither has changed.
void CheckConsumed(bool succeeded, int argc, char** argv, int left, char** rest) {
    if (!succeeded) {
        FUZZ_CHECK(left == argc && rest == argv);
        return;
    }
    FUZZ_CHECK(left >= 0 && left <= argc && rest == argv + (argc - left));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietStderr();  // consoleapp stays true: messages go to the silenced stderr
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size >= sizeof commandLine)
        return 0;
    std::memset(commandLine, 0, sizeof commandLine);
    std::memcpy(commandLine, data, size);
    LauncherHeap heap;

    int argc;
    char** argv;
    BuildArgv(&argc, &argv);
    FUZZ_CHECK(argc >= 0 && argv != nullptr && argv[argc] == nullptr);
    for (int i = 0; i < argc; i++)
        FUZZ_CHECK(argv[i][0] != '\0' && std::strchr(argv[i], ' ') == nullptr);

    {
        JDK1_1InitArgs initArgs;
        std::memset(&initArgs, 0, sizeof initArgs);
        initArgs.classpath = const_cast<char*>("rt.jar");
        int left = argc;
        char** rest = argv;
        const bool succeeded = ParseOptions_1_1(&left, &rest, &initArgs) == 0;
        CheckConsumed(succeeded, argc, argv, left, rest);
        FUZZ_CHECK(initArgs.classpath != nullptr && numProps <= maxProps);
        for (int i = 0; i < numProps; i++)
            FUZZ_CHECK(std::strlen(props[i]) < sizeof commandLine);
    }
    ResetLauncher();

    {
        int left = argc;
        char** rest = argv;
        char* jarName = nullptr;
        char* className = nullptr;
        const bool succeeded = ParseOptions_1_2(&left, &rest, &jarName, &className);
        if (succeeded && (jarName != nullptr || className != nullptr)) {
            // The name is the element just before the arguments left for main.
            FUZZ_CHECK((jarName == nullptr) != (className == nullptr));
            FUZZ_CHECK(rest > argv && rest[-1] == (jarName != nullptr ? jarName : className));
        }
        CheckConsumed(succeeded, argc, argv, left, rest);
        FUZZ_CHECK(numOptions <= maxOptions);
        for (int i = 0; i < numOptions; i++)
            FUZZ_CHECK(options[i].optionString != nullptr && options[i].extraInfo == nullptr);
    }
    ResetLauncher();
    return 0;
}
