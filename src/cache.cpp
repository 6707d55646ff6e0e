// cache.cpp - the start-up cache that a launcher stamped with cache=on keeps for
// each user: the runtime's dynamic class archive or, on Java 25 and later, its
// AOT cache, in %LOCALAPPDATA%\<program name>\jvmcache. The runtime's own checks
// miss a jar rebuilt with the same size and time (its AOT cache checks no jar at
// all), and a damaged file can crash it, so each file is named by a key over
// everything that could make it stale, written by the VM under a name of the
// writing process's own, and promoted only once its checksum holds. A start
// then knows the promoted file by its identity, which its name holds too, and
// has the VM map it unchecked; a file that is no longer the one promoted is
// checked again, by its checksum and by the VM.
#include "cachekey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Files ------------------------------------------------------------------------

// Opened with share mode 0: no other process can open it so while the handle
// lives, and the system closes it when the process ends, however it ends.
static HANDLE OpenExclusive(const char* path, DWORD creation) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What a cache is made of, in the order tried.
struct Mechanism {
    int least;              // the lowest Java version with it
    bool java;              // bin\java.exe assembles it after the run, from the configuration the run records
    const char* extension;  // the promoted file's
    std::uint32_t magic;    // a finished file's first four bytes, little-endian
    const char* create;     // the option that has the VM write what the run records, before its path
    const char* use;        // the option that has the VM map it, before its path
    const char* verify;     // an option that has the VM check it as it maps it, or null
    const char* quiet;      // the -Xlog tags whose warnings would reach standard output
    const char* refused;    // the prefixes of options with which the VM refuses to write it, or to map it
};

// The dynamic archive lies on top of the runtime's base archive, and Java 17 to 24
// end their VM at start-up where there is none ("DynamicDumpSharedSpaces is
// unsupported when base CDS archive is not loaded"; 25 writes nothing). The AOT
// cache is the runtime's whole: a jlink'ed Java 25 without a base archive makes
// and maps one, given bin\java.exe. A VM given a refused option ends at
// start-up, before main, with status 1 ("Cannot use the following option when
// dumping the shared archive"; no native agent, no Java agent for the dynamic
// archive), or maps no AOT cache with the debugger's agent (every start says
// so on standard error): such a start gets no cache.
constexpr const char* DUMP_REFUSES = "--limit-modules -agentlib: -agentpath: -Xrun -javaagent:";
constexpr Mechanism MECHANISMS[] = {
    {25, true,  ".aot", 0xF00BABA2u, "-XX:AOTConfiguration=",     "-XX:AOTCache=",          nullptr,                  "aot cds", "--limit-modules -agentlib:jdwp -Xrunjdwp"},
    {25, false, ".jsa", 0xF00BABA8u, "-XX:ArchiveClassesAtExit=", "-XX:SharedArchiveFile=", "-XX:+VerifySharedSpaces", "aot cds", DUMP_REFUSES},
    {17, false, ".jsa", 0xF00BABA8u, "-XX:ArchiveClassesAtExit=", "-XX:SharedArchiveFile=", "-XX:+VerifySharedSpaces", "cds",     DUMP_REFUSES},
};

constexpr std::uint32_t BASE_MAGIC = 0xF00BABA2u;  // a base archive's first four bytes

// The runtime's bin\java.exe, as a new string.
static char* JavaProgram(const JRESettings* settings) {
    return JRE_Join(settings->javaHome, "\\bin\\java.exe");
}

// What an option does to the compressed object pointers, which choose the
// runtime's default base archive: classes.jsa with them, classes_nocoops.jsa
// without. Options that may choose another archive, or none, or turn them off in
// a way that depends on the machine (MaxRAM on one with much memory) leave it
// unknown; so does a file of options, which could hold any of them.
enum class Oops { On, Off, Never, Heap, Unknown };

struct OopsOption {
    const char* prefix;
    Oops effect;
};

constexpr OopsOption OOPS_OPTIONS[] = {
    {"-XX:+UseCompressedOops",          Oops::On},
    {"-XX:-UseCompressedOops",          Oops::Off},
    {"-XX:+UseZGC",                     Oops::Never},  // whatever follows
    {"-Xmx",                            Oops::Heap},
    {"-XX:MaxHeapSize=",                Oops::Heap},
    {"-XX:MaxRAM",                      Oops::Unknown},
    {"-XX:ObjectAlignmentInBytes=",     Oops::Unknown},
    {"-XX:-UseCompressedClassPointers", Oops::Unknown},
    {"-XX:+UseCompactObjectHeaders",    Oops::Unknown},
    {"-XX:Flags=",                      Oops::Unknown},
    {"-XX:VMOptionsFile=",              Oops::Unknown},
};

// What the option does to `oops` (on or off so far); false where it leaves them unknown.
static bool ApplyOops(const char* option, bool* oops, bool* zgc, std::uint64_t* heap) {
    for (const OopsOption& row : OOPS_OPTIONS) {
        const std::size_t length = std::strlen(row.prefix);
        if (std::strncmp(option, row.prefix, length) != 0)
            continue;
        switch (row.effect) {
        case Oops::On:
        case Oops::Off:
            *oops = row.effect == Oops::On;
            return true;
        case Oops::Never:
            *zgc = true;
            return true;
        case Oops::Heap:
            *heap = JRE_SizeValue(option + length);
            return *heap != 0;
        case Oops::Unknown:
            return false;
        }
    }
    return true;
}

