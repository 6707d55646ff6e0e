// registry_test.cpp - finding the current runtime in the registry, from small
// .reg texts fed to the host stand-in, and the stand-in's registry itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "registry.h"
#include "support.h"

namespace {

// The opening bracket is part of the text and the closing one is not, so that Section can append a
// subkey before it closes the line.
const char JRE[] = "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment";
const char JDK[] = "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Development Kit";

std::string Reg(const std::string& body) {
    return "REGEDIT4\n\n" + body;
}

// A key section of the JRE or JDK key; `sub` is "" or "\\1.3" and so on.
std::string Section(const char* root, const std::string& sub, const std::string& values) {
    // With empty values the key itself still exists, which is how a key without a CurrentVersion
    // is made.
    return std::string(root) + sub + "]\n" + values + "\n";
}

// Gives each test a reset launcher and a settings record filled with a known pattern. The record
// is filled once per test, so a test that calls Discover several times keeps what earlier calls
// wrote.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLauncher();
        // A field that discovery did not set holds a meaningless non-null pointer, so it may be
        // compared as bytes but must not be read as a string.
        std::memset(&settings, 0xAB, sizeof settings);  // "untouched" is visible
        untouched = settings;
    }
    void TearDown() override { ResetLauncher(); }

    // Every key that discovery opens it closes again, whatever it finds.
    int Discover(const std::string& text) {
        // The load returns the number of bad lines, so 0 shows that a failed search isn't due to a
        // mistyped registry text.
        EXPECT_EQ(LoadRegistry(text.data(), text.size(), "test.reg"), 0);
        // Counted after the load and just before the search, so only keys opened by discovery
        // itself can make a difference.
        const int open = OpenRegistryKeys();
        const int result = JRE_GetCurrentSettings(&settings);
        EXPECT_EQ(OpenRegistryKeys(), open) << "keys left open";
        return result;
    }

    // Compares the bytes of the record and not the strings, because the fill pattern does not
    // point at any text.
    bool Untouched() const { return std::memcmp(&settings, &untouched, sizeof settings) == 0; }

    JRESettings settings;
    JRESettings untouched;
};

TEST_F(Registry, NoJavaSoftKeysFindsNothing) {
    EXPECT_EQ(Discover(Reg("[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"a\"=\"b\"\n")), -1);
    EXPECT_FALSE(USING_JDK);
    EXPECT_TRUE(Untouched());
}

TEST_F(Registry, RegisteredRuntimeWithOnlyAHomeTakesTheDefaults) {
    // Backslashes are escaped twice, once for C++ and once for the .reg string: four in the source
    // are two in the .reg text and one in the value read.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                           Section(JRE, "\\1.3", "\"JavaHome\"=\"C:\\\\jre\""))),
              0);
    EXPECT_STREQ(settings.javaHome, "C:\\jre");
    // The path is joined to the home as it stands, so a home that is itself called "jre" gives
    // "jre" twice.
    EXPECT_STREQ(settings.runtimeLib, "C:\\jre\\jre\\bin\\classic\\jvm.dll");
    EXPECT_STREQ(settings.classPath,
                 "C:\\jre\\lib\\rt.jar;C:\\jre\\lib\\i18n.jar;C:\\jre\\lib\\classes.zip;C:\\jre\\classes");
    // No default is made up for the compiler or the micro version; a null says that the registry
    // had none.
    EXPECT_EQ(settings.compiler, nullptr);
    EXPECT_EQ(settings.microVersion, nullptr);
    EXPECT_STREQ(settings.majorVersion, "1");
    EXPECT_STREQ(settings.minorVersion, "3");
    EXPECT_FALSE(USING_JDK);
}

TEST_F(Registry, EveryValueOfTheVersionKeyIsRead) {
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                           Section(JRE, "\\1.3",
                                   "\"JavaHome\"=\"h\"\n\"RuntimeLib\"=\"lib.dll\"\n\"ClassPath\"=\"a;b\"\n"
                                   "\"Compiler\"=\"symcjit\"\n\"MicroVersion\"=\"0\""))),
              0);
    // Values that are present are taken as they are, without being joined to the home, and they
    // replace the defaults of the previous test.
    EXPECT_STREQ(settings.runtimeLib, "lib.dll");
    EXPECT_STREQ(settings.classPath, "a;b");
    EXPECT_STREQ(settings.compiler, "symcjit");
    EXPECT_STREQ(settings.microVersion, "0");
}

