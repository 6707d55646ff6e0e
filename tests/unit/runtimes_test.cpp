// runtimes_test.cpp - finding current runtimes where the registry's old keys
// and the program's location find nothing: version numbers, release files, and
// the order of the sources, over temporary folders and the in-memory registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "modules.h"
#include "registry.h"
#include "support.h"

namespace {

TEST(Versions, JavaVersionOfAText) {
    struct {
        const char* text;
        int version;
    } cases[] = {
        {"1.8", 8}, {"1.8.0_292", 8}, {"1.3.1", 3}, {"17", 17}, {"17.0.2", 17}, {"11.0.2", 11},
        {"9.0.4", 9}, {"21-ea", 21}, {"1", 1}, {"1.", 1}, {"1.x", 1}, {"01.8", 8},
        {"99999999999", 1000000}, {"", -1}, {"x17", -1}, {".8", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JRE_JavaVersion(c.text), c.version);
    }
}

TEST(Versions, ComparedPartByPartAsNumbers) {
    struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"17", "11.0.2", 1}, {"9", "10", -1}, {"17.0.10", "17.0.2", 1}, {"17", "17.0", 0},
        {"17.0.0.1", "17", 1}, {"11.0.2", "11.0.2", 0}, {"17-ea", "17", 0}, {"1.8", "17", -1},
        {"", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = JRE_CompareVersions(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int reverse = JRE_CompareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(Versions, ReleaseFileLine) {
    struct {
        std::string text;
        int version;
    } cases[] = {
        {"JAVA_VERSION=\"17.0.2\"\n", 17},
        {"IMPLEMENTOR=\"Debian\"\r\nJAVA_VERSION=\"1.8.0_292\"\r\nOS_NAME=\"Linux\"\r\n", 8},
        {"JAVA_RUNTIME_VERSION=\"11\"\nJAVA_VERSION=\"21\"", 21},
        {"JAVA_VERSION=\"11", 11},  // the file ends inside the value
        {"IMPLEMENTOR_JAVA_VERSION=\"11\"\n", -1},
        {" JAVA_VERSION=\"11\"\n", -1},
        {"JAVA_VERSION=11\n", -1},
        {"JAVA_VERSION=\"\"\n", -1},
        {"JAVA_VERSION=\"", -1},
        {"", -1},
        {std::string("\0\x01\n\nJAVA_VERSION=\"9\"\n", 21), 9},
        {"JAVA_VERSION=\"" + std::string(40, '7') + "\"\n", 1000000},  // longer than the copy it is read from
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JRE_ReleaseVersion(c.text.data(), c.text.size()), c.version);
    }
}

const char JAVASOFT[] = "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\";

// A .reg text value: quoted, backslashes doubled.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted + "\"";
}

// A Java 9+ key ("JRE" or "JDK") naming `version`, whose subkey has the home and,
// unless empty, a RuntimeLib.
std::string NewKey(const char* name, const char* version, const std::string& home, const std::string& lib = "") {
    std::string text = std::string(JAVASOFT) + name + "]\n\"CurrentVersion\"=" + Quoted(version) + "\n\n" + JAVASOFT +
                       name + "\\" + version + "]\n\"JavaHome\"=" + Quoted(home) + "\n";
    if (!lib.empty())
        text += "\"RuntimeLib\"=" + Quoted(lib) + "\n";
    return text + "\n";
}

// Every source in one temporary folder: the program in app/, runtimes made on
// demand, the registry, JAVA_HOME and PATH set by each test. Every search must
// close the keys and files it opened.
class Sources : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override { ResetLauncher(); }

    // The launcher as it starts, the program in app/ again.
    void Restart() {
        ResetLauncher();
        OverrideModuleFileName(WindowsPath(dir.path() + "/app/launcher").c_str());
    }

