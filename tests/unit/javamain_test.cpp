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

}  // namespace
