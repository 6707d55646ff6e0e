// machine.cpp - the processor a VM library is built for, read from its PE
// header before it is loaded: a runtime of another architecture than the
// program's cannot be loaded by it (on ARM64 Windows, the x64 and ARM64
// programs read the same registry view and may find either), so the search
// goes on past it and, where nothing else fits, says which program to use.
#include "jre.h"

#include <cstring>

// The PE file header's machine field, and how the launcher names each.
struct Machine {
    unsigned code;
    int width;
    const char* name;
};
static constexpr Machine MACHINES[] = {
    {0x014C, 32, "x86"},
    {0x8664, 64, "x64"},
    {0xAA64, 64, "ARM64"},
};

// The machine this program is built for: what its compiler targets.
#if defined(__aarch64__) || defined(_M_ARM64)
static constexpr unsigned PROGRAM = 0xAA64;
#elif defined(__x86_64__) || defined(_M_X64)
static constexpr unsigned PROGRAM = 0x8664;
#else
static constexpr unsigned PROGRAM = 0x014C;
#endif

// The first library the search passed over for its machine.
static unsigned passedMachine;

static const Machine* Find(unsigned code) {
    for (const Machine& machine : MACHINES)
        if (machine.code == code)
            return &machine;
    return nullptr;
}

unsigned JRE_ImageMachine(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    unsigned char head[1024];
    DWORD size = 0, count = 0;
    while (size < sizeof head && ReadFile(file, head + size, sizeof head - size, &count, nullptr) && count > 0)
        size += count;
    CloseHandle(file);
    if (size < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return 0;
    const DWORD pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | static_cast<DWORD>(head[0x3F]) << 24;
    if (pe > size - 6 || std::memcmp(head + pe, "PE\0\0", 4) != 0)
        return 0;
    const unsigned machine = head[pe + 4] | head[pe + 5] << 8;
    return Find(machine) != nullptr ? machine : 0;
}

bool JRE_MachineMisfit(char* text, std::size_t size, unsigned machine) {
    const Machine* runtime = Find(machine);
    const Machine* program = Find(PROGRAM);
    if (runtime == nullptr || runtime == program)
        return false;
    if (runtime->width != program->width)
        JRE_AppendText(text, size, "The Java runtime is %d-bit, and this program is %d-bit: it needs a %d-bit Java runtime.",
                       runtime->width, program->width, program->width);
    else
        JRE_AppendText(text, size, "The Java runtime is %s, and this program is %s: use the %s launcher.",
                       runtime->name, program->name, runtime->name);
    return true;
}

bool JRE_FitsProgram(const char* library) {
    const unsigned machine = JRE_ImageMachine(library);
    if (machine == 0 || machine == PROGRAM)
        return true;
    if (passedMachine == 0)
        passedMachine = machine;
    return false;
}

bool JRE_PassedMachine(char* text, std::size_t size) {
    return JRE_MachineMisfit(text, size, passedMachine);
}
