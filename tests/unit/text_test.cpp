// text_test.cpp - the built-in arguments expanded (expand=on), and names beyond
// the ANSI code page: what the VM is handed for the program's folder, a runtime
// folder beside it and an environment value, and the ending where a name cannot
// be handed on. The host's ANSI code page is UTF-8, so only a name that is not
// UTF-8 (a lone surrogate to the wide calls) is one it cannot hold; the host
// keeps no short names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules.h"
#include "support.h"

namespace {

// A regular expression that matches `text` itself.
std::string Literal(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override { ResetLauncher(); }
    void TearDown() override { ResetLauncher(); }

    // The elements after expansion.
    std::vector<std::string> Expand(const std::vector<std::string>& elements) {
        std::vector<char*> argv;
        for (const std::string& element : elements)
            argv.push_back(JRE_CopyString(element.data(), element.size()));
        ExpandArguments(static_cast<int>(argv.size()), argv.data());
        return std::vector<std::string>(argv.begin(), argv.end());
    }

    TempDir dir;
};

TEST_F(Text, ExpansionOfEachElement) {
    OverrideModuleFileName("Z:\\opt\\My App\\launcher");
    ScopedEnv blank("JVMSTUB_BLANK", "a b");
    ScopedEnv empty("JVMSTUB_EMPTY", "");
    ScopedEnv high("JVMSTUB_HIGH", "caf\xc3\xa9");
    ScopedEnv path("JVMSTUB_PATH", "/opt/lib");  // a host path, which the stand-in shows on drive Z:
    ScopedEnv unset("JVMSTUB_NOPE", nullptr);
    ScopedEnv exedir("EXEDIR", "not this");
    const struct {
        const char* element;
        const char* expanded;
    } cases[] = {
        {"-cp", "-cp"},
        {"%EXEDIR%\\lib\\app.jar", "Z:\\opt\\My App\\lib\\app.jar"},  // one element, blank and all
        {"-Dhome=%ExeDir%", "-Dhome=Z:\\opt\\My App"},
        {"%JVMSTUB_BLANK%", "a b"},
        {"x%JVMSTUB_BLANK%y%JVMSTUB_BLANK%", "xa bya b"},
        {"%JVMSTUB_EMPTY%", "%JVMSTUB_EMPTY%"},  // set to nothing, as Windows holds no such variable
        {"<%JVMSTUB_HIGH%>", "<caf\xc3\xa9>"},
        {"%JVMSTUB_PATH%\\x.jar", "Z:\\opt\\lib\\x.jar"},
        {"%JVMSTUB_NOPE%", "%JVMSTUB_NOPE%"},
        {"%JVMSTUB_NOPE%JVMSTUB_BLANK%", "%JVMSTUB_NOPE%JVMSTUB_BLANK%"},  // a name's closing '%' is its own
        {"-Dp=100%", "-Dp=100%"},
        {"%", "%"},
        {"a%b", "a%b"},
        {"%%", "%"},
        {"50%%", "50%"},
        {"%%EXEDIR%%", "%EXEDIR%"},
        {"%%%JVMSTUB_BLANK%", "%a b"},
        {"%JVMSTUB_BLANK%%", "a b%"},
        {"%EXEDIR", "%EXEDIR"},
    };
    std::vector<std::string> elements, expected;
    for (const auto& c : cases) {
        elements.push_back(c.element);
        expected.push_back(c.expanded);
    }
    EXPECT_EQ(Expand(elements), expected);
}

// A program in a drive's root: the folder is the drive alone, so that
// %EXEDIR%\lib is the root's lib folder.
TEST_F(Text, ProgramFolderInADrivesRoot) {
    OverrideModuleFileName("C:\\launcher.exe");
    EXPECT_EQ(Expand({"%EXEDIR%\\lib", "%EXEDIR%"}), (std::vector<std::string>{"C:\\lib", "C:"}));
}

// Without a program folder to read, %EXEDIR% stays as written.
TEST_F(Text, ProgramFolderThatCannotBeRead) {
    OverrideModuleFileName(("C:\\" + std::string(300, 'd') + "\\launcher.exe").c_str());
    EXPECT_EQ(Expand({"%EXEDIR%\\lib"}), (std::vector<std::string>{"%EXEDIR%\\lib"}));
}

// %EXEFILE% is the program's own file name, so that a jar it carries is on the
// class path by `-cp %EXEFILE%`; a name it cannot read stays as written.
TEST_F(Text, ProgramFileName) {
    OverrideModuleFileName("Z:\\opt\\My App\\MyApp.exe");
    ScopedEnv unset("EXEFILES", nullptr);
    EXPECT_EQ(Expand({"%EXEFILE%", "-Dme=%ExeFile%", "%EXEDIR%\\x;%EXEFILE%", "%EXEFILES%", "%%EXEFILE%%"}),
              (std::vector<std::string>{"Z:\\opt\\My App\\MyApp.exe", "-Dme=Z:\\opt\\My App\\MyApp.exe",
                                        "Z:\\opt\\My App\\x;Z:\\opt\\My App\\MyApp.exe", "%EXEFILES%",
                                        "%EXEFILE%"}));
    OverrideModuleFileName(("C:\\" + std::string(300, 'd') + "\\launcher.exe").c_str());
    EXPECT_EQ(Expand({"-cp", "%EXEFILE%"}), (std::vector<std::string>{"-cp", "%EXEFILE%"}));
}

// Names the host's code page holds are handed on as they are.
TEST_F(Text, HeldNamesPassAsTheyAre) {
    const std::string folder = dir.path() + "/My Прога é";
    dir.Write("My Прога é/launcher", "");
    OverrideModuleFileName(WindowsPath(folder + "/launcher").c_str());
    EXPECT_EQ(Expand({"%EXEDIR%"}), std::vector<std::string>{WindowsPath(folder)});
    dir.Write("My Прога é/runtime/bin/server/jvm.dll", "");
    JRESettings settings{};
    ASSERT_EQ(JRE_SearchSettings(&settings), 0);
    EXPECT_STREQ(settings.javaHome, WindowsPath(folder + "/runtime").c_str());
}

// A value that names no file or folder keeps what the code page holds of it.
TEST_F(Text, ValueThatNamesNothingIsText) {
    ScopedEnv value("JVMSTUB_BYTES", "caf\xe9");
    EXPECT_EQ(Expand({"%JVMSTUB_BYTES%"}), std::vector<std::string>{"caf\xef\xbf\xbd"});
}

// A folder whose name cannot be handed on ends the launch with a message that
// names it, wherever the launcher would hand it to the VM.
class Unnamed : public Text {
protected:
    void SetUp() override {
        Text::SetUp();
        dir.Write("caf\xe9/app/launcher", "");
        dir.Write("caf\xe9/app/runtime/bin/server/jvm.dll", "");
        dir.Write("caf\xe9/bin/launcher", "");
        OverrideModuleFileName(WindowsPath(app + "/launcher").c_str());
    }

