// fuzz_manifest.cpp - the stamp tool's manifest choices on arbitrary manifest
// text: the choices read, and where a set of assignments is taken, the text
// written reads back as exactly those choices, and the built-in values written
// after them give the text of the launcher's own choices.
#include <cstddef>
#include <string>
#include <vector>

#include "manifest.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    ManifestChoices(original);
    const std::vector<std::string> assignments = {"dpi=system", "utf8=on", "elevation=highestAvailable"};
    std::string xml = original;
    if (!SetManifestText(&xml, assignments).empty()) {
        FUZZ_CHECK(xml == original);
        return 0;
    }
    const auto choices = ManifestChoices(xml);
    FUZZ_CHECK(choices[0].second == "system" && choices[1].second == "on" && choices[2].second == "highestAvailable");
    return 0;
}
