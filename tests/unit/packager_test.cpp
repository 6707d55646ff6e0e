// packager_test.cpp - the packager's settings slot and the program's own
// arguments: reading the slot text, and splitting a Windows command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "support.h"

namespace {

struct Expected {
    const char* runtime;
    int minJava;
    bool chdir;
    bool passArgs;
    bool expand = false;
};

// A settings slot holding `text` (cut to the slot), NUL-padded.
std::vector<char> Slot(const std::string& text) {
    std::vector<char> slot(JRE_SETTINGS_SIZE, '\0');
    std::memcpy(slot.data(), text.data(), std::min(text.size(), slot.size()));
    return slot;
}

void ExpectSettings(const std::vector<char>& slot, const Expected& expected) {
    PackagerSettings settings;
    std::memset(&settings, 0xAB, sizeof settings);  // nothing is left from before
    settings.runtime = nullptr;
    ParseSettings(slot.data(), &settings);
    EXPECT_STREQ(settings.runtime, expected.runtime);
    EXPECT_EQ(settings.minJava, expected.minJava);
    EXPECT_EQ(settings.chdir, expected.chdir);
    EXPECT_EQ(settings.passArgs, expected.passArgs);
    EXPECT_EQ(settings.expand, expected.expand);
    std::free(settings.runtime);
}

TEST(Settings, SlotTexts) {
    const std::string longest(MAX_PATH - 1, 'r');
    struct {
        std::string text;
        Expected expected;
    } cases[] = {
        {"", {nullptr, 0, false, false}},
        {"runtime=runtime\nmin-java=11\nchdir=on\npass-args=on\nexpand=on\n", {"runtime", 11, true, true, true}},
        {"expand=on\nexpand=yes\n", {nullptr, 0, false, false, false}},
        {"pass-args=on\nexpand=on", {nullptr, 0, false, true, true}},
        {"pass-args=on", {nullptr, 0, false, true}},  // the last line needs no newline
        {"runtime=..\\jre\nruntime=a=b\n", {"a=b", 0, false, false}},  // the last line of a name counts
        {"runtime=" + longest, {longest.c_str(), 0, false, false}},
        {"runtime=" + longest + "r", {nullptr, 0, false, false}},
        {"runtime=\n", {nullptr, 0, false, false}},
        {"runtime=a\tb\n", {nullptr, 0, false, false}},
        {"runtime=a\x7f" "b\n", {nullptr, 0, false, false}},
        {"runtime=my jre\n", {"my jre", 0, false, false}},  // a blank is a printable character
        {"runtime=jre\r\n", {nullptr, 0, false, false}},
        {"runtime=x\nruntime=\n", {nullptr, 0, false, false}},
        {"min-java=1\n", {nullptr, 1, false, false}},
        {"min-java=999\n", {nullptr, 999, false, false}},
        {"min-java=0\n", {nullptr, 0, false, false}},
        {"min-java=1000\n", {nullptr, 0, false, false}},
        {"min-java=99999999999999\n", {nullptr, 0, false, false}},  // no number is read past three digits
        {"min-java=017\n", {nullptr, 0, false, false}},
        {"min-java=1a\n", {nullptr, 0, false, false}},
        {"min-java=-9\n", {nullptr, 0, false, false}},
        {"min-java=\n", {nullptr, 0, false, false}},
        {"min-java=11\nmin-java=x\n", {nullptr, 0, false, false}},
        {"min-java=x\nmin-java=11\n", {nullptr, 11, false, false}},
        {"chdir=off\npass-args=ON\n", {nullptr, 0, false, false}},
        {"chdir=on \npass-args=o\n", {nullptr, 0, false, false}},
        {"chdir=on\nchdir=off\n", {nullptr, 0, false, false}},
        {"CHDIR=on\n chdir=on\nchdir =on\nchdir\n", {nullptr, 0, false, false}},
        {"color=blue\n\n=on\nchdir=on\n", {nullptr, 0, true, false}},
        {std::string("chdir=on\0pass-args=on\n", 22), {nullptr, 0, true, false}},  // the text ends at its NUL
        {"\xff\xfe\x01=\x80\nmin-java=8", {nullptr, 8, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSettings(Slot(c.text), c.expected);
    }
}

// A slot without its NUL is damaged as a whole, however good its lines.
TEST(Settings, SlotWithoutTerminatorIsAllOff) {
    std::string text = "runtime=jre\nmin-java=11\nchdir=on\npass-args=on\n";
    text.resize(JRE_SETTINGS_SIZE, '\n');
    ExpectSettings(Slot(text), {nullptr, 0, false, false});
    text.back() = '\0';
    ExpectSettings(Slot(text), {"jre", 11, true, true});
}

// The launcher's own slot is all zero until a packager stamps it.
TEST(Settings, BuiltInSlotIsEmpty) {
    EXPECT_EQ(std::vector<char>(settingsSlot, settingsSlot + JRE_SETTINGS_SIZE), Slot(""));
}

using Arguments = std::vector<std::u16string>;

Arguments Split(const std::u16string& line) {
    int count = -1;
    WCHAR** arguments = nullptr;
    AddArguments(line.c_str(), &count, &arguments);
    Arguments found(arguments, arguments + count);
    EXPECT_EQ(arguments[count], nullptr);
    return found;
}

TEST(CommandLine, WindowsSplittingRules) {
    struct {
        std::u16string line;
        Arguments arguments;
    } cases[] = {
        {u"", {}},
        {u"app.exe", {}},
        {u"app.exe   ", {}},
        {u"app.exe a  b\t\tc ", {u"a", u"b", u"c"}},
        {u"app.exe\tx", {u"x"}},  // a tab ends the name too
        {u"\"C:\\Program Files\\app.exe\" x", {u"x"}},
        {u"\"C:\\a b\\app.exe\"x y", {u"y"}},     // the name goes on to a blank outside quotes
        {u"\"C:\\app\\\" x", {u"x"}},             // and knows no escapes
        {u"app \"a b\" c", {u"a b", u"c"}},
        {u"app a\"b c\"d", {u"ab cd"}},
        {u"app \"\" x \"\"", {u"", u"x", u""}},
        {u"app a\\b c\\\\d e\\", {u"a\\b", u"c\\\\d", u"e\\"}},  // backslashes without a quote are themselves
        {u"app a\\\\\"b c\"", {u"a\\b c"}},       // 2n backslashes and a quote: n, and the quote opens
        {u"app a\\\\\\\"b", {u"a\\\"b"}},         // 2n + 1: n, and a quote as it is
        {u"app \\\"a\\\"", {u"\"a\""}},
        {u"app \"a\\\\\" b", {u"a\\", u"b"}},
        {u"app \"a\"\"b\" c", {u"a\"b", u"c"}},    // "" inside quotes is a quote, and quotes go on
        {u"app \"a\"\"\" b", {u"a\"", u"b"}},
        {u"app \"unended x", {u"unended x"}},
        {u"app \"a\\\"", {u"a\""}},
        // Every character is kept, whatever the ANSI code page holds.
        {u"\"C:\\Проверка\\app.exe\" Отчёт\u3000é.txt \"\U0001F600 \u00ff\"", {u"Отчёт\u3000é.txt", u"\U0001F600 \u00ff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        EXPECT_EQ(Split(c.line), c.arguments);
    }
}

// What the stand-in rebuilds from the process's arguments splits back into them.
TEST(CommandLine, StandInCommandLineGivesBackTheArguments) {
    const std::vector<std::string> arguments = {"plain", "two words", "", "a\"b", "end\\", "end\\\"",
                                                "\\\\server\\share\\", "tab\there", "\"", "\\\\\"", "-x=\"q\"",
                                                "Отчёт é.txt", "caf\xe9"};
    const Arguments wide = {u"plain", u"two words", u"", u"a\"b", u"end\\", u"end\\\"", u"\\\\server\\share\\",
                            u"tab\there", u"\"", u"\\\\\"", u"-x=\"q\"", u"Отчёт é.txt", u"caf\uFFFD"};
    std::vector<const char*> argv = {"/opt/my app/launcher"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    RecordArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(Split(GetCommandLineW()), wide);
    RecordArguments(0, nullptr);
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"");
}

}  // namespace