TEST_F(Registry, KeyAndValueNamesIgnoreCase) {
    EXPECT_EQ(Discover(Reg("[hkey_local_machine\\SOFTWARE\\javasoft\\JAVA RUNTIME ENVIRONMENT]\n"
                           "\"currentversion\"=\"1.3\"\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment\\1.3]\n"
                           "\"JAVAHOME\"=\"h\"\n")),
              0);
    EXPECT_STREQ(settings.javaHome, "h");
}

// A JRE key without a usable CurrentVersion ends the search, however complete
// the JDK key is.
TEST_F(Registry, JreKeyWithoutUsableCurrentVersionNeverConsultsTheJdkKey) {
    // This JDK entry would succeed if it were consulted, so the -1 below can only come from the
    // search stopping at the JRE key.
    const std::string jdk = Section(JDK, "", "\"CurrentVersion\"=\"1.3\"") +
                            Section(JDK, "\\1.3", "\"JavaHome\"=\"h\"");
    // The value is missing, an expandable string, a number or binary data. The first and the last
    // two are no plain string and the second is refused too, since the stored type decides and not
    // the bytes.
    for (const char* current : {"", "\"CurrentVersion\"=hex(2):31,2e,33,00", "\"CurrentVersion\"=dword:00000001",
                                "\"CurrentVersion\"=hex:31,2e,33,00"}) {
        SCOPED_TRACE(current);
        // The flag and the loaded registry would otherwise carry over from the previous round.
        ResetLauncher();
        EXPECT_EQ(Discover(Reg(Section(JRE, "", current) + jdk)), -1);
        EXPECT_FALSE(USING_JDK);
        EXPECT_TRUE(Untouched());
    }
}

TEST_F(Registry, JdkKeyWithoutCurrentVersionStillSelectsTheJdkLayout) {
    EXPECT_EQ(Discover(Reg(Section(JDK, "", "\"Other\"=\"x\""))), -1);
    // The flag stays set although the search failed, and a later fallback to the program's own
    // folder then builds its class path in the JDK layout.
    EXPECT_TRUE(USING_JDK);
}

// Without a JRE key the JDK key's own CurrentVersion picks the entry. Its jar files are looked for
// below jre\lib, while the classes folder stays directly under the home.
TEST_F(Registry, JdkKeyAloneGivesTheJdkLayout) {
    EXPECT_EQ(Discover(Reg(Section(JDK, "", "\"CurrentVersion\"=\"1.2\"") +
                           Section(JDK, "\\1.2", "\"JavaHome\"=\"C:\\\\jdk\""))),
              0);
    EXPECT_TRUE(USING_JDK);
    EXPECT_STREQ(settings.classPath, "C:\\jdk\\jre\\lib\\rt.jar;C:\\jdk\\jre\\lib\\i18n.jar;"
                                     "C:\\jdk\\jre\\lib\\classes.zip;C:\\jdk\\classes");
}

// The JRE key's version is looked for under the JDK key when the JRE key has no
// entry for it; the JDK key's own CurrentVersion is not read then.
TEST_F(Registry, JreVersionIsSoughtUnderTheJdkKey) {
    // Both versions are complete under the JDK key, so "jdk13" in the result shows which
    // CurrentVersion was followed.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                           Section(JDK, "", "\"CurrentVersion\"=\"1.4\"") +
                           Section(JDK, "\\1.3", "\"JavaHome\"=\"jdk13\"") +
                           Section(JDK, "\\1.4", "\"JavaHome\"=\"jdk14\""))),
              0);
    EXPECT_STREQ(settings.javaHome, "jdk13");
    EXPECT_TRUE(USING_JDK);

    ResetLauncher();
    // Now 1.4 is the only entry and the JRE key still asks for 1.3. The search fails instead of
    // settling for another version.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                           Section(JDK, "", "\"CurrentVersion\"=\"1.4\"") +
                           Section(JDK, "\\1.4", "\"JavaHome\"=\"jdk14\""))),
              -1);
}

