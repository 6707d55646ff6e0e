// found_test.cpp - faults that the hardening work turned up (the bad-input
// scenarios, the sanitizers, the fuzz targets), each kept beside its fix.
#include <gtest/gtest.h>

#include <string>

#include "registry.h"
#include "support.h"

namespace {

// dlopen("") hands back the program itself, so the stand-in once "loaded" an
// empty RuntimeLib and the launch ended in "Could not initialize Java VM";
// Windows loads nothing for "", and the launch must end where it does there.
TEST(Found, EmptyLibraryPathLoadsNothing) {
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    ResetLauncher();
    const std::string text =
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment]\n"
        "\"CurrentVersion\"=\"1.3\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment\\1.3]\n"
        "\"JavaHome\"=\"C:\\\\jdk\"\n"
        "\"RuntimeLib\"=\"\"\n";
    ASSERT_EQ(LoadRegistry(text.data(), text.size(), "found.reg"), 0);
    EXPECT_EXIT(LauncherMain(0, nullptr), ::testing::ExitedWithCode(1), "^Could not load runtime library: \n$");
    ResetLauncher();
}

}  // namespace
