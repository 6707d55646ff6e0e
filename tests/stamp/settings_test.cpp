// settings_test.cpp - the settings text: which values each setting takes, how
// assignments change the values, and how a slot's text is read and written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.h"

namespace {

TEST(AssignSetting, TakesValidValuesAndRefusesTheRest) {
    struct Row {
        const char* assignment;
        bool taken;
    };
    const Row rows[] = {
        {"runtime=runtime", true},      {"runtime=..\\jre", true},
        {"runtime=a b/c\\d", true},     {"runtime=ab:c", true},
        {"runtime=C:\\jre", false},     {"runtime=c:jre", false},
        {"runtime=\\jre", false},       {"runtime=/opt/jre", false},
        {"runtime=\\\\host\\jre", false}, {"runtime=jre\tx", false},
        {"runtime=C:", false},          {"runtime=jre\x1f", false},
        {"runtime=a=b", true},
        {"runtime=jre\n", false},       {"runtime=jre\x7f", false},
        {"min-java=1", true},           {"min-java=17", true},
        {"min-java=999", true},         {"min-java=0", false},
        {"min-java=1000", false},       {"min-java=017", false},
        {"min-java=+17", false},        {"min-java=-1", false},
        {"min-java=17.0", false},       {"min-java= 17", false},
        {"chdir=on", true},             {"chdir=ON", false},
        {"chdir=yes", false},           {"chdir=1", false},
        {"pass-args=on", true},         {"pass-args=true", false},
        {"status=java", true},          {"status=on", false},
        {"single-instance=MyApp", true}, {"single-instance=a.b-c_9", true},
        {"single-instance=my app", false}, {"single-instance=a\\b", false},
        {"single-instance=\xc3\xa9", false}, {"single-instance=off", true},
        {"instance-call=com.example.Main.open", true}, {"instance-call=Main.open", true},
        {"instance-call=a.B$c_1.d9", true}, {"instance-call=caf\xc3\xa9.open", true},
        {"instance-call=Main", false},  {"instance-call=a..b", false},
        {"instance-call=.a.b", false},  {"instance-call=a.b.", false},
        {"instance-call=a.9b", false},  {"instance-call=a b.c", false},
        {"instance-call=a/b.c", false}, {"instance-call=a.b(", false},
        // Not UTF-8, and a character of four bytes, which JNI's names do not take.
        {"instance-call=a.\xff" "b", false}, {"instance-call=a.\xf0\x9d\x90\x80" "b", false},
        {"instance-call=a.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false},
        {"instance-call=a.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", true},
        {"app-id=Example.MyApp", true},  {"app-id=Ex-1.My_App.Viewer.2", true},
        {"app-id=MyApp", false},        {"app-id=Example..MyApp", false},
        {"app-id=.Example.MyApp", false}, {"app-id=Example.MyApp.", false},
        {"app-id=Example.My App", false}, {"app-id=Example.Caf\xc3\xa9", false},
        {"app-id=Example\\MyApp.x", false},
        {"app-id=Ex.Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true}, {"app-id=Ex.Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"log=%LOCALAPPDATA%\\MyApp\\MyApp.log", true}, {"log=C:\\Logs\\a b.log", true},
        {"log=app.log", true},          {"log=a\tb", false},
        {"restart=23", true},           {"restart=1,255", true},
        {"restart=1,2,3,4,5,6,7,8", true}, {"restart=1,2,3,4,5,6,7,8,9", false},
        {"restart=0", false},           {"restart=256", false},
        {"restart=023", false},         {"restart=23,", false},
        {"restart=,23", false},         {"restart=2 3", false},
        {"restart=-1", false},          {"restart=1000", false},
        {"status=Java", false},         {"status=javaw", false},
        {"report=on", true},            {"report=yes", false},
        {"java-url=https://example.com/java", true},
        {"java-url=http://example.com", true},
        {"java-url=HTTPS://Example.com/a?b=c&d=%20#top", true},
        {"java-url=http://[::1]:8080/x", true},
        {"java-url=ftp://example.com/java", false},
        {"java-url=file:///C:/x.exe", false},
        {"java-url=C:\\setup.exe", false},
        {"java-url=https://", false},      {"java-url=https:///path", false},
        {"java-url=https://?q", false},    {"java-url=https://#x", false},
        {"java-url=https://a b", false},   {"java-url=https://a\"b", false},
        {"java-url=https://a\\b", false},  {"java-url=https://a|b", false},
        {"java-url=https://a\x7f", false},  {"java-url=https://caf\xc3\xa9", false},
        {"java-url=https://a\tb", false},  {"java-url=www.example.com", false},
        {"caption=Zentrel", true},         {"caption=Zentrel 2.1 (beta) \xc2\xa9", true},
        {"caption= ", true},               {"caption=a\tb", false},
        {"caption=a\x7f", false},
        // UTF-8 only, well-formed: Latin-1, overlong forms, surrogates, a cut sequence, beyond U+10FFFF.
        {"caption=\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd0\xb0", true},  {"caption=\xf0\x9f\x98\x80", true},
        {"caption=Caf\xe9", false},       {"caption=\xc0\xaf", false},
        {"caption=\xe0\x80\xaf", false},  {"caption=\xed\xa0\x80", false},
        {"caption=a\xd0", false},         {"caption=\xf4\x90\x80\x80", false},
        {"Runtime=jre", false},         {"java=17", false},
        {"runtime", false},             {"=on", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.assignment);
        SettingValues values;
        values[0] = "before";
        const std::string why = AssignSetting(&values, row.assignment);
        EXPECT_EQ(why.empty(), row.taken) << why;
        if (!row.taken) {
            EXPECT_EQ(values, (SettingValues{"before"}));
        }
    }
    // No longer folder fits a Windows path.
    SettingValues values;
    EXPECT_EQ(AssignSetting(&values, "runtime=" + std::string(259, 'r')), "");
    EXPECT_EQ(AssignSetting(&values, "runtime=" + std::string(260, 'r')),
              "runtime must be a folder name of at most 259 characters, not '" +
                  std::string(260, 'r') + "'");
    const std::string url = "https://example.com/";
    EXPECT_EQ(AssignSetting(&values, "java-url=" + url + std::string(255 - url.size(), 'u')), "");
    EXPECT_NE(AssignSetting(&values, "java-url=" + url + std::string(256 - url.size(), 'u')), "");
    EXPECT_EQ(AssignSetting(&values, "caption=" + std::string(63, 'c')), "");
    EXPECT_EQ(AssignSetting(&values, "caption=" + std::string(64, 'c')),
              "caption must be 1 to 63 bytes of UTF-8 without control characters (a Cyrillic letter takes two), "
              "not '" + std::string(64, 'c') +
                  "'");
}

TEST(AssignSetting, OffOrEmptyTurnsOneOffAndKeepsTheOthers) {
    // The values stand in table order: runtime, min-java, chdir, pass-args. All four start
    // switched on, so that turning any of them off shows as a change.
    SettingValues values{"runtime", "11", "on", "on"};
    // Both spellings are tried, "off" and nothing after the equals sign. Each round keeps the
    // result of the one before, so the settings go off one after another.
    for (const char* assignment : {"runtime=off", "min-java=", "chdir=off", "pass-args="}) {
        SCOPED_TRACE(assignment);
        const SettingValues before = values;
        ASSERT_EQ(AssignSetting(&values, assignment), "");
        // Counting the differences over the whole array catches an assignment that also clears a
        // neighbour, which a look at the named setting alone would miss.
        int changed = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            changed += values[i] != before[i];
        EXPECT_EQ(changed, 1);
    }
    EXPECT_EQ(values, SettingValues{});
}

TEST(AssignSetting, SaysWhy) {
    SettingValues values;
    EXPECT_EQ(AssignSetting(&values, "colour=red"),
              "unknown setting 'colour' (the settings are runtime, min-java, chdir, pass-args, status, report, "
              "java-url, caption, cache, java-main, options-file, single-instance, instance-call, expand, app-id, "
              "log, restart)");
    EXPECT_EQ(AssignSetting(&values, "min-java=1.8"),
              "min-java must be a Java version from 1 to 999, such as 11, not '1.8'");
    EXPECT_EQ(AssignSetting(&values, "chdir"), "'chdir' is not name=value");
}

TEST(Settings, WritesOnlyWhatIsOnInTableOrder) {
    EXPECT_EQ(WriteSettings({}), "");
    SettingValues values;
    // pass-args is assigned first and still written last: the order comes from the table and not
    // from the calls. chdir, left off, gets no line at all.
    for (const char* assignment : {"pass-args=on", "runtime=..\\jre", "min-java=11"})
        ASSERT_EQ(AssignSetting(&values, assignment), "");
    EXPECT_EQ(WriteSettings(values), "runtime=..\\jre\nmin-java=11\npass-args=on\n");
}

TEST(Settings, ReadsWhatItWrites) {
    const SettingValues values{"runtime", "17", "on", "on"};
    std::vector<std::string> ignored;
    // Both directions are held to each other here: a value that WriteSettings puts out but
    // ReadSettings refuses would be missing from the result and turn up in `ignored`.
    EXPECT_EQ(ReadSettings(WriteSettings(values), &ignored), values);
    EXPECT_TRUE(ignored.empty());
    // An empty text has no lines, so nothing is ignored; a blank line between others does count as
    // an ignored one, as the last test shows.
    EXPECT_EQ(ReadSettings("", &ignored), SettingValues{});
    EXPECT_TRUE(ignored.empty());
}

TEST(Settings, ALaterLineForASettingWins) {
    std::vector<std::string> ignored;
    // The later line decides even when its value is refused: chdir=yes is reported as ignored, and
    // chdir ends up off instead of keeping the earlier "on". The second runtime line simply
    // replaces "jre" with "rt".
    EXPECT_EQ(ReadSettings("runtime=jre\nruntime=rt\nchdir=on\nchdir=yes\n", &ignored),
              (SettingValues{"rt", "", "", ""}));
    EXPECT_EQ(ignored, std::vector<std::string>{"chdir=yes"});
}

TEST(Settings, LinesThatSetNothingAreIgnored) {
    std::vector<std::string> ignored;
    // Lines end at \n alone, so a \r stays in the value and "on\r" is refused. The last line needs
    // no \n to be read, which is why runtime is "rt".
    const SettingValues values = ReadSettings(
        "chdir=on\nruntime=off\nmin-java=\ncolour=red\nmin-java=0\n\npass-args=on\r\n"
        "runtime=rt",
        &ignored);
    EXPECT_EQ(values, (SettingValues{"rt", "", "on", ""}));
    // The ignored lines come back unchanged and in the order of the text. "runtime=off" and
    // "min-java=" are among them, although AssignSetting takes both forms to turn a setting off.
    EXPECT_EQ(ignored, (std::vector<std::string>{"runtime=off", "min-java=", "colour=red",
                                                 "min-java=0", "", "pass-args=on\r"}));
}

}  // namespace