    // A runtime folder below the temporary folder with bin/<vm>/jvm.dll and,
    // when given, a release file of that version; its host path.
    std::string Runtime(const std::string& folder, const char* vm = "server", const char* release = nullptr) {
        dir.Write(folder + "/bin/" + vm + "/jvm.dll", "");
        if (release != nullptr)
            dir.Write(folder + "/release", std::string("JAVA_VERSION=\"") + release + "\"\n");
        return dir.path() + "/" + folder;
    }
    // The same folder as a runtime below the program's, seen from the launcher.
    std::string Beside(const std::string& folder) const { return WindowsPath(dir.path() + "/app/") + folder; }

    void Registry(const std::string& body) {
        const std::string text = "REGEDIT4\n\n" + body;
        ASSERT_EQ(LoadRegistry(text.data(), text.size(), "sources.reg"), 0);
    }

    // Locates the runtime and checks where it was found: its home and library.
    void ExpectFound(const std::string& home, const std::string& library) {
        currentVM = false;
        JRESettings settings;
        std::memset(&settings, 0xAB, sizeof settings);
        ASSERT_EQ(LocateRuntime(&settings), 0);
        EXPECT_EQ(std::string(settings.javaHome), home);
        EXPECT_EQ(std::string(settings.runtimeLib), library);
        ExpectAllClosed();
    }
    void ExpectCurrent(const std::string& home, const char* vm = "server") {
        ExpectFound(home, home + "\\bin\\" + vm + "\\jvm.dll");
        EXPECT_TRUE(currentVM);
    }
    void ExpectNone() {
        currentVM = false;
        JRESettings settings{};
        EXPECT_EQ(LocateRuntime(&settings), -1);
        EXPECT_FALSE(currentVM);
        ExpectAllClosed();
    }
    void ExpectAllClosed() {
        EXPECT_EQ(OpenRegistryKeys(), 0) << "registry keys left open";
        EXPECT_EQ(OpenFiles(), 0) << "files left open";
    }

    TempDir dir;
    ScopedEnv noRegistry{"JVMSTUB_REGISTRY", nullptr};
    ScopedEnv javaHome{"JAVA_HOME", nullptr};
    ScopedEnv path{"PATH", nullptr};
};

TEST_F(Sources, NothingAnywhereFindsNothing) {
    ExpectNone();
}

// Each source is left out in turn: what remains first is taken.
TEST_F(Sources, TakenInOrder) {
    Runtime("app/runtime");
    Runtime("app/jre");
    Registry(NewKey("JDK", "17", WindowsPath(Runtime("jdk17"))));
    setenv("JAVA_HOME", Runtime("javahome").c_str(), 1);
    setenv("PATH", ("/usr/bin:" + Runtime("onpath") + "/bin").c_str(), 1);
    ExpectCurrent(Beside("runtime"));

    std::filesystem::remove_all(dir.path() + "/app/runtime");
    ExpectCurrent(Beside("jre"));
    std::filesystem::remove_all(dir.path() + "/app/jre");
    ExpectCurrent(WindowsPath(dir.path() + "/jdk17"));
    ResetRegistry();
    ExpectCurrent(WindowsPath(dir.path() + "/javahome"));
    unsetenv("JAVA_HOME");
    ExpectCurrent(WindowsPath(dir.path() + "/onpath"));
    unsetenv("PATH");
    ExpectNone();
}

// A current runtime takes the 1.2 start-up whatever its version text says.
TEST_F(Sources, CurrentRuntimeHasNoVersionAndTakesTheSecondGeneration) {
    Runtime("app/jre", "client");
    JRESettings settings;
    std::memset(&settings, 0xAB, sizeof settings);
    ASSERT_EQ(LocateRuntime(&settings), 0);
    EXPECT_STREQ(settings.runtimeLib, (Beside("jre") + "\\bin\\client\\jvm.dll").c_str());
    EXPECT_STREQ(settings.classPath, "");
    EXPECT_EQ(settings.compiler, nullptr);
    EXPECT_EQ(settings.majorVersion, nullptr);
    EXPECT_EQ(settings.minorVersion, nullptr);
    EXPECT_EQ(settings.microVersion, nullptr);
    EXPECT_FALSE(UsesGeneration_1_1(&settings));
}

