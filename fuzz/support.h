// support.h - what the fuzz targets over launcher code share: a scope that
// frees the launcher's allocations after each input, and a quiet stderr.
#pragma once

// The launcher keeps every block it allocates until the process ends; a fuzz
// target runs it millions of times in one process. While a LauncherHeap lives,
// every block allocated on this thread is recorded (through the sanitizer's
// allocation hooks); the ones still live when it ends are freed then.
class LauncherHeap {
public:
    LauncherHeap();
    ~LauncherHeap();
    LauncherHeap(const LauncherHeap&) = delete;
    LauncherHeap& operator=(const LauncherHeap&) = delete;
};

// Points the C library's stderr at /dev/null, so the launcher's console
// messages do not flood the fuzzer's output. The fuzzer and the sanitizers
// write to file descriptor 2 themselves and are not affected.
void QuietStderr();

// Ends the run as a crash the fuzzer reports, when a property of the code under
// test does not hold.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition))     \
            __builtin_trap(); \
    } while (false)
