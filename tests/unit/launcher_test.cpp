// launcher_test.cpp - the launch spine: the built-in command line, the help
// pre-scan, loading the VM library, error reporting, the allocator, the lists
// and the generation choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry.h"
#include "support.h"

namespace {

std::vector<std::string> Split(const std::string& text) {
    ScopedCommandLine line(text);
    int argc = -1;
    char** argv = nullptr;
    BuildArgv(&argc, &argv);
    std::vector<std::string> elements;
    for (int i = 0; i < argc; i++)
        elements.push_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    return elements;
}

using Elements = std::vector<std::string>;

TEST(BuildArgv, BuiltInTextGivesFiveElements) {
    EXPECT_EQ(Split(commandLine), (Elements{"-Dcom.zentrel.log=false", "-Dcom.zentrel.windowlog=false", "-cp",
                                            "Zentrel.jar", "com.zentrel.gui.ZentrelGUI"}));
}

TEST(BuildArgv, SplittingRules) {
    struct {
        const char* text;
        Elements elements;
    } cases[] = {
        {"", {}},
        {"     ", {}},
        {"a   b", {"a", "b"}},
        {" a b ", {"a", "b"}},
        {"a\tb", {"a\tb"}},
        {"a\nb", {"a\nb"}},
        {"\"two words\"", {"\"two", "words\""}},
        {"'x' c:\\dir\\ \\\"", {"'x'", "c:\\dir\\", "\\\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text), c.elements);
    }
}

TEST(BuildArgv, FullSlotIsSplitWhole) {
    std::string text;
    while (text.size() < JRE_COMMAND_SIZE - 1)
        text += "ab ";
    text.resize(JRE_COMMAND_SIZE - 1);
    const Elements elements = Split(text);
    ASSERT_EQ(elements.size(), 683u);
    EXPECT_EQ(elements.back(), "a");
}

// The slot's last byte ends the text even if a stamp filled all 2048 bytes.
TEST(BuildArgv, SlotWithoutTerminatorStopsAtItsEnd) {
    ScopedCommandLine line("");
    std::memset(commandLine, 'x', sizeof commandLine);
    int argc;
    char** argv;
    BuildArgv(&argc, &argv);
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(std::strlen(argv[0]), static_cast<std::size_t>(JRE_COMMAND_SIZE - 1));
}

// The help pre-scan ends the launch before any runtime is sought; the test
// registry would otherwise be reported missing in a message.
TEST(HelpPreScan, LeadingHelpOptionsEndSilently) {
    ScopedEnv reg("JVMSTUB_REGISTRY", nullptr);
    for (const char* text : {"-?", "-h Main", "-help", "-Dx=1 -help Main", "-cp -help Main"}) {
        SCOPED_TRACE(text);
        ScopedCommandLine line(text);
        EXPECT_EXIT(LauncherMain(0, nullptr), ::testing::ExitedWithCode(1), "^$");
    }
}

TEST(HelpPreScan, OtherOptionsPassOn) {
    ScopedEnv reg("JVMSTUB_REGISTRY", nullptr);
    for (const char* text : {"-HELP", "--help", "-helpme", "-h2", "-cp x -help", "Main -help"}) {
        SCOPED_TRACE(text);
        ScopedCommandLine line(text);
        EXPECT_EXIT(LauncherMain(0, nullptr), ::testing::ExitedWithCode(1), "Could not locate Java runtime");
    }
}

// An empty RuntimeLib loads nothing, as on Windows (dlopen would hand back the
// program itself), and the launch ends in the loading message.
TEST(LoadLibrary, EmptyPathLoadsNothing) {
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    ResetLauncher();
    const std::string text =
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment]\n"
        "\"CurrentVersion\"=\"1.3\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment\\1.3]\n"
        "\"JavaHome\"=\"C:\\\\jdk\"\n"
        "\"RuntimeLib\"=\"\"\n";
    ASSERT_EQ(LoadRegistry(text.data(), text.size(), "empty-lib.reg"), 0);
    EXPECT_EXIT(LauncherMain(0, nullptr), ::testing::ExitedWithCode(1), "^Could not load runtime library: \n$");
    ResetLauncher();
}

TEST(PrintError, ConsoleModeWritesTheTextUnchangedAndANewline) {
    ResetLauncher();
    TempDir dir;
    const std::string log = dir.path() + "/boxes";
    ScopedEnv boxes("JVMSTUB_MESSAGEBOX_LOG", log.c_str());
    testing::internal::CaptureStderr();
    PrintError("100% %s %d done");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "100% %s %d done\n");
    EXPECT_EQ(ReadFile(log), "");
}

TEST(PrintError, GuiModeShowsOneBoxAndWritesNothing) {
    ResetLauncher();
    consoleapp = false;
    TempDir dir;
    const std::string log = dir.path() + "/boxes";
    ScopedEnv boxes("JVMSTUB_MESSAGEBOX_LOG", log.c_str());
    testing::internal::CaptureStderr();
    PrintError("path \"C:\\100%\"");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(log),
              "{\"caption\":\"Error launching application\",\"text\":\"path \\\"C:\\\\100%\\\"\",\"type\":0}\n");
    ResetLauncher();
}

