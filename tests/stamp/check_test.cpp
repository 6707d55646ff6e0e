// check_test.cpp - the command-line warnings: for each mistake, the elements that
// the warnings name, and silence for the forms that work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check.h"

namespace {

// What each warning names: its text up to the first ": ".
std::vector<std::string> Named(const std::string& text, char separator, bool expand) {
    std::vector<std::string> named;
    for (const std::string& warning : CheckCommandLine(text, separator, false, expand))
        named.push_back(warning.substr(0, warning.find(": ")));
    return named;
}

constexpr char kNoClass[] = "the command line names no main class after its options; end the "
                            "options with the class to run, such as com.example.Main";

struct Row {
    const char* text;
    char separator;
    std::vector<std::string> named;
    bool expand = false;  // stamped with expand=on
};

TEST(CheckCommandLine, NamesEveryMistake) {
    const Row rows[] = {
        // Quotes, in options, in the class path and in main's arguments.
        {"-cp \"lib/a b.jar\" Main", ';', {"\"lib/a", "b.jar\""}},
        {"-Dtitle=\"App\" Main", ';', {"-Dtitle=\"App\""}},
        {"-cp a.jar Main 'one two'", ';', {"'one", "two'"}},
        // Options of the java program that the VM refuses.
        {"-server -cp a.jar Main", ';', {"-server"}},
        {"-client Main", ';', {"-client"}},
        {"-splash:images/splash.png Main", ';', {"-splash:images/splash.png"}},
        {"--add-opens java.base/java.lang=ALL-UNNAMED Main", ';',
         {"--add-opens java.base/java.lang=ALL-UNNAMED"}},
        {"--add-exports java.base/sun.nio.ch=ALL-UNNAMED Main", ';',
         {"--add-exports java.base/sun.nio.ch=ALL-UNNAMED"}},
        {"--add-modules java.sql Main", ';', {"--add-modules java.sql"}},
        {"--module-path mods Main", ';', {"--module-path mods"}},
        {"-p mods Main", ';', {"-p mods"}},
        {"--add-reads m=ALL-UNNAMED --patch-module m=p --limit-modules m --upgrade-module-path u Main",
         ';', {"--add-reads m=ALL-UNNAMED", "--patch-module m=p", "--limit-modules m",
               "--upgrade-module-path u"}},
        {"--class-path a.jar Main", ';', {"--class-path a.jar"}},
        {"--class-path=a.jar Main", ';', {"--class-path=a.jar"}},
        {"-cp=a.jar Main", ';', {"-cp=a.jar"}},
        {"-classpath=lib/* Main", ';', {"-classpath=lib/*", "class path entry lib/*"}},
        // A module path is not checked as a class path.
        {"--module-path mods/* Main", ';', {"--module-path mods/*"}},
        // The value of a spaced form is not the class name.
        {"--add-modules java.sql", ';', {"--add-modules java.sql", kNoClass}},
        {"--add-opens", ';', {"--add-opens", kNoClass}},
        {"--add-modules \"a b\" Main", ';', {"--add-modules \"a", "\"a", "b\""}},
        // No jar runs, no argument file is read.
        {"-jar app.jar", ';', {"-jar app.jar"}},
        {"-jar -Xmx1g app.jar a b", ';', {"-jar app.jar"}},
        {"@options.txt", ';', {"@options.txt"}},
        {"-Xmx1g @options.txt Main", ';', {"@options.txt"}},
        // Wildcards, wherever the class path is given.
        {"-cp lib/* Main", ';', {"class path entry lib/*"}},
        {"-classpath app.jar;lib\\* Main", ';', {"class path entry lib\\*"}},
        {"-Djava.class.path=* Main", ':', {"class path entry *"}},
        {"--class-path=lib/* Main", ';', {"--class-path=lib/*", "class path entry lib/*"}},
        // The other system's separator.
        {"-cp a.jar:b.jar Main", ';', {"class path a.jar:b.jar"}},
        {"-cp C:\\app\\a.jar:D:\\b.jar Main", ';', {"class path C:\\app\\a.jar:D:\\b.jar"}},
        {"-cp a.jar;b.jar Main", ':', {"class path a.jar;b.jar"}},
        {"-cp lib/*:x.jar Main", ';', {"class path lib/*:x.jar"}},
        // Only a letter's colon begins a drive, and ';' never does.
        {"-cp 1:x.jar Main", ';', {"class path 1:x.jar"}},
        {"-cp a;b.jar Main", ':', {"class path a;b.jar"}},
        // A quoted drive path: the quotes are the mistake, not its colon.
        {"-cp \"C:\\My App\\a.jar\" Main", ';', {"\"C:\\My", "App\\a.jar\""}},
        {"-cp \"C:\\a.jar\":b.jar Main", ';', {"\"C:\\a.jar\":b.jar", "class path \"C:\\a.jar\":b.jar"}},
        // No class after the options.
        {"", ';', {kNoClass}},
        {"   ", ';', {kNoClass}},
        {"-Dx=1 -cp app.jar", ';', {kNoClass}},
        {"-cp", ';', {kNoClass}},
        {"-classpath a:b -verbose", ':', {kNoClass}},
        // A path that a blank split leaves its second half where the class belongs.
        {"-cp C:\\Program Files\\Tool\\t.jar;C:\\Program Files\\Lib Main", ';',
         {"Files\\Tool\\t.jar;C:\\Program"}},
        {"-cp /opt/my app/a.jar Main", ':', {"app/a.jar"}},
        {"-cp lib\\My App.JAR Main", ';', {"App.JAR"}},
        {"-cp a.jar C: Main", ';', {"C:"}},
        {"-cp a.jar org/x/Main", ';', {"org/x/Main"}},
        // A Linux VM takes a backslash for part of a name.
        {"-cp lib\\a.jar:b.jar Main", ':', {"class path entry lib\\a.jar"}},
        {"-Djava.class.path=%EXEDIR%\\a.jar Main", ':', {"-Djava.class.path=%EXEDIR%\\a.jar",
                                                            "class path entry %EXEDIR%\\a.jar"}},
        {"-cp lib\\%EXEDIR%\\a.jar Main", ':', {"class path entry lib\\%EXEDIR%\\a.jar"}, true},
        // %EXEDIR% stays as written unless expand=on, in options and arguments alike.
        {"-cp %EXEDIR%\\a.jar Main %EXEDIR%", ';', {"%EXEDIR%\\a.jar", "%EXEDIR%"}},
        // Several at once, in the order of the text.
        {"-server -cp \"x.jar -jar y.jar", ';', {"-server", "\"x.jar", "-jar y.jar"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Named(row.text, row.separator, row.expand), row.named);
    }
}

TEST(CheckCommandLine, KeepsQuietAboutWhatWorks) {
    const Row rows[] = {
        {" -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false -cp Zentrel.jar com.zentrel.gui.ZentrelGUI ",
         ';', {}},
        {"--add-opens=java.base/java.lang=ALL-UNNAMED --add-exports=java.base/sun.nio.ch=ALL-UNNAMED "
         "--add-modules=java.sql --module-path=mods --add-reads=m=ALL-UNNAMED --patch-module=m=p "
         "--limit-modules=m --upgrade-module-path=u -cp a.jar Main", ';', {}},
        {"-Xmx512m -XX:+UseG1GC -ea -verbose:gc -Dfile.encoding=UTF-8 -showversion Main", ';', {}},
        {"-mx64m -ss256k -verbosegc -noverify Main", ';', {}},
        {"-cp C:\\app\\a.jar;d:lib\\b.jar;lib\\ Main", ';', {}},
        {"-cp /opt/app/a.jar:lib/b.jar Main", ':', {}},
        {"-Djava.class.path=a.jar;b.jar Main", ';', {}},
        {"-cp lib/*.jar.d Main", ';', {}},
        // main's arguments are the application's: nothing there is an option.
        {"-cp a.jar Main -server -jar x.jar @file --add-opens x it's", ';', {}},
        // The value of -cp is taken even when it begins with '-'.
        {"-cp -server Main", ';', {}},
        {"-Dname=a*b Main", ';', {}},
        {"-cp a.jar com.example.Main C:\\x.jar ../y a;b", ';', {}},
        {"-cp %EXEDIR%\\a.jar;%EXEDIR%\\lib\\b.jar Main %EXEDIR%", ';', {}, true},
        // The host build hands its VM the program's folder as a Linux path.
        {"-cp %EXEDIR%\\lib\\a.jar:%EXEDIR%/b.jar:/opt/c.jar Main", ':', {}, true},
        {"-cp %EXEDIR% Main", ':', {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CheckCommandLine(row.text, row.separator, false, row.expand), std::vector<std::string>{});
    }
}

// %EXEDIR% in a path list, from a folder that holds the list's separator: each
// such element is named, with expand=on; a drive's colon separates nothing.
TEST(CheckCommandLine, NamesTheFolderThatWouldSplitAList) {
    const char line[] = "-Dhome=%EXEDIR% -cp %EXEDIR%\\a.jar -Djava.library.path=%EXEDIR% --module-path=%EXEDIR% "
                        "-Xbootclasspath/a:%EXEDIR% Main -cp %EXEDIR%";
    const std::vector<std::string> lists = {"%EXEDIR%\\a.jar", "-Djava.library.path=%EXEDIR%",
                                            "--module-path=%EXEDIR%", "-Xbootclasspath/a:%EXEDIR%", "%EXEDIR%"};
    const struct {
        char separator;
        const char* folder;
        std::vector<std::string> named;
    } rows[] = {
        {';', "C:\\Apps\\Tom;Jerry", lists},
        {':', "/opt/Tom:Jerry", lists},
        {';', "C:\\Apps\\Tom:Jerry", {}},
        {':', "C:\\Apps", {}},
        {';', "/opt/Tom;Jerry/x", lists},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        std::vector<std::string> named;
        for (const std::string& warning : CheckCommandLine(line, row.separator, false, true, row.folder))
            named.push_back(warning.substr(0, warning.find(": ")));
        EXPECT_EQ(named, row.named);
    }
    EXPECT_EQ(CheckCommandLine("-cp %EXEDIR%\\a.jar Main", ';', false, true, "C:\\Apps\\Tom;Jerry"),
              std::vector<std::string>{
                  "%EXEDIR%\\a.jar: the program's folder C:\\Apps\\Tom;Jerry holds ';', which separates the paths "
                  "of this list: the launcher hands on the folder's short name, and where it has none ends with a "
                  "message; install the program in a folder without ';'"});
    // The jar of -jar is a class path too, with java-main as without.
    for (const bool javaMain : {false, true}) {
        std::vector<std::string> named;
        for (const std::string& warning :
             CheckCommandLine("-jar %EXEFILE% -Dx=%EXEDIR%", ';', javaMain, true, "C:\\Apps\\Tom;Jerry"))
            if (warning.find("holds ';'") != std::string::npos)
                named.push_back(warning.substr(0, warning.find(": ")));
        EXPECT_EQ(named, std::vector<std::string>{"%EXEFILE%"}) << javaMain;
    }
    // Without expand=on nothing is replaced: only that is said.
    for (const std::string& warning : CheckCommandLine(line, ';', false, false, "C:\\Apps\\Tom;Jerry"))
        EXPECT_EQ(warning.find("holds ';'"), std::string::npos) << warning;
}

TEST(CheckCommandLine, SaysWhatToWriteInstead) {
    EXPECT_EQ(CheckCommandLine("--add-opens java.base/java.lang=ALL-UNNAMED Main", ';'),
              std::vector<std::string>{
                  "--add-opens java.base/java.lang=ALL-UNNAMED: the VM takes this option only "
                  "with '='; write --add-opens=java.base/java.lang=ALL-UNNAMED instead"});
    EXPECT_EQ(CheckCommandLine("-p mods Main", ';'),
              std::vector<std::string>{
                  "-p mods: the VM does not know -p; write --module-path=mods instead"});
    EXPECT_EQ(CheckCommandLine("-cp=app.jar Main", ';'),
              std::vector<std::string>{
                  "-cp=app.jar: the class path follows -cp after a blank; write -cp app.jar instead"});
    EXPECT_EQ(CheckCommandLine("-jar app.jar", ';'),
              std::vector<std::string>{
                  "-jar app.jar: the launcher does not run jars; write -cp app.jar and the "
                  "Main-Class of its manifest instead"});
    EXPECT_EQ(CheckCommandLine("-cp a.jar:b.jar Main", ';'),
              std::vector<std::string>{
                  "class path a.jar:b.jar: ':' does not separate entries in a Windows program; "
                  "use ';'"});
}

// With java-main=on the launcher takes the java program's forms for jars and
// modules; what cannot work still draws its warning.
TEST(CheckCommandLine, JavaMainTakesTheJavaProgramsForms) {
    struct JavaRow {
        const char* text;
        std::vector<std::string> named;
    };
    const JavaRow rows[] = {
        {"-Xmx1g -jar app.jar --first-run", {}},
        {"-p mods --add-opens java.base/java.lang=ALL-UNNAMED -m app/com.example.Main x", {}},
        {"--module-path mods --add-modules java.sql --limit-modules app --module app", {}},
        {"--upgrade-module-path u --add-exports a/b=c --add-reads a=b --patch-module a=p --module=app", {}},
        {"--class-path a.jar;b.jar Main", {}},
        {"--class-path=a.jar Main", {}},
        // The value of a spaced option is never the class.
        {"-p mods", {kNoClass}},
        {"--class-path lib/* Main", {"class path entry lib/*"}},
        {"--class-path=a.jar:b.jar Main", {"class path a.jar:b.jar"}},
        {"-splash:s.png -jar app.jar", {}},
        {"-server -cp=a.jar -jar app.jar", {"-server", "-cp=a.jar"}},
        {"-jar \"my app.jar\"", {"\"my", "app.jar\""}},
    };
    for (const JavaRow& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<std::string> named;
        for (const std::string& warning : CheckCommandLine(row.text, ';', true))
            named.push_back(warning.substr(0, warning.find(": ")));
        EXPECT_EQ(named, row.named);
    }
}

TEST(CheckOptionsFile, NamesEachLineThatCannotWork) {
    EXPECT_EQ(CheckOptionsFile("\xef\xbb\xbf# comment\r\n-Xmx1g\r\n\r\n  -Dtitle=My App \n"),
              std::vector<std::string>{});
    EXPECT_EQ(CheckOptionsFile("-Xmx1g\nXmx2g\n-server\n--add-opens a/b=c\n--add-opens=a/b=c\n-cp a.jar\n-jar\n"),
              (std::vector<std::string>{
                  "line 2: Xmx2g: not a VM option, which begins with '-': the launcher does not start",
                  "line 3: -server: the runtime's VM library decides which VM runs; leave it out",
                  "line 4: --add-opens a/b=c: the VM takes this option only with '='; write --add-opens=VALUE instead",
                  "line 6: -cp a.jar: an option of the command line, which the VM does not know; put it in the "
                  "command line, or write -Djava.class.path=PATH",
                  "line 7: -jar: an option of the command line, which the VM does not know; put it in the "
                  "command line, or write -Djava.class.path=PATH"}));
    EXPECT_EQ(CheckOptionsFile(std::string(65537, '#')),
              std::vector<std::string>{"more than 65536 bytes: the launcher refuses the file and does not start"});
    EXPECT_EQ(CheckOptionsFile(std::string(65536, '#')), std::vector<std::string>{});
}

// Each line the VM refuses to start with (OpenJDK 17 says "Unrecognized option",
// "Invalid maximum heap size" or "Unrecognized VM option" for each) draws one
// warning, which says why; the free-text options keep their blanks.
TEST(CheckOptionsFile, KnowsTheLinesTheVMRefuses) {
    const std::string oneALine = "one option a line: the VM takes the whole line as one option and refuses it; "
                                 "put each option on a line of its own";
    const std::string javaOnly = "an option of the java program, which the VM refuses; leave it out";
    const struct {
        std::string file, warning;
    } rows[] = {
        {"-Xmx2g -Dx=1\n", "-Xmx2g -Dx=1: " + oneALine},
        {"-Xmx2g\t-Dx=1\n", "-Xmx2g\\t-Dx=1: " + oneALine},
        {"-XX:+UseSerialGC -Xmx1g\n", "-XX:+UseSerialGC -Xmx1g: " + oneALine},
        {"-Xmx2g # the heap\n",
         "-Xmx2g # the heap: a comment only begins a line: the VM takes the whole line as one option and refuses "
         "it; put the comment on a line of its own"},
        {"-Xmx2g\r-Dx=1\r",
         "-Xmx2g\\r-Dx=1: the file's lines end in a CR alone, so the launcher reads them as one line, which the VM "
         "refuses; save the file with LF or CR LF line ends"},
        {"-version\n", "-version: " + javaOnly},
        {"-showversion\n", "-showversion: " + javaOnly},
        {"-help\n", "-help: " + javaOnly},
        {"-X\n", "-X: " + javaOnly},
        {"-\n", "-: " + javaOnly},
        {"--\n", "--: " + javaOnly},
        {"-ms8m\n", "-ms8m: the java program's old form, which only it translates; write -Xms8m instead"},
        {"-mx64m\n", "-mx64m: the java program's old form, which only it translates; write -Xmx64m instead"},
        {std::string("-Xmx2g\0x\n", 9),
         "-Xmx2g\\0x: holds a NUL byte, as every line of a file saved as UTF-16 does: the launcher does not start; "
         "save the file as UTF-8"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CheckOptionsFile(row.file), std::vector<std::string>{"line 1: " + row.warning}) << row.file;
    EXPECT_EQ(CheckOptionsFile("-Dtitle=My App -Xmx\n-Dx=a\tb\n-XX:OnError=kill -9 %p\n-javaagent:a.jar=x y\n"
                               "-Xms8m\n-Xss1m\n-Xlog:gc\n"),
              std::vector<std::string>{});
}

TEST(CheckRestart, CodeOneRestartsEveryFinishedRun) {
    const struct {
        const char* restart;
        const char* status;
        bool warns;
    } rows[] = {
        {"23", "off", false},   {"1", "off", true},       {"23,1", "off", true},
        {"11,21", "off", false}, {"1", "java", false},     {"off", "off", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.restart);
        SettingValues values;
        ASSERT_EQ(AssignSetting(&values, std::string("restart=") + row.restart), "");
        ASSERT_EQ(AssignSetting(&values, std::string("status=") + row.status), "");
        EXPECT_EQ(CheckRestart(values).size(), row.warns ? 1u : 0u);
    }
}

TEST(CheckLogFile, SaysWhereNoLogIsKept) {
    const struct {
        const char* log;
        bool expand;
        const char* folder;  // the program's
        const char* says;    // a part of the one warning, or null for none
    } rows[] = {
        {"%LOCALAPPDATA%\\MyApp\\MyApp.log", true, "C:\\Program Files\\MyApp", nullptr},
        {"D:\\Logs\\MyApp.log", false, "C:\\Program Files\\MyApp", nullptr},
        {"\\\\server\\logs\\MyApp.log", false, "C:\\Apps", nullptr},
        {"%LOCALAPPDATA%\\MyApp\\MyApp.log", false, "C:\\Apps", "only with expand=on"},
        {"MyApp.log", false, "C:\\Apps", "not a fully qualified path"},
        {"\\Logs\\MyApp.log", false, "C:\\Apps", "not a fully qualified path"},
        {"C:\\Program Files\\MyApp\\MyApp.log", false, "C:\\Apps", "the folder C:\\Program Files\\MyApp is not one"},
        {"c:/windows/Temp/MyApp.log", false, "C:\\Apps", "is not one a user can write"},
        {"%EXEDIR%\\MyApp.log", true, "C:\\Program Files (x86)\\MyApp", "the folder C:\\Program Files (x86)\\MyApp is"},
        {"%EXEDIR%\\MyApp.log", true, "D:\\Portable\\MyApp", "once the program is installed under Program Files"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        SettingValues values;
        ASSERT_EQ(AssignSetting(&values, std::string("log=") + row.log), "");
        ASSERT_EQ(AssignSetting(&values, row.expand ? "expand=on" : "expand=off"), "");
        const std::vector<std::string> warnings = CheckLogFile(row.folder, values);
        if (row.says == nullptr) {
            EXPECT_TRUE(warnings.empty()) << warnings[0];
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(row.says), std::string::npos) << warnings[0];
        }
    }
    EXPECT_TRUE(CheckLogFile("C:\\Program Files\\MyApp", SettingValues{}).empty());
}

}  // namespace

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;

TEST(CheckManifest, WeighsTheChoicesAgainstTheRuntimeBeside) {
    struct Case {
        Choices choices;
        int version;
        std::vector<std::string> begins;  // how each warning begins
    };
    const Choices built = {{"dpi", "permonitorv2"}, {"utf8", "off"}, {"elevation", "asInvoker"}};
    const Case cases[] = {
        {built, 0, {}},
        {built, 17, {}},
        {built, 8, {"dpi=permonitorv2 with Java 8 in the folder jre beside the program"}},
        {built, 1, {"dpi=permonitorv2 with Java 1 in the folder jre"}},
        {{{"dpi", "system"}, {"utf8", "off"}, {"elevation", "asInvoker"}}, 8, {}},
        {{{"dpi", "unaware"}, {"utf8", "on"}, {"elevation", "asInvoker"}}, 8, {"utf8=on with Java 8"}},
        {{{"dpi", "permonitorv2"}, {"utf8", "on"}, {"elevation", "asInvoker"}}, 7,
         {"dpi=permonitorv2 with Java 7", "utf8=on with Java 7"}},
        {{{"dpi", "permonitorv2"}, {"utf8", "on"}, {"elevation", "asInvoker"}}, 9, {}},
        {{{"dpi", "permonitorv2"}, {"utf8", "on"}, {"elevation", "asInvoker"}}, 0, {}},
        {{{"dpi", "system"}, {"utf8", "off"}, {"elevation", "requireAdministrator"}}, 0,
         {"elevation=requireAdministrator: Windows shows the consent prompt (UAC) at every start"}},
        {{{"dpi", "system"}, {"utf8", "off"}, {"elevation", "highestAvailable"}}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> warnings = CheckManifest(c.choices, c.version, "jre");
        ASSERT_EQ(warnings.size(), c.begins.size()) << c.version << " " << c.choices[0].second;
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].compare(0, c.begins[i].size(), c.begins[i]), 0) << warnings[i];
    }
}

TEST(CheckManifest, ElevatedProgramWithTheUsersOptionsFile) {
    SettingValues on{}, off{};
    on[SettingIndex("options-file")] = "on";
    for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        const Choices choices = {{"dpi", "permonitorv2"}, {"elevation", level}};
        EXPECT_TRUE(CheckElevatedOptions(choices, off).empty()) << level;
        const std::vector<std::string> warnings = CheckElevatedOptions(choices, on);
        ASSERT_EQ(warnings.size(), std::string(level) == "asInvoker" ? 0u : 1u) << level;
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0].rfind("elevation=" + std::string(level) + " with options-file=on", 0), 0u);
        }
    }
}

