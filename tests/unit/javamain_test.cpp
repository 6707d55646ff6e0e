// javamain_test.cpp - what a run does as the java program does it: the settings
// that turn each part on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

PackagerSettings Parse(const std::string& text) {
    std::vector<char> slot(JRE_SETTINGS_SIZE, '\0');
    std::memcpy(slot.data(), text.data(), text.size());
    PackagerSettings settings;
    ParseSettings(slot.data(), &settings);
    return settings;
}

TEST(JavaSettings, StatusTakesJavaAlone) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"status=java\n", true},   {"status=java", true},        {"chdir=on\nstatus=java\n", true},
        {"status=on\n", false},    {"status=Java\n", false},     {"status=java \n", false},
        {"status=jav\n", false},   {"status=javaw\n", false},    {"status=\n", false},
        {"status=java\nstatus=off\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text).javaStatus, c.on);
    }
}

TEST(JavaSettings, JavaMainTakesOn) {
    EXPECT_TRUE(Parse("java-main=on\n").javaMain);
    EXPECT_FALSE(Parse("java-main=java\n").javaMain);
    EXPECT_FALSE(Parse("").javaMain);
}

using Vector = std::vector<std::string>;

// The vector JavaMainArguments makes of `in`, with java-main on or off.
Vector Translated(Vector in, bool on) {
    ResetLauncher();
    packager.javaMain = on;
    int argc = static_cast<int>(in.size());
    char** argv = static_cast<char**>(JRE_Malloc((in.size() + 1) * sizeof(char*)));
    for (std::size_t i = 0; i < in.size(); i++)
        argv[i] = &in[i][0];
    JavaMainArguments(&argc, &argv);
    EXPECT_EQ(argv[argc], nullptr);
    Vector out(argv, argv + argc);
    ResetLauncher();
    return out;
}

TEST(JavaMainArguments, TheJavaProgramsFormsBecomeTheVMs) {
    const struct {
        Vector in, out;
    } cases[] = {
        {{}, {}},
        {{"-Xmx1g", "-cp", "a.jar", "Main", "-p", "x"}, {"-Xmx1g", "-cp", "a.jar", "Main", "-p", "x"}},
        {{"-p", "mods", "--add-opens", "a/b=c", "Main"}, {"--module-path=mods", "--add-opens=a/b=c", "Main"}},
        {{"--module-path", "m", "--upgrade-module-path", "u", "--add-modules", "a", "--limit-modules", "l",
          "--add-exports", "e", "--add-reads", "r", "--patch-module", "p", "--enable-native-access", "n", "M"},
         {"--module-path=m", "--upgrade-module-path=u", "--add-modules=a", "--limit-modules=l", "--add-exports=e",
          "--add-reads=r", "--patch-module=p", "--enable-native-access=n", "M"}},
        {{"--class-path", "a.jar", "--class-path=b.jar", "M"}, {"-cp", "a.jar", "-cp", "b.jar", "M"}},
        // A class path's value is never an option, however it begins.
        {{"-cp", "-p", "-classpath", "--add-opens", "M"}, {"-cp", "-p", "-classpath", "--add-opens", "M"}},
        // -m ends the options: what follows is main's, whatever it looks like. A
        // module's class path is empty unless one is given, as java's.
        {{"-p", "mods", "-m", "app/com.example.Main", "-p", "x"},
         {"--module-path=mods", "-Djava.class.path=", "-Djdk.module.main=app", "app/com.example.Main", "-p", "x"}},
        {{"--module", "app"}, {"-Djava.class.path=", "-Djdk.module.main=app", "app"}},
        {{"--module=app/App", "a"}, {"-Djava.class.path=", "-Djdk.module.main=app", "app/App", "a"}},
        {{"--module=app"}, {"-Djava.class.path=", "-Djdk.module.main=app", "app"}},
        {{"-cp", "a.jar", "-m", "app"}, {"-cp", "a.jar", "-Djdk.module.main=app", "app"}},
        {{"--class-path=a.jar", "-m", "app"}, {"-cp", "a.jar", "-Djdk.module.main=app", "app"}},
        // Without a value an option stays as it is, for the VM to judge.
        {{"-Dx=1", "-m"}, {"-Dx=1", "-m"}},
        {{"--add-opens"}, {"--add-opens"}},
        {{"--module=", "M"}, {"--module=", "M"}},
        // The module-path value of -p=... is no form of java's.
        {{"-p=mods", "M"}, {"-p=mods", "M"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(Translated(c.in, true), c.out);
        EXPECT_EQ(Translated(c.in, false), c.in);
    }
}

}  // namespace