// The words of an environment variable the VM reads options from, each applied in turn.
static bool ApplyVariable(const char* name, bool* oops, bool* zgc, std::uint64_t* heap) {
    char* value = Variable(name);
    bool known = value == nullptr || std::strpbrk(value, "'\"") == nullptr;  // the VM's quotes: not followed here
    for (char* word = value != nullptr ? std::strtok(value, " \t\r\n") : nullptr; known && word != nullptr;
         word = std::strtok(nullptr, " \t\r\n"))
        known = ApplyOops(word, oops, zgc, heap);
    std::free(value);
    return known;
}

// Whether the runtime will load the base archive that a dynamic archive needs:
// the default one beside its VM library that the options in use choose (the
// launcher adds no archive where the options name one of their own), present
// and a base archive. The VM reads JAVA_TOOL_OPTIONS before its options and
// _JAVA_OPTIONS after them.
static bool HasBaseArchive(const JRESettings* settings, const JavaVMOption* options, int count) {
    bool oops = true, zgc = false, known = true;
    std::uint64_t heap = 0;
    known = ApplyVariable("JAVA_TOOL_OPTIONS", &oops, &zgc, &heap);
    for (int i = 0; known && i < count; i++)
        known = ApplyOops(options[i].optionString, &oops, &zgc, &heap);
    known = known && ApplyVariable("_JAVA_OPTIONS", &oops, &zgc, &heap);
    // Compressed, they reach a heap of 31 GiB, and none of 32 GiB; in between it
    // depends on where the system places the heap.
    constexpr std::uint64_t GIB = std::uint64_t(1) << 30;
    if (!known || (heap > 31 * GIB && heap < 32 * GIB))
        return false;
    const bool compressed = oops && !zgc && heap < 32 * GIB;
    char* library = JRE_CopyString(settings->runtimeLib, std::strlen(settings->runtimeLib));
    char* slash = std::strrchr(library, '\\');
    if (slash != nullptr)
        slash[1] = '\0';
    char* base = JRE_Join(slash != nullptr ? library : "", compressed ? "classes.jsa" : "classes_nocoops.jsa");
    HANDLE file = OpenForReading(base);
    unsigned char magic[4] = {};
    const bool loads = file != INVALID_HANDLE_VALUE && JRE_ReadAt(file, 0, magic, 4) && JRE_Little32(magic) == BASE_MAGIC;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    std::free(base);
    std::free(library);
    return loads;
}

// Whether `option` begins with one of the blank-separated prefixes of `list`.
static bool HasPrefix(const char* option, const char* list) {
    for (const char* prefix = list; *prefix != '\0';) {
        const std::size_t length = std::strcspn(prefix, " ");
        if (length > 0 && std::strncmp(option, prefix, length) == 0)
            return true;
        prefix += length + (prefix[length] == ' ' ? 1 : 0);
    }
    return false;
}

// Whether the VM is to read an option with which it refuses to write the
// mechanism's file: among the options, or the words of a variable it reads
// options from.
static bool Refuses(const Mechanism* mechanism, const JavaVMOption* options, int count) {
    bool refused = false;
    for (int i = 0; !refused && i < count; i++)
        refused = HasPrefix(options[i].optionString, mechanism->refused);
    for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) {
        char* value = Variable(name);
        for (char* word = value != nullptr ? std::strtok(value, " \t\r\n") : nullptr; !refused && word != nullptr;
             word = std::strtok(nullptr, " \t\r\n"))
            refused = HasPrefix(word, mechanism->refused);
        std::free(value);
    }
    return refused;
}

static const Mechanism* ChooseMechanism(const JRESettings* settings, const JavaVMOption* options, int count) {
    if (settings->javaHome == nullptr || settings->runtimeLib == nullptr)
        return nullptr;
    const int version = JRE_RuntimeVersion(settings);
    char* java = JavaProgram(settings);
    const bool hasJava = JRE_Exists(java);
    std::free(java);
    for (const Mechanism& mechanism : MECHANISMS)
        if (version >= mechanism.least && (hasJava || !mechanism.java))
            return (mechanism.java || HasBaseArchive(settings, options, count)) && !Refuses(&mechanism, options, count)
                       ? &mechanism
                       : nullptr;
    return nullptr;
}

// The VM library ----------------------------------------------------------------

