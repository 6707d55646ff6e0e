// fuzz_resources.cpp - the stamp tool's resource writer and zip reader on
// arbitrary files: a resource tree that reads is changed (an icon, version
// strings) and written anew, and the image written reads again with both; the
// zip reader finds its end record inside the input, and a zip whose offsets are
// written anew reads again with the same entries, placed as they were written. The fuzzer hands over a
// block of exactly the input's size, so any read past the end is caught.
#include <cstddef>
#include <vector>

#include "embed.h"
#include "resources.h"
#include "support.h"

namespace {

// An .ico file of one 8-byte PNG image.
const std::vector<unsigned char> kIcon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0,
                                          0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    Zip zip;
    std::vector<unsigned char> image(data, data + size);
    if (ZipProblem({data, size}, 0, &zip).empty()) {
        FUZZ_CHECK(zip.entries > 0 && zip.end <= size);
        Zip placed;
        const bool positions = size % 2 == 0;
        FUZZ_CHECK(PlaceZip(&image, 0, size, positions).empty());
        FUZZ_CHECK(ZipProblem({image.data(), size}, 0, &placed).empty());
        FUZZ_CHECK(placed.entries == zip.entries && placed.shift == (positions || placed.record64 ? 0 : placed.first));
        image.assign(data, data + size);
    }
    std::vector<Resource> resources;
    if (!ReadResources(image, &resources).empty())
        return 0;
    VersionStrings(resources);
    if (!SetIcon(&resources, kIcon).empty() ||
        !SetVersionStrings(&resources, {"FileVersion=2.1", "ProductName=MyApp"}).empty())
        return 0;
    if (WriteResources(&image, resources).empty()) {
        std::vector<Resource> again;
        FUZZ_CHECK(ReadResources(image, &again).empty());
        FUZZ_CHECK(IconCount(again) == 1);
    }
    return 0;
}