// With the old keys naming a runtime nothing new is looked at, even when that
// runtime's library is missing.
TEST_F(Sources, OldKeysComeFirst) {
    Runtime("app/runtime");
    Registry(std::string(JAVASOFT) + "Java Runtime Environment]\n\"CurrentVersion\"=\"1.3\"\n\n" + JAVASOFT +
             "Java Runtime Environment\\1.3]\n\"JavaHome\"=\"C:\\\\jre\"\n\"RuntimeLib\"=\"C:\\\\missing.dll\"\n");
    ExpectFound("C:\\jre", "C:\\missing.dll");
    EXPECT_FALSE(currentVM);
}

TEST_F(Sources, RuntimeFolderNeedsItsLibrary) {
    dir.Write("app/runtime/bin/jvm.dll", "");
    dir.Write("app/runtime/release", "JAVA_VERSION=\"17\"\n");
    Runtime("app/jre", "client");
    ExpectCurrent(Beside("jre"), "client");
    Runtime("app/jre", "server");
    ExpectCurrent(Beside("jre"), "server");
}

TEST_F(Sources, NewKeysTakeTheHigherVersion) {
    const std::string jre = WindowsPath(Runtime("jre")), jdk = WindowsPath(Runtime("jdk"));
    struct {
        const char* jreVersion;
        const char* jdkVersion;
        bool jdkWins;
    } cases[] = {
        {"11.0.2", "17", true}, {"17", "17", false}, {"17.0.10", "17.0.2", false},
        {"9.0.4", "10", true}, {"21", "17.0.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.jreVersion) + " / " + c.jdkVersion);
        Restart();
        Registry(NewKey("JRE", c.jreVersion, jre) + NewKey("JDK", c.jdkVersion, jdk));
        ExpectCurrent(c.jdkWins ? jdk : jre);
    }
}

// A key whose runtime is incomplete gives way to the other one, and alone finds
// nothing (an empty version must not make the key itself the version's key).
TEST_F(Sources, NewKeysWithoutARuntimeArePassedOver) {
    const std::string jre = WindowsPath(Runtime("jre"));
    const std::string empty = WindowsPath(dir.path() + "/empty");
    struct {
        const char* name;
        std::string jdk;
    } cases[] = {
        {"library missing", NewKey("JDK", "21", empty)},
        {"RuntimeLib missing", NewKey("JDK", "21", jre, WindowsPath(dir.path() + "/none.dll"))},
        {"no JavaHome",
         std::string(JAVASOFT) + "JDK]\n\"CurrentVersion\"=\"21\"\n\n" + JAVASOFT + "JDK\\21]\n\"x\"=\"y\"\n"},
        {"no subkey", std::string(JAVASOFT) + "JDK]\n\"CurrentVersion\"=\"21\"\n"},
        {"empty version", std::string(JAVASOFT) + "JDK]\n\"CurrentVersion\"=\"\"\n\"JavaHome\"=" + Quoted(jre) + "\n"},
        {"version with a backslash",
         std::string(JAVASOFT) + "JDK]\n\"CurrentVersion\"=\"21\\\\x\"\n\n" + JAVASOFT + "JDK\\21\\x]\n\"JavaHome\"=" +
             Quoted(WindowsPath(Runtime("deeper"))) + "\n"},
        // Names the current directory or its drive would decide; the current
        // directory holds a runtime and a VM library of each name.
        {"relative JavaHome", NewKey("JDK", "21", "cwd")},
        {"rooted JavaHome", NewKey("JDK", "21", WindowsPath(dir.path() + "/cwd").substr(2))},
        {"relative RuntimeLib", NewKey("JDK", "21", jre, "cwd\\bin\\server\\jvm.dll")},
        {"bare RuntimeLib", NewKey("JDK", "21", jre, "jvm.dll")},
    };
    Runtime("cwd");
    dir.Write("jvm.dll", "");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Registry(NewKey("JRE", "11", jre) + c.jdk);
        ExpectCurrent(jre);
        ResetRegistry();
        Registry(c.jdk);
        ExpectNone();
    }
    std::filesystem::current_path(previous);
}