TEST_F(Registry, MicroVersionMustMatchExactly) {
    // A CurrentVersion of "1.3.1b" opens the key "1.3" and then asks for the micro version "1b".
    // The match is on the whole text and heeds case, so "1B", "01b" and "1bc" are refused, and a
    // missing value is a mismatch as well. After a mismatch the search moves on to the JDK key,
    // where the entry does match.
    struct {
        const char* micro;  // the JRE version key's MicroVersion line
        const char* home;   // where the runtime is found: the JRE key, or the JDK key after it
    } cases[] = {
        {"\"MicroVersion\"=\"1b\"", "jre"},
        {"\"MicroVersion\"=\"1B\"", "jdk"},
        {"\"MicroVersion\"=\"01b\"", "jdk"},
        {"\"MicroVersion\"=\"1\"", "jdk"},
        {"\"MicroVersion\"=\"1bc\"", "jdk"},
        {"", "jdk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micro);
        ResetLauncher();
        EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3.1b\"") +
                               Section(JRE, "\\1.3", std::string("\"JavaHome\"=\"jre\"\n") + c.micro) +
                               Section(JDK, "\\1.3", "\"JavaHome\"=\"jdk\"\n\"MicroVersion\"=\"1b\""))),
                  0);
        EXPECT_STREQ(settings.javaHome, c.home);
        // The flag has to agree with the key that supplied the home, because the default class
        // path depends on it.
        EXPECT_EQ(USING_JDK, std::strcmp(c.home, "jdk") == 0);
    }
    // The same rule holds under the JDK key.
    for (const char* micro : {"2", "1B"}) {
        // There is no JRE entry for 1.3 here, so the JDK entry is the last chance and a mismatch
        // ends in failure.
        SCOPED_TRACE(micro);
        ResetLauncher();
        EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3.1b\"") +
                               Section(JDK, "\\1.3", std::string("\"JavaHome\"=\"jdk\"\n\"MicroVersion\"=\"") +
                                                          micro + "\""))),
                  -1);
    }
}

TEST_F(Registry, MicroVersionIsKeptWhenNoneIsRequested) {
    // "1.3" has no third part, so there is nothing to compare and the entry's own micro version is
    // reported.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                           Section(JRE, "\\1.3", "\"JavaHome\"=\"h\"\n\"MicroVersion\"=\"0\""))),
              0);
    EXPECT_STREQ(settings.microVersion, "0");
}

// Discovery releases its temporaries, the version string and the key name, and
// nothing else: the parts of the requested version stay.
TEST_F(Registry, ReleasesOnlyItsTemporaries) {
    const std::string text = Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3.7q\"") +
                                 Section(JRE, "\\1.3", "\"JavaHome\"=\"h\"\n\"MicroVersion\"=\"7q\""));
    ASSERT_EQ(LoadRegistry(text.data(), text.size(), "test.reg"), 0);
    // Created after the load and used without Discover, so that the watch covers the search and
    // not the loader's work.
    HeapWatch heap;
    ASSERT_EQ(JRE_GetCurrentSettings(&settings), 0);
    // "1.3.7q" is the version string read from the registry and "1.3" the name of the version key;
    // both are needed only while searching. The separate parts "1" and "3" must survive, since the
    // settings hand them to the caller.
    EXPECT_TRUE(heap.Released("1.3.7q"));
    EXPECT_TRUE(heap.Released("1.3"));
    EXPECT_FALSE(heap.Released("7q"));
    EXPECT_FALSE(heap.Released("1"));
    EXPECT_FALSE(heap.Released("3"));
}

TEST_F(Registry, UnparsableVersionFailsUnderBothKeys) {
    // Both keys have a 1.2 entry with a home, so only the form of the version can make this fail.
    // The attempt still goes on to the JDK key, which is why the flag is set, and not even the
    // version parts are written.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.2.2_005\"") +
                           Section(JRE, "\\1.2", "\"JavaHome\"=\"h\"") + Section(JDK, "\\1.2", "\"JavaHome\"=\"h\""))),
              -1);
    EXPECT_TRUE(USING_JDK);
    EXPECT_TRUE(Untouched());
}

TEST_F(Registry, VersionIsUsedAsText) {
    // "01.3" and "1.3" would be the same as numbers. The leading zero is kept, so the key of
    // exactly that name is opened and the major version is reported as "01".
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"01.3\"") + Section(JRE, "\\1.3", "\"JavaHome\"=\"one\"") +
                           Section(JRE, "\\01.3", "\"JavaHome\"=\"zero-one\""))),
              0);
    EXPECT_STREQ(settings.javaHome, "zero-one");
    EXPECT_STREQ(settings.majorVersion, "01");
}

TEST_F(Registry, FailedAttemptsWriteOnlyTheVersionParts) {
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\""))), -1);
    EXPECT_STREQ(settings.majorVersion, "1");
    EXPECT_STREQ(settings.minorVersion, "3");
    // The version was split before its key was found missing. The home was never reached, so its
    // bytes are compared with the fill pattern.
    EXPECT_EQ(std::memcmp(&settings.javaHome, &untouched.javaHome, sizeof settings.javaHome), 0);

    ResetLauncher();
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") + Section(JRE, "\\1.3", "\"Other\"=\"x\""))), -1);
    // This time the version key exists but has no JavaHome: the home is written as null, and the
    // search stops before it touches the runtime library.
    EXPECT_EQ(settings.javaHome, nullptr);
    EXPECT_EQ(std::memcmp(&settings.runtimeLib, &untouched.runtimeLib, sizeof settings.runtimeLib), 0);
}

