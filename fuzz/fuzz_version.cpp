// fuzz_version.cpp - version strings: JRE_ParseVersion on arbitrary text, and
// JRE_MakeVersion on arbitrary parts. An accepted version joins back to itself;
// a rejected one writes no output.
#include <cstdlib>
#include <cstring>
#include <string>

#include "jre.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The whole input up to its first NUL is the version string.
    char *major = nullptr, *minor = nullptr, *micro = nullptr;
    if (JRE_ParseVersion(input.c_str(), &major, &minor, &micro) == 0) {
        FUZZ_CHECK(major != nullptr && minor != nullptr);
        char* joined = JRE_MakeVersion(major, minor, micro);
        FUZZ_CHECK(std::strcmp(joined, input.c_str()) == 0);
        std::free(joined);
    } else {
        FUZZ_CHECK(major == nullptr && minor == nullptr && micro == nullptr);
    }
    std::free(major);
    std::free(minor);
    std::free(micro);

    // NUL-separated parts: major, minor and, when a third is there, micro.
    const char* parts[3] = {nullptr, nullptr, nullptr};
    std::size_t at = 0;
    for (int i = 0; i < 3 && at < size; i++) {
        parts[i] = input.c_str() + at;
        at += std::strlen(parts[i]) + 1;
    }
    char* made = JRE_MakeVersion(parts[0], parts[1], parts[2]);
    if (parts[0] == nullptr || parts[1] == nullptr) {
        FUZZ_CHECK(made == nullptr);
        return 0;
    }
    std::string expected = std::string(parts[0]) + "." + parts[1];
    if (parts[2] != nullptr)
        expected += std::string(".") + parts[2];
    FUZZ_CHECK(made != nullptr && expected == made);
    std::free(made);
    return 0;
}