TEST(CheckManifest, ReadsTheVersionOfTheRuntimeBeside) {
    namespace fs = std::filesystem;
    const fs::path program = fs::temp_directory_path() / ("check-beside-" + std::to_string(::getpid()));
    fs::remove_all(program);
    auto runtime = [&](const std::string& folder, const char* vm, const char* release) {
        fs::create_directories(program / folder / "bin" / vm);
        std::ofstream(program / folder / "bin" / vm / "jvm.dll") << "";
        if (release != nullptr)
            std::ofstream(program / folder / "release") << release;
    };
    SettingValues values;
    std::string folder;
    EXPECT_EQ(RuntimeBesideVersion(program, values, &folder), 0);  // none there
    runtime("jre", "client", "JAVA_VERSION=\"1.8.0_292\"\nOS_NAME=\"Windows\"\n");
    EXPECT_EQ(RuntimeBesideVersion(program, values, &folder), 8);
    EXPECT_EQ(folder, "jre");
    runtime("runtime", "server", "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"17.0.2\"\n");
    EXPECT_EQ(RuntimeBesideVersion(program, values, &folder), 17);  // runtime comes before jre
    EXPECT_EQ(folder, "runtime");
    runtime("deep/jdk", "server", nullptr);
    values[SettingIndex("runtime")] = "deep\\jdk";
    EXPECT_EQ(RuntimeBesideVersion(program, values, &folder), 0);  // the stamped folder alone, no release
    EXPECT_EQ(folder, "deep\\jdk");
    fs::remove_all(program);
}

}  // namespace