// Data stored without a NUL, or with none at all, still reads as a string.
TEST_F(Registry, StringValuesWithoutTerminatorOrData) {
    // hex(1) stores the given bytes as a plain string type, which allows data that a quoted .reg
    // string can't express, such as text without an ending NUL.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=hex(1):31,2e,33") +
                           Section(JRE, "\\1.3", "\"JavaHome\"=hex(1):68,6f,6d,65\n\"Compiler\"=hex(1):\n"
                                                 "\"RuntimeLib\"=hex(2):61,00\n\"ClassPath\"=hex(1):61,00,62"))),
              0);
    EXPECT_STREQ(settings.javaHome, "home");
    // A value that exists without data reads as an empty string, unlike a missing value, which
    // gives null.
    EXPECT_STREQ(settings.compiler, "");
    EXPECT_STREQ(settings.runtimeLib, "home\\jre\\bin\\classic\\jvm.dll");  // REG_EXPAND_SZ counts as absent
    EXPECT_STREQ(settings.classPath, "a");                                 // the text ends at the first NUL

    ResetLauncher();
    // The empty version is present but names no version, so the 1.3 entry is not picked in its
    // place.
    EXPECT_EQ(Discover(Reg(Section(JRE, "", "\"CurrentVersion\"=hex(1):") + Section(JRE, "\\1.3", "\"JavaHome\"=\"h\""))), -1);
}

// The stand-in itself.

TEST(RegistryStandIn, QueryFollowsTheWin32Contract) {
    ResetLauncher();
    // The @ line sets the key's default value, and its data goes on after a backslash at the end
    // of the line.
    const std::string text = Reg(Section(JRE, "", "\"s\"=\"abc\"\n\"d\"=dword:0000010a\n@=hex:01,02,\\\n  03"));
    ASSERT_EQ(LoadRegistry(text.data(), text.size(), "t.reg"), 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\JavaSoft\\Java Runtime Environment", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks only for the type and the size, which is how a caller learns how
    // large a buffer to allocate.
    ASSERT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 4u);  // the text and the NUL that regedit stores
    char small[2];
    size = sizeof small;
    // The size goes in as the room available and comes back as the room needed, here 4 for a
    // buffer of 2. It must therefore be set again before each read.
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    unsigned char data[8] = {};
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "d", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    // The number 0x10a is stored with its low byte first, so 0x0a comes before 0x01.
    EXPECT_EQ(data[0], 0x0a);
    EXPECT_EQ(data[1], 0x01);
    size = sizeof data;
    // A null name reads the default value. Its three bytes include the one from the continued
    // line.
    ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 0x03);
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // Keys on the way to a listed key exist too.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\javasoft", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // "Java" is only the beginning of "JavaSoft"; names between backslashes must match in full.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Java", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ResetLauncher();
}

TEST(RegistryStandIn, BadLinesAreReportedWithFileAndLineAndSkipped) {
    ResetLauncher();
    const std::string text = Reg(Section(JRE, "", "\"a\"=\"1\"\nnonsense\n\"b\"=dword:xyz\n\"c\"=\"3\""));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadRegistry(text.data(), text.size(), "bad.reg"), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad.reg:5:"), std::string::npos) << err;
    EXPECT_NE(err.find("bad.reg:6:"), std::string::npos) << err;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\JavaSoft\\Java Runtime Environment", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "c", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    ResetLauncher();
}

TEST(RegistryStandIn, WithoutTheVariableNoKeyOpens) {
    ResetLauncher();
    ScopedEnv unset("JVMSTUB_REGISTRY", nullptr);
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStandIn, HugeValuesAreReadWhole) {
    ResetLauncher();
    // A value of 1048576 characters would be cut by a buffer of fixed size. With no ClassPath
    // given, the default class path repeats this home four times, so building it has to cope with
    // the length too.
    std::string home(1 << 20, 'h');
    const std::string text = Reg(Section(JRE, "", "\"CurrentVersion\"=\"1.3\"") +
                                 Section(JRE, "\\1.3", "\"JavaHome\"=\"" + home + "\""));
    ASSERT_EQ(LoadRegistry(text.data(), text.size(), "t.reg"), 0);
    JRESettings settings{};
    ASSERT_EQ(JRE_GetCurrentSettings(&settings), 0);
    EXPECT_EQ(std::strlen(settings.javaHome), home.size());
    ResetLauncher();
}

}  // namespace