TEST(JreMalloc, BlocksAreZeroFilled) {
    for (std::size_t size : {1u, 7u, 4096u, 1u << 20}) {
        const auto* block = static_cast<const unsigned char*>(JRE_Malloc(size));
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < size; i++)
            nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        std::free(const_cast<unsigned char*>(block));
    }
}

TEST(JreMalloc, NothingAndTooMuchEndTheProcess) {
    EXPECT_EXIT(JRE_Malloc(0), ::testing::ExitedWithCode(1), "^calloc: ");
    // A sanitizer's allocator may first warn on a line of its own.
    EXPECT_EXIT(JRE_Malloc(static_cast<std::size_t>(-1) / 2), ::testing::ExitedWithCode(1), "(^|\n)calloc: ");
}

// An allocation failure in GUI mode shows no box either.
TEST(JreMalloc, FailureInGuiModeShowsNoBox) {
    TempDir dir;
    const std::string log = dir.path() + "/boxes";
    ScopedEnv boxes("JVMSTUB_MESSAGEBOX_LOG", log.c_str());
    EXPECT_EXIT((consoleapp = false, JRE_Malloc(0)), ::testing::ExitedWithCode(1), "calloc");
    EXPECT_EQ(ReadFile(log), "");
}

TEST(Lists, GrowByDoublingAndKeepTheirOrder) {
    ResetLauncher();
    std::vector<std::string> texts;
    for (int i = 0; i < 17; i++)
        texts.push_back("p" + std::to_string(i));
    const int capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
    for (int i = 0; i < 17; i++) {
        AddProperty(&texts[i][0]);
        ASSERT_EQ(numProps, i + 1);
        EXPECT_EQ(maxProps, capacities[i]);
    }
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(props[i], texts[i].c_str());  // the list keeps the pointers, not copies
    ResetLauncher();
}

TEST(Generation, ChoiceByVersionAndLibrary) {
    struct {
        const char *major, *minor, *lib;
        bool oneOne;
    } cases[] = {
        {"1", "0", "jvm.dll", true},
        {"1", "1", "jvm.dll", true},
        {"1", "2", "C:\\jre\\bin\\hotspot\\jvm.dll", true},
        {"1", "3", "C:\\jre\\bin\\hotspot\\jvm.dll", false},
        {"1", "3", "C:\\jre\\bin\\classic\\jvm.dll", true},
        {"1", "9", "libjvm.so", false},
        {"1", "10", "libjvm.so", true},   // only the first character of the minor counts
        {"10", "0", "libjvm.so", true},   // judged by its first character, like 1
        {"12", "4", "libjvm.so", false},
        {"2", "0", "libjvm.so", false},
        {"2", "0", "bin\\Classic\\jvm.dll", false},
        {"2", "0", "classicjvm.dll", true},
        {nullptr, nullptr, "C:\\jre\\bin\\javai.dll", true},  // found by location: no version known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lib);
        JRESettings settings{};
        settings.majorVersion = const_cast<char*>(c.major);
        settings.minorVersion = const_cast<char*>(c.minor);
        settings.runtimeLib = const_cast<char*>(c.lib);
        EXPECT_EQ(UsesGeneration_1_1(&settings), c.oneOne);
    }
}

}  // namespace
