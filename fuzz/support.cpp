// support.cpp - the fuzz targets' shared helpers (see support.h).
#include "support.h"

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// Blocks allocated inside the scope and not yet freed. An input of the largest
// size makes a few thousand; running out is reported, not ignored.
constexpr std::size_t kCapacity = 1 << 16;
const volatile void* blocks[kCapacity];
std::size_t count = 0;
thread_local bool recording = false;

void OnMalloc(const volatile void* block, std::size_t) {
    if (!recording)
        return;
    FUZZ_CHECK(count < kCapacity);
    blocks[count++] = block;
}

// Most blocks the launcher frees are its newest (scratch copies, grown lists),
// so the search runs from the end.
void OnFree(const volatile void* block) {
    if (!recording)
        return;
    for (std::size_t i = count; i-- > 0;)
        if (blocks[i] == block) {
            blocks[i] = blocks[--count];
            return;
        }
}

const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

}  // namespace

LauncherHeap::LauncherHeap() {
    FUZZ_CHECK(installed && !recording);
    count = 0;
    recording = true;
}

LauncherHeap::~LauncherHeap() {
    recording = false;
    for (std::size_t i = 0; i < count; i++)
        std::free(const_cast<void*>(blocks[i]));
    count = 0;
}

void QuietStderr() {
    // The stream's buffer is given here: left to stdio, it would be allocated at
    // the first message, inside some LauncherHeap, and freed under the stream.
    static char buffer[BUFSIZ];
    if (FILE* null = std::fopen("/dev/null", "w")) {
        std::setvbuf(null, buffer, _IOFBF, sizeof buffer);
        stderr = null;
    }
}
