// layout_test.cpp - the install layout of a Java home and the fallback that
// finds a home from the program's own location.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules.h"
#include "support.h"

namespace {

class Layout : public ::testing::Test {
protected:
    void SetUp() override { ResetLauncher(); }
    void TearDown() override { ResetLauncher(); }
};

TEST_F(Layout, ProgramInABinFolderFindsItsHome) {
    struct {
        const char* program;
        int result;
        const char* home;
    } cases[] = {
        {"C:\\jdk1.3\\bin\\launcher.exe", 0, "C:\\jdk1.3"},
        {"C:\\Java\\BIN\\launcher.exe", 0, "C:\\Java"},
        {"C:\\Java\\Bin\\launcher.exe", 0, "C:\\Java"},
        {"C:\\bin\\launcher.exe", 0, "C:"},
        {"\\bin\\launcher.exe", 0, ""},
        {"C:\\Java\\launcher.exe", -1, nullptr},
        {"C:\\Java\\xbin\\launcher.exe", -1, nullptr},
        {"C:\\Java\\bin\\tools\\launcher.exe", -1, nullptr},
        {"C:\\Java\\b\xc9n\\launcher.exe", -1, nullptr},
        {"bin\\launcher.exe", -1, nullptr},
        {"launcher.exe", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        OverrideModuleFileName(c.program);
        JRESettings settings;
        std::memset(&settings, 0xAB, sizeof settings);
        const JRESettings before = settings;
        ASSERT_EQ(JRE_GetDefaultSettings(&settings), c.result);
        if (c.result != 0) {
            EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
            continue;
        }
        EXPECT_STREQ(settings.javaHome, c.home);
        EXPECT_STREQ(settings.runtimeLib, (std::string(c.home) + "\\jre\\bin\\classic\\jvm.dll").c_str());
        EXPECT_NE(settings.classPath, nullptr);
        EXPECT_EQ(settings.compiler, nullptr);
        EXPECT_EQ(settings.majorVersion, nullptr);
        EXPECT_EQ(settings.minorVersion, nullptr);
        EXPECT_EQ(settings.microVersion, nullptr);
    }
}

// A name longer than the 260-character buffer is searched as far as it was
// stored, so a bin folder that was cut off is not found.
TEST_F(Layout, NameCutByTheBufferIsSearchedAsStored) {
    const std::string deep = "C:\\" + std::string(240, 'd') + "\\bin\\";
    OverrideModuleFileName((deep + "x.exe").c_str());
    JRESettings settings{};
    EXPECT_EQ(JRE_GetDefaultSettings(&settings), 0);
    EXPECT_EQ(std::strlen(settings.javaHome), 243u);

    const std::string deeper = "C:\\" + std::string(300, 'd') + "\\bin\\x.exe";
    OverrideModuleFileName(deeper.c_str());
    EXPECT_EQ(JRE_GetDefaultSettings(&settings), -1);
}

TEST_F(Layout, ClassPathFollowsTheJdkFlag) {
    EXPECT_STREQ(JRE_GetDefaultClassPath("C:\\Java"),
                 "C:\\Java\\lib\\rt.jar;C:\\Java\\lib\\i18n.jar;C:\\Java\\lib\\classes.zip;C:\\Java\\classes");
    USING_JDK = true;
    EXPECT_STREQ(JRE_GetDefaultClassPath("C:\\Java"),
                 "C:\\Java\\jre\\lib\\rt.jar;C:\\Java\\jre\\lib\\i18n.jar;C:\\Java\\jre\\lib\\classes.zip;"
                 "C:\\Java\\classes");
    EXPECT_STREQ(JRE_GetDefaultClassPath(""), "\\jre\\lib\\rt.jar;\\jre\\lib\\i18n.jar;\\jre\\lib\\classes.zip;\\classes");
}

// A failed registry attempt that set the JDK flag shapes the fallback's path.
TEST_F(Layout, FallbackAfterAJdkAttemptUsesTheJdkLayout) {
    USING_JDK = true;
    OverrideModuleFileName("C:\\Java\\bin\\app.exe");
    JRESettings settings{};
    ASSERT_EQ(JRE_GetDefaultSettings(&settings), 0);
    EXPECT_STREQ(settings.classPath, "C:\\Java\\jre\\lib\\rt.jar;C:\\Java\\jre\\lib\\i18n.jar;"
                                     "C:\\Java\\jre\\lib\\classes.zip;C:\\Java\\classes");
}

// The stand-in turns '\' into '/', so a host folder serves as a Java home.
TEST_F(Layout, RuntimeLibPrefersAnExistingJavai) {
    TempDir dir;
    const std::string home = WindowsPath(dir.path());
    EXPECT_STREQ(JRE_GetDefaultRuntimeLib(home.c_str()), (home + "\\jre\\bin\\classic\\jvm.dll").c_str());
    dir.Write("bin/javai.dll", "");
    EXPECT_STREQ(JRE_GetDefaultRuntimeLib(home.c_str()), (home + "\\bin\\javai.dll").c_str());


    // A folder of that name counts as present too.
    TempDir other;
    other.Write("bin/javai.dll/inside", "");
    const std::string otherHome = WindowsPath(other.path());
    EXPECT_STREQ(JRE_GetDefaultRuntimeLib(otherHome.c_str()), (otherHome + "\\bin\\javai.dll").c_str());
}

}  // namespace