TEST(Paths, FullyQualified) {
    struct {
        const char* path;
        bool qualified;
    } cases[] = {
        {"C:\\jdk", true},      {"c:/jdk", true},        {"Z:\\", true},          {"\\\\host\\share", true},
        {"//host/share/jdk", true}, {"\\/host\\share", true},
        {"C:jdk", false},        {"C:", false},           {"\\jdk", false},        {"/jdk", false},
        {"\\", false},           {"/", false},            {"\\\\", false},         {"//", false},
        {"\\\\host", false},     {"\\\\host\\", false},  {"\\\\\\share", false},  {"jdk", false},
        {".\\jdk", false},       {"", false},             {"1:\\jdk", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JRE_IsFullyQualified(c.path), c.qualified) << c.path;
}

TEST_F(Sources, NewKeyRuntimeLibIsTakenAsItIs) {
    const std::string home = WindowsPath(dir.path() + "/home");
    const std::string lib = WindowsPath(dir.Write("elsewhere/vm.dll", ""));
    Registry(NewKey("JRE", "17", home, lib));
    ExpectFound(home, lib);
    EXPECT_TRUE(currentVM);
}

// Drive forms are read as Windows reads them: "C:/jh" and "C:\\" name a folder,
// "C:jh" one relative to drive C:'s current directory. The stand-in has no
// drives, so each of them is a folder "C:" in the current directory here.
TEST_F(Sources, JavaHomeAsWritten) {
    const std::string home = Runtime("jh"), seen = WindowsPath(home);
    Runtime("C:/jh");
    Runtime("C:");
    dir.Write("C:jh/bin/server/jvm.dll", "");
    struct {
        std::string value;
        std::string found;  // empty: not taken
    } cases[] = {
        {home, seen}, {home + "/", seen}, {"\"" + seen + "\"", seen}, {"jh", ""}, {"./jh", ""},
        {"", ""}, {home + "/bin", ""}, {"\"" + seen + "\\", ""},
        {"C:/jh", "C:/jh"}, {"C:\\", "C:\\"}, {"C:jh", ""},
        // rooted, and so relative to the current drive
        {"\\jh", ""}, {"/jh", ""}, {"\\", ""}, {"/", ""}, {"\\\\", ""}, {"\\\\jh", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv cwd("PWD", nullptr);
        setenv("JAVA_HOME", c.value.c_str(), 1);
        const std::string previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());  // where a relative name would lead
        if (!c.found.empty())
            ExpectCurrent(c.found);
        else
            ExpectNone();
        std::filesystem::current_path(previous);
    }
}

TEST_F(Sources, PathEntriesThatAreABinFolder) {
    const std::string home = Runtime("onpath");
    Runtime("notbin");
    std::filesystem::create_directories(dir.path() + "/notbin/lib");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() + "/onpath");
    struct {
        std::string path;
        bool taken;
    } cases[] = {
        {home + "/bin", true},
        {"/usr/bin::/nowhere/bin:" + home + "/BIN/", true},
        {"\"" + home + "/bin\"", true},
        {"\":" + home + "/bin", true},  // a lone quote is a name of its own
        {"bin:./bin", false},  // relative to the current directory, which holds a runtime
        {WindowsPath(home).substr(2) + "\\bin", false},  // rooted: relative to the current drive
        {dir.path() + "/notbin/lib", false},
        {dir.path() + "/notbin/bin/server", false},
        {home, false},
        {":", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PATH", c.path.c_str(), 1);
        if (c.taken)
            ExpectCurrent(WindowsPath(home));
        else
            ExpectNone();
    }
    std::filesystem::current_path(previous);
}

// A program name cut at MAX_PATH characters would name a folder above the
// program's: nothing is looked for beside the program then.
TEST_F(Sources, ProgramNameCutShortFindsNoFolder) {
    const std::string outer(250 - dir.path().size(), 'a');
    Runtime(outer + "/runtime");
    OverrideModuleFileName(WindowsPath(dir.path() + "/" + outer + "/" + std::string(30, 'b') + "/launcher").c_str());
    ExpectNone();
}

TEST_F(Sources, PackagerRuntimeComesBeforeTheRegistry) {
    Registry(std::string(JAVASOFT) + "Java Runtime Environment]\n\"CurrentVersion\"=\"1.3\"\n\n" + JAVASOFT +
             "Java Runtime Environment\\1.3]\n\"JavaHome\"=\"C:\\\\jre\"\n");
    Runtime("app/bundled");
    Runtime("shared");
    struct {
        const char* folder;
        std::string home;
    } cases[] = {
        {"bundled", Beside("bundled")},
        {"..\\shared", Beside("..\\shared")},
        {"missing", "C:\\jre"},
        {"C:\\bundled", "C:\\jre"},
        {"\\bundled", "C:\\jre"},
        {"/bundled", "C:\\jre"},
        {"C:bundled", "C:\\jre"},
        {"1:bundled", "C:\\jre"},  // Windows reads any second ':' as a drive's
        {"@:bundled", "C:\\jre"},
        {"off", "C:\\jre"},
    };
    Runtime("app/off");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        currentVM = false;
        char slot[JRE_SETTINGS_SIZE] = {};
        std::snprintf(slot, sizeof slot, "runtime=%s\n", c.folder);
        ParseSettings(slot, &packager);
        JRESettings settings{};
        ASSERT_EQ(LocateRuntime(&settings), 0);
        EXPECT_EQ(std::string(settings.javaHome), c.home);
        EXPECT_EQ(currentVM, c.home != "C:\\jre");
        std::free(packager.runtime);
        packager.runtime = nullptr;
    }
}