    // The message that ends the launch, the path of the folder it names shown
    // as the console shows it (U+FFFD where the name is not UTF-8).
    static std::string Ending(const std::string& path) {
        std::string shown = WindowsPath(path);
        shown.replace(shown.find("caf\xe9"), 4, "caf\xef\xbf\xbd");
        return "Folder name beyond the system's code page, with no short name: " + shown + "\n";
    }

    const std::string folder = dir.path() + "/caf\xe9";
    const std::string app = folder + "/app";
};

TEST_F(Unnamed, ProgramFolderInExpansion) {
    EXPECT_EXIT(Expand({"-cp", "%EXEDIR%\\a.jar"}), testing::ExitedWithCode(1), Literal(Ending(app + "/")));
    // Other elements need no folder name.
    EXPECT_EQ(Expand({"-cp", "a.jar"}), (std::vector<std::string>{"-cp", "a.jar"}));
}

TEST_F(Unnamed, EnvironmentValueNamingTheFolder) {
    ScopedEnv value("JVMSTUB_DIR", (folder + "/app").c_str());
    EXPECT_EXIT(Expand({"%JVMSTUB_DIR%"}), testing::ExitedWithCode(1), Literal(Ending(app)));
}

TEST_F(Unnamed, RuntimeFolderBesideTheProgram) {
    JRESettings settings{};
    EXPECT_EXIT(JRE_SearchSettings(&settings), testing::ExitedWithCode(1),
                Literal(Ending(app + "/runtime")));
    // Where no such folder exists there is nothing to name, and the search goes on.
    OverrideModuleFileName(WindowsPath(folder + "/launcher").c_str());
    EXPECT_EQ(JRE_SearchSettings(&settings), -1);
}

TEST_F(Unnamed, HomeOfTheLocationFallback) {
    OverrideModuleFileName(WindowsPath(folder + "/bin/launcher").c_str());
    JRESettings settings{};
    EXPECT_EXIT(JRE_GetDefaultSettings(&settings), testing::ExitedWithCode(1), Literal(Ending(folder)));
}

// Without a console the message is a box of wide text: the name in full.
TEST_F(Unnamed, MessageBoxShowsTheWideName) {
    const std::string boxes = dir.path() + "/boxes.json";
    ScopedEnv log("JVMSTUB_MESSAGEBOX_LOG", boxes.c_str());
    consoleapp = false;
    EXPECT_EXIT(Expand({"%EXEDIR%"}), testing::ExitedWithCode(1), "");
    std::string shown = WindowsPath(app + "/");
    std::string json;
    for (const char c : shown)
        json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    json.replace(json.find("caf\xe9"), 4, "caf\\udce9");
    EXPECT_EQ(ReadFile(boxes), "{\"caption\":\"Error launching application\",\"text\":\"Folder name beyond the "
                               "system's code page, with no short name: " + json + "\",\"type\":0}\n");
    // The packager's caption, as on every box.
    std::remove(boxes.c_str());
    packager.caption = JRE_CopyString("My App", 6);
    EXPECT_EXIT(Expand({"%EXEDIR%"}), testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile(boxes).rfind("{\"caption\":\"My App\",\"text\":\"Folder name beyond", 0), 0u);
}

}  // namespace