// Whether the VM library holds each flag that `options` name ("-XX:+Name",
// "-XX:Name=value") as a text of its own, which is how HotSpot keeps its flag
// table: a runtime refuses to start on a flag it does not know. Read once, when
// a cache is to be made, since the key changes with the library.
static bool KnowsFlags(const char* library, const char* const* options) {
    char names[8][64] = {};
    std::size_t lengths[8] = {};
    int count = 0;
    for (; options[count] != nullptr && count < 8; count++) {
        const char* name = options[count] + 4;  // after "-XX:"
        if (*name == '+' || *name == '-')
            name++;
        const std::size_t length = std::strcspn(name, "=");
        if (length + 2 > sizeof names[0])
            return false;
        std::memcpy(names[count] + 1, name, length);  // between two NULs
        lengths[count] = length + 2;
    }
    HANDLE file = OpenForReading(library);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD CHUNK = 1 << 16, OVERLAP = 64;
    char* buffer = static_cast<char*>(JRE_Malloc(CHUNK + OVERLAP));
    unsigned found = 0;
    DWORD kept = 0, read = 0;
    while (ReadFile(file, buffer + kept, CHUNK, &read, nullptr) && read > 0) {
        const DWORD size = kept + read;
        for (DWORD at = 0; at + 2 < size; at++) {
            if (buffer[at] != '\0')
                continue;
            for (int n = 0; n < count; n++)
                if (buffer[at + 1] == names[n][1] && at + lengths[n] <= size &&
                    std::memcmp(buffer + at, names[n], lengths[n]) == 0)
                    found |= 1u << n;
        }
        kept = std::min<DWORD>(size, OVERLAP);
        std::memmove(buffer, buffer + size - kept, kept);
    }
    CloseHandle(file);
    std::free(buffer);
    return found == (1u << count) - 1;
}

// The folder -----------------------------------------------------------------------

// %LOCALAPPDATA%\<program name>\jvmcache, each folder made where it is missing
// (a host's cache folder may not exist yet); null when
// it cannot be had. LOCALAPPDATA beyond the ANSI code page is taken by its
// short name. Only a fully qualified LOCALAPPDATA is taken: the VM maps
// what lies there as code, so the current directory must not choose it.
static char* CacheFolder() {
    char* base = JRE_VariableValue("LOCALAPPDATA", 12, false, false);
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    char* slash = std::strrchr(program, '\\');
    if (base == nullptr || !JRE_IsFullyQualified(base) || length == 0 || length >= MAX_PATH || slash == nullptr) {
        std::free(base);
        return nullptr;
    }
    char* dot = std::strrchr(slash, '.');
    if (dot != nullptr)
        *dot = '\0';
    const std::size_t size = std::strlen(base) + std::strlen(slash) + 12;
    char* folder = static_cast<char*>(JRE_Malloc(size));
    CreateDirectoryA(base, nullptr);
    std::snprintf(folder, size, "%s%s", base, slash);
    CreateDirectoryA(folder, nullptr);
    std::snprintf(folder, size, "%s%s\\jvmcache", base, slash);
    CreateDirectoryA(folder, nullptr);
    std::free(base);
    const DWORD attributes = GetFileAttributesA(folder);
    if (slash[1] == '\0' || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        std::free(folder);
        return nullptr;
    }
    return folder;
}

// The path of a file in the folder, as a new string.
static char* InFolder(const char* folder, const char* name) {
    const std::size_t size = std::strlen(folder) + std::strlen(name) + 2;
    char* path = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(path, size, "%s\\%s", folder, name);
    return path;
}

// A file of the folder removed, even one the VM wrote read-only.
static void Remove(const char* folder, const char* name) {
    char* path = InFolder(folder, name);
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    std::free(path);
}

static bool IsHex(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; i++)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

// What tells a file from every other, and from itself once it has been
// written again: its volume, its number there, its size and the time of its
// last change, hashed. A rename on the volume keeps them all.
static std::uint64_t Identity(const BY_HANDLE_FILE_INFORMATION& status) {
    const DWORD fields[] = {status.dwVolumeSerialNumber,          status.nFileIndexHigh, status.nFileIndexLow,
                            status.nFileSizeHigh,                 status.nFileSizeLow,
                            status.ftLastWriteTime.dwLowDateTime, status.ftLastWriteTime.dwHighDateTime};
    Hash hash;
    HashStart(&hash);
    HashAdd(&hash, fields, sizeof fields);
    return HashEnd(&hash);
}

// The checksum of a finished file, and the identity of the file it was read
// from: one of more than a page, whose first four bytes are the mechanism's
// magic (the VM writes its header last). False when it is not such a file.
static bool Checksum(const char* path, const Mechanism* mechanism, std::uint64_t* checksum, std::uint64_t* identity) {
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION status;
    if (!GetFileInformationByHandle(file, &status) || status.nFileSizeHigh != 0 || status.nFileSizeLow <= 4096) {
        CloseHandle(file);
        return false;
    }
    *identity = Identity(status);
    constexpr DWORD CHUNK = 1 << 16;  // small enough to stay in the processor's cache while hashed
    unsigned char* buffer = static_cast<unsigned char*>(JRE_Malloc(CHUNK));
    Hash hash;
    HashStart(&hash);
    DWORD total = 0, read = 0;
    bool magic = false;
    while (ReadFile(file, buffer, CHUNK, &read, nullptr) && read > 0) {
        if (total == 0)
            magic = read >= 4 && JRE_Little32(buffer) == mechanism->magic;
        HashAdd(&hash, buffer, read);
        total += read;
    }
    CloseHandle(file);
    std::free(buffer);
    *checksum = HashEnd(&hash);
    return magic && total == status.nFileSizeLow;
}

// The options -------------------------------------------------------------------

