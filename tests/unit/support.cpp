// support.cpp - the shared helpers of the unit tests (see support.h).
#include "support.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules.h"
#include "registry.h"

// Puts the launcher's globals back between tests, lets a test change the folder, environment or
// command line for one scope, and replaces calloc and free in the test program. Each scoped change
// saves the old value in its constructor and puts it back in its destructor. The heap side runs
// through one static record: a HeapWatch clears it and switches it on, the replacements fill it
// while it is on, and the queries read it. Two watches alive at once would therefore share and
// reset the same record.
void ResetLauncher() {
    consoleapp = true;
    USING_JDK = false;
    currentVM = false;
    // A test that sets one of these strings must give it a heap block, as each reset frees them.
    // Assigning the fresh struct then drops the freed pointers.
    std::free(packager.runtime);
    std::free(packager.javaURL);
    std::free(packager.caption);
    packager = PackagerSettings{};
    heapoptsJre = HeapOptions{};
    // Only the array is freed, not the strings its entries point to: the property test adds text
    // owned by its own std::string objects.
    std::free(props);
    props = nullptr;
    numProps = maxProps = 0;
    std::free(options);
    options = nullptr;
    numOptions = maxOptions = 0;
    passedArgs = nullptr;
    numPassedArgs = 0;
    ResetRegistry();
    OverrideModuleFileName(nullptr);
}

TempDir::TempDir() {
    // mkdtemp writes the folder's name over the X's, so the pattern has to be a writable array,
    // not a literal.
    char pattern[] = "/tmp/jvmstub-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::filesystem::current_path(old_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from the value so that a variable that was unset is unset again, not left set to
    // an empty string.
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// A file that does not exist reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ScopedCommandLine::ScopedCommandLine(const std::string& text) {
    std::memcpy(saved_, commandLine, sizeof saved_);
    std::memset(commandLine, 0, sizeof commandLine);
    // At most one byte less than the slot is copied over the zeros, so longer text is cut and a
    // final NUL remains.
    std::memcpy(commandLine, text.data(), std::min(text.size(), sizeof commandLine - 1));
}

ScopedCommandLine::~ScopedCommandLine() {
    std::memcpy(commandLine, saved_, sizeof saved_);
}

// glibc's own entry points: calling calloc or free by name from the replacements would call the
// replacements again.
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void __libc_free(void* block);
// In a build with AddressSanitizer the heap is the sanitizer's, whose free
// takes only its own blocks: the replacements pass calls on to it.
extern "C" [[gnu::weak]] void* __interceptor_calloc(std::size_t count, std::size_t size);
// Being weak, the symbol has a null address when no sanitizer is linked in, which is what the
// replacements test for.
extern "C" [[gnu::weak]] void __interceptor_free(void* block);

namespace {

// Fixed arrays: the replacements must not allocate themselves.
struct Watch {
    bool on = false;
    std::size_t refused = 0;
    std::size_t requests[256];
    std::size_t requestCount = 0;
    char released[256][32];  // the first bytes of each released block, terminated
    std::size_t releasedCount = 0;
};

Watch watch;

}  // namespace

// The sanitizer's own start-up calls free before its shadow memory exists: the
// replacements are not instrumented.
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

extern "C" UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    if (watch.on) {
        // After 256 entries further sizes go unrecorded, but the refusal below still applies.
        if (watch.requestCount < sizeof watch.requests / sizeof watch.requests[0])
            watch.requests[watch.requestCount++] = count * size;
        // The product is compared, so refusing 51 catches 51 items of 1 byte as well as 1 item of
        // 51.
        if (watch.refused != 0 && count * size == watch.refused)
            return nullptr;
    }
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

extern "C" UNINSTRUMENTED void free(void* block) {
    if (watch.on && block != nullptr && watch.releasedCount < sizeof watch.released / sizeof watch.released[0]) {
        char* text = watch.released[watch.releasedCount++];
        // The text must be copied before the block is freed. The block's usable size bounds the
        // read, and at most 31 bytes are kept.
        const std::size_t length = std::min(malloc_usable_size(block), sizeof watch.released[0] - 1);
        std::memcpy(text, block, length);
        text[length] = '\0';
    }
    if (__interceptor_free != nullptr)
        __interceptor_free(block);
    else
        __libc_free(block);
}

HeapWatch::HeapWatch(std::size_t refused) {
    watch.requestCount = watch.releasedCount = 0;
    watch.refused = refused;
    // Switched on last, once the counts and the refused size are in place.
    watch.on = true;
}

HeapWatch::~HeapWatch() {
    watch.on = false;
}

std::vector<std::size_t> HeapWatch::Requests() const {
    const bool on = watch.on;
    watch.on = false;  // the vector's own blocks are not the launcher's
    std::vector<std::size_t> sizes(watch.requests, watch.requests + watch.requestCount);
    watch.on = on;
    return sizes;
}

// The kept copy ends at its first NUL or after 31 bytes, so a longer text cannot match.
bool HeapWatch::Released(const std::string& text) const {
    for (std::size_t i = 0; i < watch.releasedCount; i++)
        if (text == watch.released[i])
            return true;
    return false;
}
