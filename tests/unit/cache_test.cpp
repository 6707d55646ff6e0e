// cache_test.cpp - the start-up cache (cache.cpp): which runtimes get which
// cache, what the starts leave in the cache folder, what changes the key, and
// which starts go on without a cache. Each start runs in a child process of its
// own, as a launch does: a start that has a cache made holds its writer's
// marker until its process ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Options = std::vector<std::string>;

const std::string TESTVM_LIB = std::string(TESTVM_DIR) + "/testvm.so";
const std::string NOARCHIVE_LIB = std::string(TESTVM_DIR) + "/testvm_noarchive.so";
constexpr std::uint32_t DYNAMIC = 0xF00BABA8u, AOT = 0xF00BABA2u, BASE = 0xF00BABA2u;

std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void Put(std::string* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

struct ZipEntry {
    std::string name;
    std::string content;
    std::string deflated = "";  // the content's raw deflate stream; empty: stored
};

// A zip file, as a jar tool writes one.
std::string Zip(const std::vector<ZipEntry>& entries, const std::string& comment = "") {
    std::string file, directory;
    for (const ZipEntry& e : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(file.size()), crc = Crc32(e.content);
        const std::string& data = e.deflated.empty() ? e.content : e.deflated;
        const std::uint32_t method = e.deflated.empty() ? 0 : 8, size = static_cast<std::uint32_t>(e.content.size()),
                            packed = static_cast<std::uint32_t>(data.size());
        Put(&file, 0x04034b50u, 4);
        Put(&file, 20, 2), Put(&file, 0, 2), Put(&file, method, 2), Put(&file, 0, 4);
        Put(&file, crc, 4), Put(&file, packed, 4), Put(&file, size, 4);
        Put(&file, static_cast<std::uint32_t>(e.name.size()), 2), Put(&file, 0, 2);
        file += e.name + data;
        Put(&directory, 0x02014b50u, 4);
        Put(&directory, 20, 2), Put(&directory, 20, 2), Put(&directory, 0, 2), Put(&directory, method, 2);
        Put(&directory, 0, 4), Put(&directory, crc, 4), Put(&directory, packed, 4), Put(&directory, size, 4);
        Put(&directory, static_cast<std::uint32_t>(e.name.size()), 2);
        Put(&directory, 0, 2), Put(&directory, 0, 2), Put(&directory, 0, 2), Put(&directory, 0, 2);
        Put(&directory, 0, 4), Put(&directory, offset, 4);
        directory += e.name;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(file.size());
    file += directory;
    Put(&file, 0x06054b50u, 4);
    Put(&file, 0, 2), Put(&file, 0, 2);
    Put(&file, static_cast<std::uint32_t>(entries.size()), 2), Put(&file, static_cast<std::uint32_t>(entries.size()), 2);
    Put(&file, static_cast<std::uint32_t>(directory.size()), 4), Put(&file, at, 4);
    Put(&file, static_cast<std::uint32_t>(comment.size()), 2);
    return file + comment;
}

// A manifest with a Class-Path over three lines and one in a later section,
// and its raw deflate stream (zlib, level 9).
const std::string MANIFEST =
    "Manifest-Version: 1.0\r\nMain-Class: a.Main\r\nClass-Path: lib/dep.jar lib/more%20deps.jar li\r\n b/third.jar"
    "\r\nCreated-By: hand\r\n\r\nName: x\r\nClass-Path: no.jar\r\n\r\n";
const std::string DEFLATED_MANIFEST(
    "\x55\x8c\xb1\x0e\xc2\x30\x0c\x05\x77\x4b\xfe\x07\x2f\x8c\x49\x0b\xa3\x47\x98\x8b\x3a\xb1\xbb\x8a\x51"
    "\x8c\xda\x04\x25\x19\xe0\xef\x69\x0b\x0b\xdb\xbb\x93\xee\x0d\x92\xec\xae\xb5\xb9\x9b\x96\x6a\x39\x31"
    "\x1d\x7d\x8f\x30\x88\x25\x77\x99\xa5\x56\x26\xf1\x1b\x21\xec\xe8\x46\x69\x91\x69\xb6\xa9\x0b\xfa\xf4"
    "\x0f\x29\xfb\x5e\x72\xd1\xc3\xa9\x5f\x55\xfd\x39\x04\x9a\xba\x16\xad\x84\x4d\xac\x75\x51\x69\x1a\xdc"
    "\xf9\xcd\x14\x25\x05\x04\x84\xab\x2c\xca\xf4\xfa\xbf\x4e\xf9\x1b\x20\x7c\x00",
    119);
const std::string CLASS_PATH = "  lib/dep.jar lib/more%20deps.jar lib/third.jar";

// A file as the VM leaves it at exit: `size` bytes that begin with `magic`.
void WriteArchive(const std::string& path, std::uint32_t magic, std::size_t size = 70000) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>(i * 13 + 5);
    for (int i = 0; i < 4 && i < static_cast<int>(size); i++)
        bytes[i] = static_cast<char>(magic >> (8 * i));
    if (fs::exists(path))
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void FlipByte(const std::string& path, std::size_t at) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(at));
    const char c = static_cast<char>(file.get() ^ 0x20);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(c);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class Cache : public ::testing::Test {
public:
    void SetUp() override {
        ResetLauncher();
        packager.cache = true;
        OverrideModuleFileName(WindowsPath(dir.path() + "/app/MyApp.exe").c_str());
        jar = dir.Write("app/app.jar", Zip({{"a/Main.class", "main one"}, {"a/B.class", "bee"}}));
        Runtime("17.0.2");
    }
    void TearDown() override { ResetLauncher(); }

    // A runtime folder of its own for each version: release file, class library,
    // the VM library and, where asked, bin/java.
    void Runtime(const std::string& version, bool java = false, const std::string& library = TESTVM_LIB,
                 bool base = true) {
        home = dir.path() + "/rt" + std::to_string(++runtimes);
        if (!version.empty())
            dir.Write(home.substr(dir.path().size() + 1) + "/release", "JAVA_VERSION=\"" + version + "\"\n");
        dir.Write(home.substr(dir.path().size() + 1) + "/lib/modules", "modules");
        if (java)
            dir.Write(home.substr(dir.path().size() + 1) + "/bin/java", "");
        fs::create_directories(home + "/bin/server");
        fs::copy_file(library, home + "/bin/server/jvm.dll");
        for (const char* name : {"classes.jsa", "classes_nocoops.jsa"})
            if (base)
                WriteArchive(home + "/bin/server/" + name, BASE);
        homeSeen = WindowsPath(home);
        libSeen = WindowsPath(home + "/bin/server/jvm.dll");
    }

    // One start's cache options, made in a child process as the launcher makes
    // them before it creates the VM; empty when the start goes on without a
    // cache. With `hold`, the child ends only once the returned pipe is closed.
    Options Start(int* hold = nullptr) {
        int results[2], wait[2];
        EXPECT_EQ(pipe(results), 0);
        EXPECT_EQ(pipe(wait), 0);
        std::vector<JavaVMOption> given;
        for (std::string& option : vmOptions)
            given.push_back(JavaVMOption{&option[0], nullptr});
        const pid_t child = fork();
        lastChild = child;
        if (child == 0) {
            close(results[0]);
            close(wait[1]);
            JRESettings settings = {};
            settings.javaHome = &homeSeen[0];
            settings.runtimeLib = &libSeen[0];
            std::string text;
            JavaVMOption* list = JRE_CacheOptions(&settings, given.data(), static_cast<int>(given.size()));
            for (JavaVMOption* option = list; option != nullptr && option->optionString != nullptr; option++)
                text += std::string(option->optionString) + "\n";
            if (reachMain)
                JRE_CacheMainReached(nullptr, nullptr);
            if (!leaked.empty() && open(leaked.c_str(), O_CREAT | O_WRONLY, 0600) < 0)  // inheritable
                _exit(3);
            text += ".\n";
            if (write(results[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                _exit(2);
            char byte;
            if (hold != nullptr)
                while (read(wait[0], &byte, 1) > 0) {
                }
            if (exitHandlers)
                std::exit(0);
            _exit(0);
        }
        close(results[1]);
        close(wait[0]);
        std::string text;
        char buffer[4096];
        while (text.size() < 2 || text.compare(text.size() - 2, 2, ".\n") != 0) {
            const ssize_t count = read(results[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        close(results[0]);
        if (hold != nullptr) {
            *hold = wait[1];
            children.push_back(child);
        } else {
            close(wait[1]);
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        Options options;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (text.compare(start, end - start, ".") != 0)
                options.push_back(text.substr(start, end - start));
        return options;
    }

    // Lets a held start end.
    void Release(int hold) {
        close(hold);
        int status = 0;
        waitpid(children.back(), &status, 0);
        children.pop_back();
    }

    std::string Folder() const { return dir.path() + "/local/MyApp/jvmcache"; }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (fs::is_directory(Folder()))
            for (const auto& entry : fs::directory_iterator(Folder()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The file an option names, after its '='.
    static std::string Named(const std::string& option) { return option.substr(option.find('=') + 1); }

    // A cache made and promoted: the start that uses it.
    Options Promoted(std::uint32_t magic = DYNAMIC) {
        const Options creating = Start();
        EXPECT_FALSE(creating.empty());
        if (creating.empty())
            return {};
        EXPECT_TRUE(StartsWith(creating[0], "-XX:ArchiveClassesAtExit=") || StartsWith(creating[0], "-XX:AOTConfiguration="));
        WriteArchive(Written(creating[0]), magic);
        return Start();
    }

    // The file that the first option of a writing start has the VM or, for the
    // AOT cache, its assembly write.
    static std::string Written(const std::string& option) {
        const std::string named = Named(option);
        return named.substr(named.size() - 5) == ".conf" ? named.substr(0, named.size() - 5) + ".tmp" : named;
    }

    // The record of a failure made a day and a minute old.
    void Age(const std::string& name) {
        fs::last_write_time(Folder() + "/" + name, fs::last_write_time(Folder() + "/" + name) - std::chrono::hours(24) -
                                                       std::chrono::minutes(1));
    }

    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", (dir.path() + "/local").c_str()};
    ScopedEnv toolOptions{"JAVA_TOOL_OPTIONS", nullptr};
    std::string jar, home, homeSeen, libSeen;
    std::vector<std::string> vmOptions{"-Djava.class.path=.", "-Djava.class.path=" + dir.path() + "/app/app.jar"};
    int runtimes = 0;
    bool reachMain = true;      // whether each start reaches main
    bool exitHandlers = false;  // whether a start ends through exit(), which runs the assembly
    std::string leaked;         // a file each start leaves open, and inheritable, as native code may
    pid_t lastChild = 0;
    std::vector<pid_t> children;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

bool Has(const Options& options, const std::string& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

TEST_F(Cache, SettingIsReadFromTheSlot) {
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"cache=on\n", true}, {"cache=off\n", false}, {"cache=ON\n", false}, {"cache=on\ncache=\n", false}}) {
        std::vector<char> slot(JRE_SETTINGS_SIZE, '\0');
        std::memcpy(slot.data(), text.data(), text.size());
        PackagerSettings settings;
        ParseSettings(slot.data(), &settings);
        EXPECT_EQ(settings.cache, on) << text;
    }
}

// What each runtime is given the first time: the option that has its VM write
// the cache (or, for the AOT cache, the configuration it is assembled from)
// into the folder, under a name of the start's own, the -Xlog options of the
// tags its archive code logs under, its output moved to standard error, and
// the hooks that keep the exit status the application's.
TEST_F(Cache, EachRuntimeGetsItsMechanism) {
    struct {
        const char* release;
        bool java;
        const std::string& library;
        bool base;           // the runtime has its base archives
        const char* create;  // null: no cache
        bool aotTags;
    } cases[] = {
        {"17.0.2",    false, TESTVM_LIB,    true,  "-XX:ArchiveClassesAtExit=", false},
        {"21",        true,  TESTVM_LIB,    true,  "-XX:ArchiveClassesAtExit=", false},
        {"25.0.1",    true,  TESTVM_LIB,    true,  "-XX:AOTConfiguration=",     true},
        {"25",        false, TESTVM_LIB,    true,  "-XX:ArchiveClassesAtExit=", true},
        {"26-ea",     true,  TESTVM_LIB,    true,  "-XX:AOTConfiguration=",     true},
        {"25",        true,  TESTVM_LIB,    false, "-XX:AOTConfiguration=",     true},   // the AOT cache needs no base
        {"17",        true,  TESTVM_LIB,    false, nullptr,                     false},  // a jlink'ed runtime
        {"25",        false, TESTVM_LIB,    false, nullptr,                     false},
        {"16.0.2",    true,  TESTVM_LIB,    true,  nullptr,                     false},
        {"1.8.0_292", true,  TESTVM_LIB,    true,  nullptr,                     false},
        {"",          true,  TESTVM_LIB,    true,  nullptr,                     false},  // no release file
        {"17",        false, NOARCHIVE_LIB, true,  nullptr,                     false},  // a VM without the flags
        {"25",        true,  NOARCHIVE_LIB, true,  nullptr,                     false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.release) + (c.java ? " with java" : "") + (c.base ? "" : " without base archive"));
        Runtime(c.release, c.java, c.library, c.base);
        const Options options = Start();
        if (c.create == nullptr) {
            EXPECT_EQ(options, Options{});
            continue;
        }
        ASSERT_FALSE(options.empty());
        EXPECT_TRUE(StartsWith(options[0], c.create + Folder() + "/"));
        const bool aot = std::strcmp(c.create, "-XX:AOTConfiguration=") == 0;
        const std::string name = fs::path(Named(options[0])).filename().string(), suffix = aot ? ".conf" : ".tmp";
        EXPECT_EQ(name.substr(16, 1) + name.substr(name.size() - suffix.size()), "-" + suffix);
        EXPECT_EQ(name.substr(17, name.size() - 17 - suffix.size()), std::to_string(lastChild))
            << "a name of the start's own";
        Options expected = {options[0]};
        if (c.aotTags)
            expected.insert(expected.end(), {"-Xlog:aot*=off", "-Xlog:aot*=error:stderr"});
        expected.insert(expected.end(), {"-Xlog:cds*=off", "-Xlog:cds*=error:stderr"});
        if (aot)
            expected.insert(expected.end(), {"-XX:AOTMode=record", "vfprintf"});
        expected.insert(expected.end(), {"-XX:+DisplayVMOutputToStderr", "-Xlog:jni+resolve=off", "abort", "exit"});
        EXPECT_EQ(options, expected);
    }
}

// Options with which the VM refuses to write the file end the writing start
// before main with status 1: such a start gets no cache. The AOT cache's
// recording takes agents, but the cache is not mapped with the debugger's; the
// dynamic archive's recording takes none.
TEST_F(Cache, OptionsTheVmRefusesToWriteWithGetNoCache) {
    struct {
        const char* release;
        bool java;
        const char* option;  // or, after "env:", JAVA_TOOL_OPTIONS
        bool cache;
    } cases[] = {
        {"17", false, "--limit-modules=java.base,java.desktop",                   false},
        {"17", false, "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n",    false},
        {"17", false, "-agentpath:C:\\tools\\profiler.dll",                   false},
        {"17", false, "-Xrunjdwp:transport=dt_socket",                            false},
        {"17", false, "-javaagent:agent.jar",                                     false},
        {"17", false, "env:-Dx=1 -javaagent:agent.jar",                           false},
        {"17", false, "-Dlabel=-javaagent:agent.jar",                             true},
        {"25", false, "-javaagent:agent.jar",                                     false},
        {"25", true,  "--limit-modules=java.base",                                false},
        {"25", true,  "env:--limit-modules=java.base",                            false},
        {"25", true,  "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n",    false},
        {"25", true,  "-agentpath:C:\\tools\\profiler.dll",                   true},
        {"25", true,  "-javaagent:agent.jar",                                     true},
        {"25", true,  "--add-modules=java.sql",                                   true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.release) + (c.java ? " with java: " : ": ") + c.option);
        Runtime(c.release, c.java);
        const bool env = StartsWith(c.option, "env:");
        ScopedEnv tool("JAVA_TOOL_OPTIONS", env ? c.option + 4 : nullptr);
        if (!env)
            vmOptions.push_back(c.option);
        EXPECT_EQ(!Start().empty(), c.cache);
        if (!env)
            vmOptions.pop_back();
    }
}

// The base archive the dynamic archive lies on is the one the options choose:
// classes_nocoops.jsa where they turn compressed pointers off, classes.jsa
// otherwise. Where the options may choose another, or none, nothing is added.
TEST_F(Cache, DynamicArchiveNeedsTheBaseArchiveTheOptionsChoose) {
    struct {
        const char* options;   // blank-separated, or in JAVA_TOOL_OPTIONS after "env:"
        const char* base;      // the only base archive there, or null for none
        bool cache;
    } cases[] = {
        {"",                                 "classes.jsa",         true},
        {"",                                 "classes_nocoops.jsa", false},
        {"-Xmx31g",                          "classes.jsa",         true},
        {"-Xmx40g",                          "classes.jsa",         false},
        {"-Xmx40g",                          "classes_nocoops.jsa", true},
        {"-Xmx40g -Xmx2g",                   "classes.jsa",         true},   // the last one counts
        {"-XX:MaxHeapSize=34359738368",      "classes_nocoops.jsa", true},
        {"-Xmx32000m",                       "classes.jsa",         false},  // between 31 and 32 GiB: cannot tell
        {"-Xmx32000m",                       "classes_nocoops.jsa", false},
        {"-XX:-UseCompressedOops",           "classes_nocoops.jsa", true},
        {"-XX:-UseCompressedOops -XX:+UseCompressedOops", "classes.jsa", true},
        {"-XX:+UseZGC",                      "classes_nocoops.jsa", true},
        {"-XX:+UseZGC",                      "classes.jsa",         false},
        {"-XX:+UseZGC -XX:+UseCompressedOops", "classes.jsa",       false},  // ZGC has none
        {"-XX:ObjectAlignmentInBytes=16",    "classes.jsa",         false},
        {"-XX:MaxRAMPercentage=90",          "classes.jsa",         false},
        {"-XX:+UseCompactObjectHeaders",     "classes.jsa",         false},
        {"-XX:VMOptionsFile=more.txt",       "classes.jsa",         false},
        {"env:-Xmx40g",                      "classes.jsa",         false},
        {"env:-Xmx40g",                      "classes_nocoops.jsa", true},
        {"env:-Dx='a b'",                    "classes.jsa",         false},  // the VM's quotes
        {"",                                 nullptr,               false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " with " + (c.base != nullptr ? c.base : "no base archive"));
        Runtime("17", false, TESTVM_LIB, false);
        if (c.base != nullptr)
            WriteArchive(home + "/bin/server/" + c.base, BASE);
        const std::string text = c.options;
        const bool env = StartsWith(text, "env:");
        ScopedEnv tool("JAVA_TOOL_OPTIONS", env ? text.c_str() + 4 : nullptr);
        const Options saved = vmOptions;
        for (std::size_t at = 0, end; !env && at < text.size(); at = end + 1) {
            end = std::min(text.find(' ', at), text.size());
            vmOptions.push_back(text.substr(at, end - at));
        }
        EXPECT_EQ(!Start().empty(), c.cache);
        vmOptions = saved;
    }
    Runtime("17", false, TESTVM_LIB, false);
    WriteArchive(home + "/bin/server/classes.jsa", DYNAMIC);
    EXPECT_EQ(Start(), Options{}) << "a file that is no base archive";
}

// The first start has the VM write the file; the next promotes it, named by its
// checksum and its identity, and has the VM map it; later ones, which know it
// by its identity, use it so: unchecked.
TEST_F(Cache, FileIsWrittenPromotedAndUsed) {
    const Options creating = Start();
    ASSERT_FALSE(creating.empty());
    const std::string written = fs::path(Named(creating[0])).filename().string(), key = written.substr(0, 16);
    const std::string start = written.substr(0, written.size() - 4);
    EXPECT_EQ(Files(), Sorted({start + ".main", start + ".run", "cache.lock"})) << "its marker, and that it reached main";
    WriteArchive(Named(creating[0]), DYNAMIC);
    const Options using_ = Start();
    ASSERT_FALSE(using_.empty());
    const std::string user = key + "-" + std::to_string(lastChild);
    const std::string promoted = fs::path(Named(using_[0])).filename().string();
    EXPECT_EQ(using_, (Options{"-XX:SharedArchiveFile=" + Folder() + "/" + promoted, "-Xlog:cds*=off",
                               "-Xlog:cds*=error:stderr"}));
    EXPECT_EQ(promoted.substr(0, 17), key + "-");
    EXPECT_EQ(promoted.substr(33, 1) + promoted.substr(50), "-.jsa");
    EXPECT_EQ(Files(), Sorted({promoted, "cache.lock", user + ".main", user + ".use"}));
    EXPECT_EQ(Start(), using_);
    EXPECT_EQ(Start(), using_);
}

// sun.java.command names the program's own arguments, which differ from start to
// start: the file stays the one of the command line.
TEST_F(Cache, OwnArgumentsKeepTheFile) {
    vmOptions.push_back("-Dsun.java.command=a.Main --open one.txt");
    const Options using_ = Promoted();
    ASSERT_FALSE(using_.empty());
    vmOptions.back() = "-Dsun.java.command=a.Main --open two.txt";
    EXPECT_EQ(Start(), using_);
}

TEST_F(Cache, AotCacheIsUsedWithoutTheCheckOption) {
    Runtime("25", true);
    const Options using_ = Promoted(AOT);
    ASSERT_FALSE(using_.empty());
    EXPECT_TRUE(StartsWith(using_[0], "-XX:AOTCache=" + Folder() + "/"));
    EXPECT_EQ(using_[0].substr(using_[0].size() - 4), ".aot");
    EXPECT_FALSE(Has(using_, "-XX:+VerifySharedSpaces"));
    EXPECT_FALSE(Has(using_, "-XX:+DisplayVMOutputToStderr"));
}

// A file its writer left unfinished or that is not of the mechanism, or none at
// all, after the writer reached main: it is removed, that start goes on without
// a cache, and no start has one made for a day.
TEST_F(Cache, DumpThatLeftNoUsableFileIsNotTriedForADay) {
    struct {
        const char* what;
        std::uint32_t magic;
        std::size_t size;
    } cases[] = {
        {"header not yet written", 0, 70000},
        {"the AOT cache's magic", AOT, 70000},
        {"no more than a page", DYNAMIC, 4096},
        {"empty", DYNAMIC, 0},
        {"no file", DYNAMIC, std::string::npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime("17");
        const Options creating = Start();
        ASSERT_FALSE(creating.empty());
        if (c.size != std::string::npos)
            WriteArchive(Named(creating[0]), c.magic, c.size);
        const std::string record = fs::path(Named(creating[0])).filename().string().substr(0, 16) + "-failed";
        EXPECT_EQ(Start(), Options{});
        EXPECT_EQ(Files(), Sorted({"cache.lock", record}));
        EXPECT_EQ(Start(), Options{});
        Age(record);
        EXPECT_TRUE(StartsWith(Start().at(0), "-XX:ArchiveClassesAtExit="));
        EXPECT_EQ(Files().size(), 3u) << "the old record is gone";
    }
}

// A start with the cache's options that ended before main (its VM may have
// ended because of them, as a runtime without the base archive it needs does)
// leaves nothing to promote, and its key gets no cache again: neither the
// writer's file nor, after a start that used it, the promoted one.
TEST_F(Cache, StartThatEndedBeforeMainStopsTheKey) {
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "a start that wrote" : "a start that used the file");
        Runtime("17");
        if (!writer)
            ASSERT_FALSE(Promoted().empty());
        reachMain = false;
        const Options failing = Start();
        reachMain = true;
        ASSERT_FALSE(failing.empty());
        if (writer)
            WriteArchive(Named(failing[0]), DYNAMIC);
        const std::string key = fs::path(Named(failing[0])).filename().string().substr(0, 16);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(Start(), Options{});
        EXPECT_EQ(Files(), Sorted({"cache.lock", key + "-stopped"}));
    }
}

// Before a dump the volume must have room: the runtime's lib\modules, or four
// times the largest promoted file the folder held.
TEST_F(Cache, DumpNeedsRoom) {
    ASSERT_EQ(truncate((home + "/lib/modules").c_str(), 1 << 20), 0);
    EXPECT_FALSE(Start().empty()) << "room for 1 MiB";
    for (const std::string file : {"/lib/modules", "/0123456789abcdef-fedcba9876543210-0011223344556677.jsa"}) {
        SCOPED_TRACE(file);
        Runtime("17");
        const std::string big = (file[1] == 'l' ? home : Folder()) + file;
        std::ofstream(big, std::ios::app).close();
        ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(1) << 43), 0);  // 8 TiB, sparse
        EXPECT_EQ(Start(), Options{});
        EXPECT_FALSE(fs::exists(big) && big.find(".jsa") != std::string::npos) << "the other key's file goes";
    }
}

// The assembly of the AOT cache: at the process's end, after a run that reached
// main, bin\java.exe with the run's options (not its hooks), each as the C
// runtime splits it back, and the assembly's own; not after one that did not.
TEST_F(Cache, AssemblyFollowsARunThatReachedMain) {
    Runtime("25", true);
    // Each assembly started adds a line to `runs`, then writes its arguments.
    const std::string record = dir.path() + "/assembly.txt", runs = dir.path() + "/runs.txt";
    std::ofstream(home + "/bin/java") << "#!/bin/sh\necho run >> " + runs + "\nprintf '%s\\n' \"$@\" > " + record +
                                             ".part\nmv " + record + ".part " + record + "\n";
    fs::permissions(home + "/bin/java", fs::perms::owner_all);
    vmOptions.push_back("-Dtitle=My \"App\" \\\\");
    vmOptions.push_back("-Dquote=\\\"");
    exitHandlers = true;
    // The run that did not reach main first: by the time the one that did has
    // been assembled, an assembly it had started would have run too.
    for (const bool main : {false, true}) {
        SCOPED_TRACE(main ? "main reached" : "main not reached");
        Runtime("25", true);
        fs::copy_file(dir.path() + "/rt" + std::to_string(runtimes - 1) + "/bin/java", home + "/bin/java",
                      fs::copy_options::overwrite_existing);
        reachMain = main;
        const Options creating = Start();
        reachMain = true;
        ASSERT_FALSE(creating.empty());
        if (!main)
            continue;
        // CreateProcessA returns once the program runs: it ends at once.
        for (int i = 0; i < 500 && !fs::exists(record); i++)
            usleep(10000);
        ASSERT_TRUE(fs::exists(record));
        EXPECT_EQ(ReadFile(runs), "run\n") << "one assembly, of the run that reached main";
        std::ifstream in(record);
        Options arguments;
        for (std::string line; std::getline(in, line);)
            arguments.push_back(line);
        Options expected = vmOptions;
        const std::string configuration = Named(creating[0]);
        expected.insert(expected.end(), {"-XX:AOTMode=create", "-XX:AOTConfiguration=" + configuration,
                                         "-XX:AOTCache=" + Written(creating[0])});
        EXPECT_EQ(arguments, expected);
    }
}

// The assembly holds the writer's marker and nothing else the process had
// open: not a file the application left inheritable.
TEST_F(Cache, AssemblyHoldsOnlyTheMarker) {
    Runtime("25", true);
    const std::string record = dir.path() + "/open.txt";
    std::ofstream(home + "/bin/java") << "#!/bin/sh\nls -l /proc/$$/fd > " + record + ".part\nmv " + record + ".part " +
                                             record + "\n";
    fs::permissions(home + "/bin/java", fs::perms::owner_all);
    leaked = dir.path() + "/leaked.txt";
    exitHandlers = true;
    const Options creating = Start();
    ASSERT_FALSE(creating.empty());
    for (int i = 0; i < 500 && !fs::exists(record); i++)
        usleep(10000);
    const std::string open = ReadFile(record);
    EXPECT_NE(open.find(".run"), std::string::npos) << open;
    EXPECT_EQ(open.find("leaked.txt"), std::string::npos) << open;
}

// A promoted file that is no longer the one promoted, though it holds the same
// bytes (a copy, a restored backup, its time changed), is checked anew, by its
// checksum and by the VM, and renamed for what it is now: the next start knows it.
TEST_F(Cache, FileNoLongerTheOnePromotedIsCheckedAgain) {
    struct {
        const char* what;
        void (*change)(const std::string& path);
    } changes[] = {
        {"copied anew", [](const std::string& path) {
             fs::copy_file(path, path + ".copy");
             fs::remove(path);
             fs::rename(path + ".copy", path);
         }},
        {"its time changed", [](const std::string& path) {
             fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        Runtime("17");
        const Options using_ = Promoted();
        ASSERT_FALSE(using_.empty());
        c.change(Named(using_[0]));
        const Options checked = Start();
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked.at(1), "-XX:+VerifySharedSpaces");
        EXPECT_EQ(Named(checked[0]).substr(0, Named(checked[0]).size() - 21),
                  Named(using_[0]).substr(0, Named(using_[0]).size() - 21)) << "the same key and checksum";
        EXPECT_NE(Named(checked[0]), Named(using_[0]));
        EXPECT_FALSE(fs::exists(Named(using_[0])));
        EXPECT_EQ(Start(), (Options{"-XX:SharedArchiveFile=" + Named(checked[0]), "-Xlog:cds*=off",
                                    "-Xlog:cds*=error:stderr"}));
    }
}

// A promoted file that no longer holds what its checksum says is removed.
TEST_F(Cache, DamagedFileIsRemoved) {
    const Options using_ = Promoted();
    ASSERT_FALSE(using_.empty());
    FlipByte(Named(using_[0]), 50000);
    EXPECT_EQ(Start(), Options{});
    EXPECT_EQ(Files(), std::vector<std::string>{"cache.lock"});
    EXPECT_TRUE(StartsWith(Start().at(0), "-XX:ArchiveClassesAtExit="));
}

// While the writer runs, its file is neither promoted nor removed, and no other
// start has a second one made.
TEST_F(Cache, RunningWriterIsLeftAlone) {
    int hold;
    const Options writer = Start(&hold);
    ASSERT_FALSE(writer.empty());
    EXPECT_EQ(Start(), Options{});
    WriteArchive(Named(writer[0]), DYNAMIC);
    EXPECT_EQ(Start(), Options{});
    EXPECT_TRUE(fs::exists(Named(writer[0])));
    Release(hold);
    EXPECT_TRUE(StartsWith(Start().at(0), "-XX:SharedArchiveFile="));
}

TEST_F(Cache, BusyFolderMeansNoCache) {
    ASSERT_FALSE(Start().empty());
    HANDLE lock = CreateFileA(WindowsPath(Folder() + "/cache.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Start(), Options{});
    CloseHandle(lock);
}

// Everything the key covers: each change has a new file made under a new key,
// and the file of the old key removed.
TEST_F(Cache, KeyChangesWithWhatMakesTheFileStale) {
    struct Change {
        const char* what;
        void (*apply)(Cache*);
    };
    const Change changes[] = {
        {"a jar rebuilt with the same size and time",
         [](Cache* t) {
             const auto time = fs::last_write_time(t->jar);
             std::ofstream(t->jar, std::ios::binary | std::ios::trunc) << Zip({{"a/Main.class", "main two"}, {"a/B.class", "bee"}});
             fs::last_write_time(t->jar, time);
         }},
        {"a jar of another size",
         [](Cache* t) {
             std::ofstream(t->jar, std::ios::binary | std::ios::trunc) << Zip({{"a/Main.class", "main three"}, {"a/B.class", "bee"}});
         }},
        {"another class path", [](Cache* t) { t->vmOptions[1] += ":" + t->dir.path() + "/app/more.jar"; }},
        {"another VM option", [](Cache* t) { t->vmOptions.push_back("-Xmx64m"); }},
        {"another release file", [](Cache* t) { std::ofstream(t->home + "/release", std::ios::app) << "X=\"y\"\n"; }},
        {"a VM library of another time",
         [](Cache* t) { fs::last_write_time(t->home + "/bin/server/jvm.dll", fs::file_time_type::clock::now() - std::chrono::hours(1)); }},
        {"a class library of another size", [](Cache* t) { std::ofstream(t->home + "/lib/modules", std::ios::app) << "x"; }},
        {"another runtime", [](Cache* t) { t->Runtime("17.0.2"); }},
        {"options in JAVA_TOOL_OPTIONS", [](Cache*) { setenv("JAVA_TOOL_OPTIONS", "-Xint", 1); }},
        {"another settings slot", [](Cache*) { settingsSlot[0] = 'x'; }},
        {"another built-in command line", [](Cache*) { commandLine[0] ^= 1; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        Runtime("17.0.2");
        const Options using_ = Promoted();
        ASSERT_FALSE(using_.empty());
        const std::string old = fs::path(Named(using_[0])).filename().string();
        const std::string savedSlot(settingsSlot, sizeof settingsSlot), savedLine(commandLine, sizeof commandLine);
        const Options savedOptions = vmOptions;
        change.apply(this);
        const Options creating = Start();
        ASSERT_FALSE(creating.empty());
        EXPECT_TRUE(StartsWith(creating[0], "-XX:ArchiveClassesAtExit="));
        EXPECT_NE(fs::path(Named(creating[0])).filename().string().substr(0, 16), old.substr(0, 16));
        EXPECT_FALSE(fs::exists(Folder() + "/" + old));
        std::memcpy(settingsSlot, savedSlot.data(), sizeof settingsSlot);
        std::memcpy(commandLine, savedLine.data(), sizeof commandLine);
        vmOptions = savedOptions;
        unsetenv("JAVA_TOOL_OPTIONS");
    }
}

// A jar's end record behind a comment: the key still tells a rebuilt jar from
// the old one. A file on the class path that is no zip is one the key cannot
// tell what the VM reads of: no cache.
TEST_F(Cache, JarsWithCommentsAndBrokenJars) {
    for (const std::string& comment : {std::string("built by hand"), std::string(65535, 'c')}) {
        Runtime("17");
        std::ofstream(jar, std::ios::binary | std::ios::trunc) << Zip({{"a/Main.class", "main one"}}, comment);
        const auto time = fs::last_write_time(jar);
        const Options using_ = Promoted();
        ASSERT_FALSE(using_.empty());
        std::ofstream(jar, std::ios::binary | std::ios::trunc) << Zip({{"a/Main.class", "main two"}}, comment);
        fs::last_write_time(jar, time);
        EXPECT_TRUE(StartsWith(Start().at(0), "-XX:ArchiveClassesAtExit="));
    }
    std::ofstream(jar, std::ios::binary | std::ios::trunc) << "PK no zip";
    EXPECT_EQ(Start(), Options{});
}

TEST_F(Cache, FilesOfOtherKeysGoOthersStay) {
    const Options creating = Start();
    ASSERT_FALSE(creating.empty());
    dir.Write("local/MyApp/jvmcache/0123456789abcdef-fedcba9876543210.jsa", "old");
    dir.Write("local/MyApp/jvmcache/0123456789abcdef-77.tmp", "old");
    dir.Write("local/MyApp/jvmcache/notes.txt", "the user's");
    WriteArchive(Named(creating[0]), DYNAMIC);
    const Options using_ = Start();
    ASSERT_FALSE(using_.empty());
    const std::string user = fs::path(Named(using_[0])).filename().string().substr(0, 17) + std::to_string(lastChild);
    EXPECT_EQ(Files(), Sorted({fs::path(Named(using_[0])).filename().string(), "cache.lock", "notes.txt", user + ".main",
                               user + ".use"}));
}

// Where the packager's options manage the VM's archive, the class path holds a
// folder (whose classes no archive takes), or the cache folder cannot be had or
// written, nothing is added; with the setting off nothing is written.
TEST_F(Cache, NothingAddedWhere) {
    dir.Write("file", "");
    const std::string folderPath = "-Djava.class.path=" + jar + ":" + dir.path() + "/app";
    struct {
        const char* what;
        const char* localAppData;
        const char* option;
        bool on;
    } cases[] = {
        {"the setting is off",                  nullptr,            nullptr,                      false},
        {"the packager shares no archive",      nullptr,            "-Xshare:off",                true},
        {"the packager names an archive",       nullptr,            "-XX:SharedArchiveFile=a.jsa", true},
        {"the packager names an AOT cache",     nullptr,            "-XX:AOTCache=a.aot",         true},
        {"a module path",                       nullptr,            "--module-path=mods",         true},
        {"LOCALAPPDATA is relative",            "local",            nullptr,                      true},
        {"LOCALAPPDATA is unset",               "",                 nullptr,                      true},
        {"LOCALAPPDATA is a file",              "/file",            nullptr,                      true},
        {"the class path holds a folder",       nullptr,            folderPath.c_str(),           true},
    };
    const ScopedCurrentDir here(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        packager.cache = c.on;
        const std::string base = c.localAppData == nullptr ? dir.path() + "/local"
                                 : c.localAppData[0] == '/' ? dir.path() + c.localAppData
                                                            : c.localAppData;
        ScopedEnv env("LOCALAPPDATA", c.localAppData != nullptr && *c.localAppData == '\0' ? nullptr : base.c_str());
        ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
        ScopedEnv noHome("HOME", nullptr);
        if (c.option != nullptr)
            vmOptions.push_back(c.option);
        EXPECT_EQ(Start(), Options{});
        EXPECT_FALSE(fs::exists(Folder()));
        EXPECT_FALSE(fs::exists(dir.path() + "/local/MyApp"));
        if (c.option != nullptr)
            vmOptions.pop_back();
    }
}

// On the host, LOCALAPPDATA is the user's cache folder of the host's kind.
TEST_F(Cache, HostCacheFolderStandsForLocalAppData) {
    ScopedEnv none("LOCALAPPDATA", nullptr);
    ScopedEnv xdg("XDG_CACHE_HOME", (dir.path() + "/xdg").c_str());
    const Options options = Start();
    ASSERT_FALSE(options.empty());
    EXPECT_TRUE(StartsWith(Named(options[0]), dir.path() + "/xdg/MyApp/jvmcache/"));
    ScopedEnv noXdg("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", (dir.path() + "/home").c_str());
    fs::create_directory(dir.path() + "/home");
    const Options second = Start();
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(StartsWith(Named(second[0]), dir.path() + "/home/.cache/MyApp/jvmcache/"));
}

// What `read` gives of a jar written to a file, read as the launcher reads it;
// "(unreadable)" for null, "(no directory)" where the jar has none.
template <typename Read>
std::string FromJar(const TempDir& dir, const std::string& jar, Read read) {
    const std::string path = dir.Write("m.jar", jar);
    HANDLE file = CreateFileA(WindowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    std::size_t size = 0;
    unsigned char* directory = JRE_ReadDirectory(file, jar.size(), &size);
    char* text = directory != nullptr ? read(file, directory, size) : nullptr;
    const std::string result = text != nullptr ? text : directory != nullptr ? "(unreadable)" : "(no directory)";
    std::free(text);
    std::free(directory);
    CloseHandle(file);
    return result;
}

// The class path a jar's manifest names, read from the jar as the cache reads it.
std::string ManifestClassPath(const TempDir& dir, const std::string& jar) {
    return FromJar(dir, jar, JRE_ManifestClassPath);
}

TEST(Jar, ManifestClassPath) {
    const std::string big = "Class-Path: a.jar\r\nX: " + std::string(1 << 20, 'x') + "\r\n";
    struct {
        const char* what;
        std::string jar;
        std::string classPath;
    } cases[] = {
        {"stored", Zip({{"a/Main.class", "x"}, {"META-INF/MANIFEST.MF", MANIFEST}}), CLASS_PATH},
        {"deflated", Zip({{"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST}}), CLASS_PATH},
        {"named in another case", Zip({{"meta-inf/Manifest.mf", MANIFEST}}), CLASS_PATH},
        {"lines ended by LF", Zip({{"META-INF/MANIFEST.MF", "Class-Path: a.jar\n  b.jar\nX: y\n"}}), "  a.jar b.jar"},
        {"the header in another case", Zip({{"META-INF/MANIFEST.MF", "CLASS-PATH: a.jar\r\n"}}), "  a.jar"},
        // The runtimes take the last of each; the key takes them all.
        {"the header twice", Zip({{"META-INF/MANIFEST.MF", "Class-Path: a.jar\r\nX: y\r\nClass-Path:b.jar\r\n"}}),
         "  a.jar b.jar"},
        {"two manifests", Zip({{"META-INF/MANIFEST.MF", "Class-Path: a.jar\r\n"}, {"a/Main.class", "x"},
                               {"META-INF/manifest.mf", "Class-Path: b.jar\r\n"}}), "  a.jar  b.jar"},
        {"no Class-Path", Zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\nClass-Path: b\r\n"}}), ""},
        {"no manifest", Zip({{"a/Main.class", "x"}}), ""},
        {"a stream cut short", Zip({{"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST.substr(0, 60)}}),
         "(unreadable)"},
        {"a second manifest unreadable",
         Zip({{"META-INF/MANIFEST.MF", MANIFEST}, {"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST.substr(0, 60)}}),
         "(unreadable)"},
        {"a manifest of more than 1 MiB", Zip({{"META-INF/MANIFEST.MF", big}}), "(unreadable)"},
        {"a NUL in the manifest", Zip({{"META-INF/MANIFEST.MF", std::string("X: y\r\n\0Class-Path: a.jar\r\n", 26)}}),
         "(unreadable)"},
        {"no zip", "PK\x05\x06 no zip", "(no directory)"},
    };
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_EQ(ManifestClassPath(dir, c.jar), c.classPath) << c.what;
}

// A member by its name, as the splash screen reads a jar's image: stored or
// deflated, its letters in any case, within the limit, whole or not at all.
TEST(Jar, Member) {
    const std::string IMAGE = "images/splash.png";
    struct {
        const char* what;
        std::string jar;
        std::uint32_t limit;
        std::string member;
    } cases[] = {
        {"stored", Zip({{"a/Main.class", "x"}, {IMAGE, "\x89PNG data"}}), 100, "\x89PNG data"},
        {"deflated", Zip({{IMAGE, MANIFEST, DEFLATED_MANIFEST}}), 1000, MANIFEST},
        {"of the longest length", Zip({{IMAGE, MANIFEST, DEFLATED_MANIFEST}}),
         static_cast<std::uint32_t>(MANIFEST.size()), MANIFEST},
        {"named in another case", Zip({{"Images/SPLASH.png", "png"}}), 100, "png"},
        {"longer than the limit", Zip({{IMAGE, MANIFEST, DEFLATED_MANIFEST}}),
         static_cast<std::uint32_t>(MANIFEST.size() - 1), "(unreadable)"},
        // Only letters are read without regard to case: '.' and 0x0E differ in that bit alone.
        {"a name that differs in a sign", Zip({{"images/splash\x0epng", "png"}}), 100, "(unreadable)"},
        {"a longer name", Zip({{IMAGE + ".bak", "png"}}), 100, "(unreadable)"},
        {"a stream cut short", Zip({{IMAGE, MANIFEST, DEFLATED_MANIFEST.substr(0, 60)}}), 1000, "(unreadable)"},
        {"no such member", Zip({{"a/Main.class", "x"}}), 100, "(unreadable)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::size_t length = 0;
        const std::string member = FromJar(dir, c.jar, [&](HANDLE file, const unsigned char* directory, std::size_t size) {
            unsigned char* bytes = JRE_ReadMember(file, directory, size, IMAGE.c_str(), c.limit, &length);
            char* copy = bytes != nullptr ? JRE_CopyString(reinterpret_cast<char*>(bytes), length) : nullptr;
            std::free(bytes);
            return copy;
        });
        EXPECT_EQ(member, c.member) << c.what;
        if (c.member != "(unreadable)")
            EXPECT_EQ(length, c.member.size()) << c.what;
    }
    const std::string manifest = "Manifest-Version: 1.0\r\nSplashScreen-Image: images/spl\r\n ash.png \r\n\r\n";
    EXPECT_EQ(FromJar(dir, Zip({{"META-INF/MANIFEST.MF", manifest}}),
                      [](HANDLE file, const unsigned char* directory, std::size_t size) {
                          return JRE_ManifestValue(file, directory, size, "splashscreen-image:");
                      }),
              " images/splash.png ");
}

// A jar after other bytes (a program that carries it) and before others (the
// signature added to that program) is read as the runtime reads it: its
// directory's offsets count from the jar's own first byte.
TEST(Jar, AfterOtherBytes) {
    const std::string jar = Zip({{"a/Main.class", "x"}, {"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST}});
    const std::string program(64 << 10, 'M'), signature(9 << 10, '\x30');
    struct {
        const char* what;
        std::string file;
        std::string classPath;
    } cases[] = {
        {"after a program", program + jar, CLASS_PATH},
        {"after a program, before a signature", program + jar + signature, CLASS_PATH},
        {"before a signature", jar + signature, CLASS_PATH},
        {"a stray end record in the signature", program + jar + "PK\x05\x06" + signature, CLASS_PATH},
        {"its directory's place past its start", jar.substr(0, jar.size() - 6) + "\xff\xff\xff\x7f" + jar.substr(jar.size() - 2), "(no directory)"},
        {"a program alone", program + signature, "(no directory)"},
    };
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_EQ(ManifestClassPath(dir, c.file), c.classPath) << c.what;
}

// Damaged streams end in -1, never past the buffer (the sanitizer build sees that).
TEST(Jar, InflateRefusesDamagedStreams) {
    std::vector<unsigned char> out(MANIFEST.size());
    const auto inflate = [&](const std::string& in, std::size_t space) {
        return JRE_Inflate(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(), space);
    };
    EXPECT_EQ(inflate(DEFLATED_MANIFEST, out.size()), static_cast<long>(MANIFEST.size()));
    EXPECT_EQ(std::string(out.begin(), out.end()), MANIFEST);
    EXPECT_EQ(inflate(DEFLATED_MANIFEST, out.size() - 1), -1) << "no room for the last byte";
    EXPECT_EQ(inflate("", out.size()), -1);
    EXPECT_EQ(inflate("\x07", out.size()), -1) << "block type 3";
    EXPECT_EQ(inflate(std::string("\x01\x03\x00\xfc\xff" "abc", 8), out.size()), 3) << "a stored block";
    EXPECT_EQ(inflate(std::string("\x01\x03\x00\xfb\xff" "abc", 8), out.size()), -1) << "its length unchecked";
    EXPECT_EQ(inflate(std::string("\x03\x02\x00", 3), out.size()), -1) << "a copy from before the start";
    for (std::size_t at = 0; at < DEFLATED_MANIFEST.size(); at++) {
        std::string flipped = DEFLATED_MANIFEST;
        flipped[at] ^= static_cast<char>(1 << (at % 8));
        EXPECT_LE(inflate(flipped, out.size()), static_cast<long>(out.size()));
    }
}

// The jars a manifest names are in the key as the class path's own are.
TEST_F(Cache, KeyCoversTheJarsAManifestNames) {
    std::ofstream(jar, std::ios::binary | std::ios::trunc)
        << Zip({{"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST}, {"a/Main.class", "main"}});
    const std::string third = dir.Write("app/lib/third.jar", Zip({{"a/B.class", "bee one"}}));
    dir.Write("app/lib/more deps.jar", Zip({{"a/C.class", "sea"}}));
    const auto time = fs::last_write_time(third);
    const Options using_ = Promoted();
    ASSERT_FALSE(using_.empty());
    std::ofstream(third, std::ios::binary | std::ios::trunc) << Zip({{"a/B.class", "bee two"}});
    fs::last_write_time(third, time);
    const Options again = Promoted();
    ASSERT_FALSE(again.empty());
    dir.Write("app/lib/more deps.jar", Zip({{"a/C.class", "sea two"}}));
    EXPECT_TRUE(StartsWith(Start().at(0), "-XX:ArchiveClassesAtExit=")) << "a name with an escape";
}

TEST_F(Cache, ManifestsThatNameEachOtherEnd) {
    const std::string names = "Class-Path: app.jar other.jar\r\n";
    std::ofstream(jar, std::ios::binary | std::ios::trunc) << Zip({{"META-INF/MANIFEST.MF", names}});
    dir.Write("app/other.jar", Zip({{"META-INF/MANIFEST.MF", names}}));
    EXPECT_TRUE(StartsWith(Start().at(0), "-XX:ArchiveClassesAtExit="));
}

// A jar rebuilt with other content of the same size and time.
void Rebuild(const std::string& path, const std::string& content) {
    const auto time = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::last_write_time(path, time);
}

std::string Manifest(const std::string& classPath) {
    return Zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: " + classPath + "\r\n"}});
}

// Each way the VM comes to read lib/t.jar: once a cache is in use, t.jar
// rebuilt with the same size and time makes a new one.
TEST_F(Cache, KeyCoversEveryJarTheVmReads) {
    const std::string app = dir.path() + "/app/";
    struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> jars;  // beside app.jar, its own manifest first
        const char* option;
    } cases[] = {
        {"a manifest that names its own jar", {{"app.jar", Manifest("app.jar lib/t.jar")}}, nullptr},
        {"manifests that name each other",
         {{"app.jar", Manifest("b.jar lib/t.jar")}, {"b.jar", Manifest("app.jar")}}, nullptr},
        {"an absolute path", {{"app.jar", Manifest(app + "lib/t.jar")}}, nullptr},
        {"a file: URL", {{"app.jar", Manifest("file:" + app + "lib/t.jar")}}, nullptr},
        {"a file:/// URL", {{"app.jar", Manifest("FILE://" + app + "lib/%74.jar")}}, nullptr},
        {"the second of two manifests",
         {{"app.jar", Zip({{"META-INF/MANIFEST.MF", "Class-Path: lib/none.jar\r\n"},
                           {"META-INF/MANIFEST.MF", "Class-Path: lib/t.jar\r\n"}})}},
         nullptr},
        {"the second of two headers",
         {{"app.jar", Zip({{"META-INF/MANIFEST.MF", "Class-Path: lib/none.jar\r\nClass-Path: lib/t.jar\r\n"}})}},
         nullptr},
        {"-Xbootclasspath/a:", {}, "-Xbootclasspath/a:lib/none.jar;lib/t.jar"},
    };
    const ScopedCurrentDir here(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime("17");
        std::ofstream(jar, std::ios::binary | std::ios::trunc) << Zip({{"a/Main.class", "main"}});
        for (const auto& [name, content] : c.jars)
            dir.Write("app/" + name, content);
        const std::string t = dir.Write("app/lib/t.jar", Zip({{"a/T.class", "tee one"}}));
        if (c.option != nullptr)
            vmOptions.push_back(c.option);
        const Options using_ = Promoted();
        ASSERT_FALSE(using_.empty());
        Rebuild(t, Zip({{"a/T.class", "tee two"}}));
        const Options after = Start();
        EXPECT_TRUE(!after.empty() && StartsWith(after[0], "-XX:ArchiveClassesAtExit="));
        if (c.option != nullptr)
            vmOptions.pop_back();
    }
}

// Where the key cannot cover every jar, or a runtime cannot take the manifests,
// the start takes no cache; where it can, it takes one.
TEST_F(Cache, NoCacheWhereTheKeyCannotCoverEveryJar) {
    std::string entries = "-Djava.class.path=" + jar;
    for (int i = 1; i < 1024; i++)
        entries += ":" + dir.path() + "/app/x" + std::to_string(i) + ".jar";
    const std::string most = entries, tooMany = entries + ":" + dir.path() + "/app/last.jar";
    const std::string damaged = Zip({{"META-INF/MANIFEST.MF", MANIFEST, DEFLATED_MANIFEST.substr(0, 60)}});
    struct {
        const char* what;
        std::string manifest;  // app.jar's Class-Path; empty: app.jar as it is
        const char* option;
        const char* toolOptions;
        bool cache;
    } cases[] = {
        {"1024 entries",                     "",                         most.c_str(),    nullptr, true},
        {"1025 entries",                     "",                         tooMany.c_str(), nullptr, false},
        {"a jar whose manifest is damaged",  "lib/damaged.jar",          nullptr,         nullptr, false},
        {"a file that is no zip",            "lib/nozip.jar",            nullptr,         nullptr, false},
        {"an http: URL",                     "http://host/x.jar",        nullptr,         nullptr, false},
        {"a drive",                          "C:/x.jar",                 nullptr,         nullptr, false},
        {"a host",                           "//host/share/x.jar",       nullptr,         nullptr, false},
        {"a file: URL with a host",          "file://host/x.jar",        nullptr,         nullptr, false},
        {"a relative file: URL",             "file:x.jar",               nullptr,         nullptr, false},
        {"a fragment",                       "x.jar#y",                  nullptr,         nullptr, false},
        {"a broken escape",                  "x%2.jar",                  nullptr,         nullptr, false},
        {"a name outside ASCII",             "caf%C3%A9.jar",            nullptr,         nullptr, false},
        {"its own jar by another text",      "./app.jar",                nullptr,         nullptr, false},
        {"a cycle through ..",               "lib/back.jar",             nullptr,         nullptr, false},
        {"jars named in JAVA_TOOL_OPTIONS",  "",                         nullptr,         "-Xbootclasspath/a:x.jar", false},
        {"a class path in JAVA_TOOL_OPTIONS", "",                        nullptr,         "-Djava.class.path=x.jar", false},
        {"an options file",                  "",                         "-XX:VMOptionsFile=x", nullptr, false},
        {"an upgrade module path",           "",                         "--upgrade-module-path=m", nullptr, false},
        {"a patched module",                 "",                         "--patch-module=m=x.jar", nullptr, false},
        {"a module of the runtime's image",  "",                         "-Djdk.module.main=m", nullptr, true},
        {"its own jar by its name",          "app.jar lib/t.jar",        nullptr,         nullptr, true},
    };
    dir.Write("app/lib/damaged.jar", damaged);
    dir.Write("app/lib/nozip.jar", "PK no zip");
    dir.Write("app/lib/back.jar", Manifest("../app.jar"));
    dir.Write("app/lib/t.jar", Zip({{"a/T.class", "tee"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime("17");
        std::ofstream(jar, std::ios::binary | std::ios::trunc)
            << (c.manifest.empty() ? Zip({{"a/Main.class", "main"}}) : Manifest(c.manifest));
        ScopedEnv tool("JAVA_TOOL_OPTIONS", c.toolOptions);
        if (c.option != nullptr)
            vmOptions.push_back(c.option);
        EXPECT_EQ(Start().empty(), !c.cache);
        if (c.option != nullptr)
            vmOptions.pop_back();
    }
}

}  // namespace