// The name under which the VM takes the folder, its trailing separator kept, as
// a new string; null when it has none. Only the folder's: a file's short name
// would not survive the VM, which removes the file before it writes it anew.
static char* ShortFolder(const char* folder) {
    char* path = JRE_Join(folder, "\\");
    char* name = JRE_ShortPath(path);
    std::free(path);
    return name;
}

// This start's part in the cache, once it has been given options.
static struct {
    char* reached;    // the file that tells later starts that this one reached main: KEY-PID.main
    HANDLE marker;    // KEY-PID.run or .use, held until the process (and the assembly) ends
    bool writing;     // the VM writes the file, or records what the assembly needs
    bool mainReached;
    bool aborted;     // the VM ended through its abort hook
    jint halted;      // the status the application's System.exit or halt gave, or -1
    char* written;    // what the VM writes at its end: the file, or the AOT cache's configuration
    char* java;       // the program that assembles the AOT cache, and its command line
    char* assembly;
} start = {nullptr, INVALID_HANDLE_VALUE, false, false, false, -1, nullptr, nullptr, nullptr};

// A command line's element as the C runtime splits it back: in quotes where it
// holds a blank or a quote, a quote inside as \", and the backslashes before a
// quote doubled. Appended to `line`, a block of `*size` bytes that grows.
static void AppendArgument(char** line, std::size_t* size, const char* argument) {
    std::size_t used = std::strlen(*line);
    const std::size_t need = used + 2 * std::strlen(argument) + 4;
    if (need > *size) {
        *size = 2 * need;
        char* grown = static_cast<char*>(JRE_Malloc(*size));
        std::memcpy(grown, *line, used + 1);
        std::free(*line);
        *line = grown;
    }
    char* out = *line + used;
    if (used > 0)
        *out++ = ' ';
    const bool quoted = *argument == '\0' || std::strpbrk(argument, " \t\"") != nullptr;
    if (quoted)
        *out++ = '"';
    std::size_t slashes = 0;
    for (const char* c = argument; *c != '\0'; c++) {
        if (*c == '"') {
            for (std::size_t i = 0; i <= slashes; i++)  // the backslashes again, and one for the quote
                *out++ = '\\';
        }
        slashes = *c == '\\' ? slashes + 1 : 0;
        *out++ = *c;
    }
    if (quoted) {
        for (std::size_t i = 0; i < slashes; i++)
            *out++ = '\\';
        *out++ = '"';
    }
    *out = '\0';
}

// The command line that has bin\java.exe assemble the AOT cache `cache` from
// the configuration `configuration`: the VM's own options (not its hooks), then
// the assembly's.
static char* AssemblyLine(const char* java, const JavaVMOption* options, int count, const char* configuration,
                          const char* cache) {
    std::size_t size = 256;
    char* line = static_cast<char*>(JRE_Malloc(size));
    *line = '\0';
    AppendArgument(&line, &size, java);
    for (int i = 0; i < count; i++)
        if (options[i].extraInfo == nullptr && options[i].optionString[0] == '-')
            AppendArgument(&line, &size, options[i].optionString);
    char* named[] = {JRE_Join("-XX:AOTConfiguration=", configuration), JRE_Join("-XX:AOTCache=", cache)};
    AppendArgument(&line, &size, "-XX:AOTMode=create");
    for (char* option : named) {
        AppendArgument(&line, &size, option);
        std::free(option);
    }
    return line;
}