// min-java passes over every runtime known to be older, the old keys' ones and
// the program's own home included, and takes one whose version is unknown.
TEST_F(Sources, MinimumVersionPassesOverOlderRuntimes) {
    const std::string old = WindowsPath(Runtime("old"));
    Registry(std::string(JAVASOFT) + "Java Runtime Environment]\n\"CurrentVersion\"=\"1.8\"\n\n" + JAVASOFT +
             "Java Runtime Environment\\1.8]\n\"JavaHome\"=" + Quoted(old) + "\n\"RuntimeLib\"=" +
             Quoted(old + "\\bin\\server\\jvm.dll") + "\n" + NewKey("JDK", "11.0.2", WindowsPath(Runtime("jdk11"))));
    OverrideModuleFileName(WindowsPath(dir.path() + "/home/bin/launcher").c_str());
    Runtime("home", "server", "1.8.0_292");
    setenv("JAVA_HOME", Runtime("jh", "server", "17.0.2").c_str(), 1);
    setenv("PATH", (Runtime("unknown") + "/bin").c_str(), 1);

    packager.minJava = 8;
    ExpectFound(old, old + "\\bin\\server\\jvm.dll");  // the 1.8 key
    EXPECT_FALSE(currentVM);
    packager.minJava = 9;
    ExpectCurrent(WindowsPath(dir.path() + "/jdk11"));  // the program's home too: its release is 8
    dir.Write("home/release", "OS_NAME=\"Windows\"\n");
    const std::string home = WindowsPath(dir.path() + "/home");
    ExpectFound(home, home + "\\jre\\bin\\classic\\jvm.dll");
    EXPECT_FALSE(currentVM);
    dir.Write("home/release", "JAVA_VERSION=\"1.8\"\n");
    packager.minJava = 12;
    ExpectCurrent(WindowsPath(dir.path() + "/jh"));
    packager.minJava = 18;
    ExpectCurrent(WindowsPath(dir.path() + "/unknown"));
    unsetenv("PATH");
    ExpectNone();
}

}  // namespace