// At the end of a process that writes. Only a run that reached main trains
// the cache: what a VM that ended before (through System.exit, as the launcher
// helper ends it) wrote at its end is removed. After a run that reached main and
// recorded its configuration, bin\java.exe assembles the AOT cache, detached,
// below normal priority, its output going nowhere, and nothing waits for it. It
// inherits the marker, so later starts see the writer run until the cache is
// assembled, and no other handle: not the standard ones (a caller that reads
// this process's output would wait for the assembly too), nor what the
// application or native code left inheritable (a server's listening socket,
// which its next start could not take while the assembly runs).
static void AtExit() {
    if (!start.mainReached) {
        SetFileAttributesA(start.written, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(start.written);
        return;
    }
    if (start.aborted || start.assembly == nullptr)
        return;
    auto initialize = JRE_KernelCall<decltype(&InitializeProcThreadAttributeList)>("InitializeProcThreadAttributeList");
    auto update = JRE_KernelCall<decltype(&UpdateProcThreadAttribute)>("UpdateProcThreadAttribute");
    // Without them there is no runtime that makes an AOT cache either.
    SIZE_T size = 0;
    if (initialize != nullptr)
        initialize(nullptr, 1, 0, &size);  // fails, and tells the size
    if (update == nullptr || size == 0)
        return;
    // Not JRE_Malloc, which would end the process a second time; the process
    // ends now, and the list with it.
    auto* attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(size));
    HANDLE inherited = start.marker;
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process;
    if (attributes != nullptr && initialize(attributes, 1, 0, &size) &&
        update(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited, nullptr, nullptr) &&
        SetHandleInformation(inherited, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
        CreateProcessA(start.java, start.assembly, nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | BELOW_NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup.StartupInfo, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The VM's hooks in a start that writes. A dump that fails at the VM's end (a
// full volume) ends the process through the abort hook, with status 1 in place
// of the application's: the hook ends it with the status the application gave
// (System.exit's, which the VM's own exit hook would only have been handed
// after the dump), else, once main has run, the one the launcher gives a
// finished run. Before main the VM ends as it would, after report=on's hook,
// which this one takes the place of, has said why.
static void JNICALL OnAbort() {
    start.aborted = true;
    if (start.halted >= 0)
        std::exit(start.halted);
    if (start.mainReached)
        std::exit(RunStatus());
    if (VMAbortHook report = ReportAbortHook())
        report();
}

// The VM's own exit would leave the launcher's exit handlers, the assembly's
// start among them, to the VM library's C runtime; through the hook they run.
static void JNICALL OnExit(jint status) {
    std::exit(status);
}

// What the VM prints while it records the AOT cache's configuration, but for
// the line that names the file it has recorded: the application's output is
// its own. The VM prints all its own output in pieces through "%.*s", that line
// in one; the rest goes on to report=on's hook, which this one takes the place
// of, or to standard error, where -XX:+DisplayVMOutputToStderr sends it.
static jint JNICALL OnPrint(FILE* stream, const char* format, va_list args) {
    static const char RECORDED[] = " AOTConfiguration recorded: ";
    if (std::strcmp(format, "%.*s") == 0) {
        va_list again;
        va_copy(again, args);
        const int length = va_arg(again, int);
        const char* text = va_arg(again, const char*);
        va_end(again);
        if (length >= static_cast<int>(sizeof RECORDED - 1) && std::memcmp(text, RECORDED, sizeof RECORDED - 1) == 0)
            return length;
    }
    if (VMPrintHook report = ReportHook())
        return report(stream, format, args);
    return std::vfprintf(stderr, format, args);
}

typedef void(JNICALL* HaltFunction)(jint status);
static HaltFunction vmHalt;

// java.lang.Shutdown.halt0, the one way out of System.exit and Runtime.halt:
// notes the status, then ends as the VM's own does.
static void JNICALL Halt(JNIEnv*, jclass, jint status) {
    start.halted = status;
    vmHalt(status);
}

void JRE_CacheMainReached(JNIEnv* env, HMODULE library) {
    if (start.reached == nullptr)
        return;
    HANDLE file = OpenExclusive(start.reached, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    start.mainReached = true;
    if (!start.writing || library == nullptr)
        return;
    vmHalt = reinterpret_cast<HaltFunction>(reinterpret_cast<void*>(GetProcAddress(library, "JVM_Halt")));
    jclass shutdown = vmHalt != nullptr ? env->FindClass("java/lang/Shutdown") : nullptr;
    JNINativeMethod halt = {const_cast<char*>("halt0"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(&Halt)};
    if (vmHalt != nullptr && (shutdown == nullptr || env->RegisterNatives(shutdown, &halt, 1) != 0))
        env->ExceptionClear();
}

// The options for the file `name` of the folder that the VM writes (`creating`)
// or maps: the one that names it, the check where asked (`verify`), and the
// -Xlog options that keep the archive's warnings off standard output and its
// errors on standard error (and the warning the VM gives for halt0 bound anew). A VM that writes also
// prints lines of its own on standard output (a dump that failed), which only
// DisplayVMOutputToStderr moves. A start that writes has the hooks above; one
// that records the AOT cache's configuration, the print hook too.
// Null when the VM could not be given its name.
static JavaVMOption* Options(const Mechanism* mechanism, const char* folder, const char* name, bool creating,
                             bool exitHook, bool verify) {
    char* shortFolder = ShortFolder(folder);
    if (shortFolder == nullptr)
        return nullptr;
    const char* option = creating ? mechanism->create : mechanism->use;
    JavaVMOption* list = static_cast<JavaVMOption*>(JRE_Malloc(14 * sizeof(JavaVMOption)));
    std::memset(list, 0, 14 * sizeof(JavaVMOption));
    int n = 0;
    const std::size_t size = std::strlen(option) + std::strlen(shortFolder) + std::strlen(name) + 1;
    list[n].optionString = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(list[n++].optionString, size, "%s%s%s", option, shortFolder, name);
    std::free(shortFolder);
    if (verify && mechanism->verify != nullptr)
        list[n++].optionString = const_cast<char*>(mechanism->verify);
    char tags[16];
    std::snprintf(tags, sizeof tags, "%s", mechanism->quiet);
    for (char* tag = std::strtok(tags, " "); tag != nullptr; tag = std::strtok(nullptr, " ")) {
        list[n++].optionString = JRE_FormatString(32, "-Xlog:%s*=off", tag);
        list[n++].optionString = JRE_FormatString(32, "-Xlog:%s*=error:stderr", tag);
    }
    if (creating && mechanism->java) {
        list[n++].optionString = const_cast<char*>("-XX:AOTMode=record");
        list[n++] = JavaVMOption{const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&OnPrint)};
    }
    if (creating) {
        list[n++].optionString = const_cast<char*>("-XX:+DisplayVMOutputToStderr");
        list[n++].optionString = const_cast<char*>("-Xlog:jni+resolve=off");
        list[n++] = JavaVMOption{const_cast<char*>("abort"), reinterpret_cast<void*>(&OnAbort)};
        if (exitHook)
            list[n++] = JavaVMOption{const_cast<char*>("exit"), reinterpret_cast<void*>(&OnExit)};
    }
    return list;
}

// A start's files: KEY-PID and one of these.
constexpr const char* WRITER = ".run";  // the marker of a start that writes
constexpr const char* USER = ".use";    // the marker of a start that maps the promoted file
constexpr const char* REACHED = ".main";
// The records of failures, KEY-NAME: no cache for the key for a day after a
// dump that left no usable file, and none at all after a start with the
// cache's options that ended before main (the VM may have ended because of
// them, and would again; the key changes with any update).
constexpr const char* DUMP_FAILED = "failed";
constexpr const char* START_FAILED = "stopped";
constexpr std::uint64_t DAY = 24ull * 60 * 60 * 10000000;  // in file time's units

// What the folder holds for this key.
struct Holding {
    char* finished;      // a promoted file
    char* written;       // a file whose writer is gone after it reached main
    bool writing;        // a writer of this key still runs
    bool dumpFailed;     // a writer that reached main left no file
    bool startFailed;    // a start with the cache's options ended before main
    bool blocked;        // a record of a failure holds
    std::uint64_t last;  // the size of the largest promoted file, of any key
};

static std::uint64_t Ticks(const FILETIME& time) {
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The file KEY-PID<suffix> of the start of `name` ("KEY-PID..."), as a new string.
static char* Sibling(const char* folder, const char* name, const char* suffix) {
    const std::size_t length = 17 + std::strspn(name + 17, "0123456789");
    char* file = JRE_CopyString(name, length);
    char* sibling = JRE_Join(file, suffix);
    char* path = InFolder(folder, sibling);
    std::free(sibling);
    std::free(file);
    return path;
}

// Whether the start of `name` ("KEY-PID...") left its marker.
static bool HasMarker(const char* folder, const char* name) {
    bool found = false;
    for (const char* suffix : {WRITER, USER}) {
        char* marker = Sibling(folder, name, suffix);
        found = found || JRE_Exists(marker);
        std::free(marker);
    }
    return found;
}

// What a start's marker `name` tells, once the start is gone: its files are
// removed, but for a file written after main, which becomes the holding's.
static void Settle(const char* folder, const char* name, Holding* holding) {
    const bool writer = std::strstr(name, WRITER) != nullptr;
    char* marker = InFolder(folder, name);
    HANDLE file = OpenExclusive(marker, OPEN_EXISTING);
    std::free(marker);
    if (file == INVALID_HANDLE_VALUE) {
        holding->writing = holding->writing || writer;
        return;
    }
    CloseHandle(file);
    char* reached = Sibling(folder, name, REACHED);
    char* written = Sibling(folder, name, ".tmp");
    const char* writtenName = std::strrchr(written, '\\') + 1;
    const bool main = JRE_Exists(reached);
    holding->startFailed = holding->startFailed || !main;
    if (main && writer && holding->written == nullptr && JRE_Exists(written))
        holding->written = JRE_CopyString(writtenName, std::strlen(writtenName));
    else
        holding->dumpFailed = holding->dumpFailed || (main && writer);
    for (const char* suffix : {".tmp", ".conf", REACHED, writer ? WRITER : USER}) {
        char* path = Sibling(folder, name, suffix);
        const char* base = std::strrchr(path, '\\') + 1;
        if (holding->written == nullptr || std::strcmp(base, holding->written) != 0)
            Remove(folder, base);
        std::free(path);
    }
    std::free(reached);
    std::free(written);
}

// Goes through the folder: removes the files of other keys, the leftovers of
// starts that are gone, every promoted file but one and records of failures that
// have expired; then settles each start of this key.
static Holding Survey(const char* folder, const char* key, const Mechanism* mechanism) {
    Holding holding = {};
    char* pattern = JRE_Join(folder, "\\*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    std::free(pattern);
    if (search == INVALID_HANDLE_VALUE)
        return holding;
    char* markers[16];
    int count = 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    do {
        const char* name = found.cFileName;
        const std::size_t length = std::strlen(name);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || length < 18 || !IsHex(name, 16) ||
            name[16] != '-')
            continue;  // not one of the cache's names
        const char* rest = name + 17;
        const bool ours = std::strncmp(name, key, 16) == 0;
        const bool promoted = length == 17 + 33 + std::strlen(mechanism->extension) && IsHex(rest, 16) &&
                              rest[16] == '-' && IsHex(rest + 17, 16) && std::strcmp(rest + 33, mechanism->extension) == 0;
        const std::size_t digits = std::strspn(rest, "0123456789");
        const char* suffix = rest + digits;
        if (promoted)
            holding.last = std::max(holding.last, std::uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
        if (ours && promoted && holding.finished == nullptr) {
            holding.finished = JRE_CopyString(name, length);
        } else if (ours && std::strcmp(rest, START_FAILED) == 0) {
            holding.blocked = true;
        } else if (ours && std::strcmp(rest, DUMP_FAILED) == 0 && Ticks(now) - Ticks(found.ftLastWriteTime) < DAY) {
            holding.blocked = true;
        } else if (ours && digits > 0 && (std::strcmp(suffix, WRITER) == 0 || std::strcmp(suffix, USER) == 0)) {
            if (count < 16)
                markers[count++] = JRE_CopyString(name, length);
            else
                holding.writing = true;  // too many to settle now: another start will
        } else if (!ours || digits == 0 || !HasMarker(folder, name)) {
            Remove(folder, name);  // a file of a start that is settled below stays
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (int i = 0; i < count; i++) {
        Settle(folder, markers[i], &holding);
        std::free(markers[i]);
    }
    return holding;
}

// A promoted file's name: KEY-CHECKSUM-IDENTITY and the mechanism's extension,
// from the key's and the checksum's 16 hex digits each.
static char* PromotedName(const char* key, const char* checksum, std::uint64_t identity, const Mechanism* mechanism) {
    char* name = static_cast<char*>(JRE_Malloc(64));
    char hex[17];
    Hex(identity, hex);
    std::snprintf(name, 64, "%.16s-%.16s-%s%s", key, checksum, hex, mechanism->extension);
    return name;
}

// The file `from` of the folder renamed `to`, a new string that this takes:
// `to`, or null where it cannot be.
static char* Rename(const char* folder, const char* from, char* to) {
    char* source = InFolder(folder, from);
    char* target = InFolder(folder, to);
    const bool moved = MoveFileExA(source, target, 0) != 0;
    std::free(target);
    std::free(source);
    if (moved)
        return to;
    std::free(to);
    return nullptr;
}

// Names the written file by its checksum and identity, or removes it when it is
// not a finished file of the mechanism. The promoted name, or null.
static char* Promote(const char* folder, const char* key, const Mechanism* mechanism, const char* written) {
    char* from = InFolder(folder, written);
    std::uint64_t checksum, identity;
    char* name = nullptr;
    if (Checksum(from, mechanism, &checksum, &identity)) {
        char hex[17];
        Hex(checksum, hex);
        name = Rename(folder, written, PromotedName(key, hex, identity, mechanism));
    }
    if (name == nullptr)
        Remove(folder, written);
    std::free(from);
    return name;
}

// Whether the promoted file `name` is the one promoted: the file its name
// holds the identity of, which the system tells without reading it.
static bool IsKnown(const char* folder, const char* name) {
    char* path = InFolder(folder, name);
    HANDLE file = OpenForReading(path);
    std::free(path);
    BY_HANDLE_FILE_INFORMATION status;
    char identity[17] = {};
    if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &status))
        Hex(Identity(status), identity);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return std::strncmp(identity, name + 34, 16) == 0;
}

// Whether a promoted file still holds what its name says, and its identity
// now; one that does not is removed.
static bool IsSound(const char* folder, const Mechanism* mechanism, const char* name, std::uint64_t* identity) {
    char* path = InFolder(folder, name);
    std::uint64_t checksum;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%.16s", name + 17);
    char actual[17] = {};
    if (Checksum(path, mechanism, &checksum, identity))
        Hex(checksum, actual);
    std::free(path);
    const bool sound = std::strcmp(actual, expected) == 0;
    if (!sound)
        Remove(folder, name);
    return sound;
}

// Marks this start as one of the key's, by its marker KEY-PID<suffix> held open
// until the process ends; the start's files are then named KEY-PID.... The
// marker's name, or null where it cannot be made.
static char* HoldMarker(const char* folder, const char* key, const char* suffix) {
    char name[40];
    std::snprintf(name, sizeof name, "%s-%lu%s", key, static_cast<unsigned long>(GetCurrentProcessId()), suffix);
    char* marker = InFolder(folder, name);
    start.marker = OpenExclusive(marker, OPEN_ALWAYS);  // the process's end closes it
    std::free(marker);
    if (start.marker == INVALID_HANDLE_VALUE)
        return nullptr;
    start.reached = Sibling(folder, name, REACHED);
    return JRE_CopyString(name, std::strlen(name));
}

// Whether the folder's volume has room for the file the VM is to write: the VM
// checks nothing before, and where the volume fills it ends the process with
// status 1. It writes the classes the start loaded, of the runtime's fewer than
// its lib\modules holds (here 14 MB of dynamic archive and 30 MB of AOT cache
// against 129 and 146 MB of modules), but the application's own can make it
// larger, so a file the folder held before counts four times over (the AOT
// cache's configuration and the cache itself lie there together while it is
// assembled, and the next version's classes may be more).
static bool HasRoom(const char* folder, const JRESettings* settings, std::uint64_t last) {
    char* modules = JRE_Join(settings->javaHome, "\\lib\\modules");
    WIN32_FILE_ATTRIBUTE_DATA status;
    const std::uint64_t size = Stamp(modules, &status) ? std::uint64_t(status.nFileSizeHigh) << 32 | status.nFileSizeLow : 0;
    std::free(modules);
    char* root = JRE_Join(folder, "\\");
    ULARGE_INTEGER available;
    const bool known = GetDiskFreeSpaceExA(root, &available, nullptr, nullptr) != 0;
    std::free(root);
    return known && available.QuadPart >= std::max(size, 4 * last);
}

// Notes the failure `record` for the key: KEY-RECORD, its time the failure's.
static void Record(const char* folder, const char* key, const char* record) {
    char name[40];
    std::snprintf(name, sizeof name, "%s-%s", key, record);
    char* path = InFolder(folder, name);
    DeleteFileA(path);  // made anew, so that its time is now
    HANDLE file = OpenExclusive(path, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    std::free(path);
}

// The options of a start that writes: the VM must know every flag given, and
// the volume must have room. For the AOT cache, the run records its
// configuration, and bin\java.exe assembles the cache from it at the process's
// end (AtExit); an exit hook the launcher gave the VM already ends through
// std::exit, so that the assembly starts there too.
static JavaVMOption* WriterOptions(const char* folder, const char* key, const Mechanism* mechanism,
                                   const JRESettings* settings, const JavaVMOption* options, int count,
                                   std::uint64_t last) {
    const char* const flags[] = {mechanism->create, mechanism->use, "-XX:+DisplayVMOutputToStderr",
                                 mechanism->verify != nullptr ? mechanism->verify : "-XX:AOTMode=", nullptr};
    if (!HasRoom(folder, settings, last) || !KnowsFlags(settings->runtimeLib, flags))
        return nullptr;
    char* marker = HoldMarker(folder, key, WRITER);
    if (marker == nullptr)
        return nullptr;
    start.writing = true;
    char name[40];  // KEY-PID and the suffix of what the VM writes
    std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(std::strrchr(marker, '.') - marker), marker,
                  mechanism->java ? ".conf" : ".tmp");
    std::free(marker);
    start.written = InFolder(folder, name);
    bool exitHook = true;
    for (int i = 0; i < count; i++)
        exitHook = exitHook && std::strcmp(options[i].optionString, "exit") != 0;
    JavaVMOption* list = Options(mechanism, folder, name, true, exitHook, false);
    if (list != nullptr && mechanism->java) {
        char* shortFolder = ShortFolder(folder);
        char* configuration = JRE_Join(shortFolder, name);
        std::snprintf(std::strrchr(name, '.'), 5, ".tmp");
        char* cache = JRE_Join(shortFolder, name);
        start.java = JavaProgram(settings);
        start.assembly = AssemblyLine(start.java, options, count, configuration, cache);
        std::free(cache);
        std::free(configuration);
        std::free(shortFolder);
    }
    if (list != nullptr)
        std::atexit(AtExit);
    return list;
}

JavaVMOption* JRE_CacheOptions(const JRESettings* settings, const JavaVMOption* options, int count) {
    if (!packager.cache)
        return nullptr;
    const Mechanism* mechanism = ChooseMechanism(settings, options, count);
    char key[17];
    if (mechanism == nullptr || !CacheKey(settings, mechanism->extension, options, count, key))
        return nullptr;
    char* folder = CacheFolder();
    if (folder == nullptr)
        return nullptr;
    // One start at a time looks after the folder; one that finds it busy, or
    // cannot write there, goes on without a cache.
    char* lockPath = JRE_Join(folder, "\\cache.lock");
    HANDLE lock = OpenExclusive(lockPath, OPEN_ALWAYS);
    std::free(lockPath);
    JavaVMOption* list = nullptr;
    if (lock != INVALID_HANDLE_VALUE) {
        Holding holding = Survey(folder, key, mechanism);
        if (holding.startFailed) {
            Record(folder, key, START_FAILED);
            if (holding.finished != nullptr)
                Remove(folder, holding.finished);
        } else if (holding.dumpFailed) {
            Record(folder, key, DUMP_FAILED);
        }
        char* name = nullptr;
        bool known = false;  // the file is the one whose checksum held when it was promoted
        std::uint64_t identity;
        const bool blocked = holding.blocked || holding.startFailed || holding.dumpFailed;
        if (!blocked && holding.finished != nullptr && IsKnown(folder, holding.finished)) {
            known = true;
            name = JRE_CopyString(holding.finished, std::strlen(holding.finished));
        } else if (!blocked && holding.finished != nullptr && IsSound(folder, mechanism, holding.finished, &identity)) {
            // Checked now, and by the VM too; named for what it is now, so that later starts know it.
            name = Rename(folder, holding.finished, PromotedName(key, holding.finished + 17, identity, mechanism));
            if (name == nullptr)
                name = JRE_CopyString(holding.finished, std::strlen(holding.finished));
        } else if (!blocked && holding.finished == nullptr && holding.written != nullptr) {
            name = Promote(folder, key, mechanism, holding.written);
            known = name != nullptr;
            if (name == nullptr)
                Record(folder, key, DUMP_FAILED);
        }
        char* marker = name != nullptr ? HoldMarker(folder, key, USER) : nullptr;
        if (marker != nullptr) {
            list = Options(mechanism, folder, name, false, false, !known);
        } else if (!blocked && holding.finished == nullptr && holding.written == nullptr && !holding.writing) {
            list = WriterOptions(folder, key, mechanism, settings, options, count, holding.last);
        }
        std::free(marker);
        std::free(name);
        std::free(holding.finished);
        std::free(holding.written);
        CloseHandle(lock);
    }
    std::free(folder);
    return list;
}
