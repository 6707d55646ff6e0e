// instance_test.cpp - single-instance=NAME: which names the setting takes, and a
// second start in the same session handing over to the first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

TEST(InstanceName, LettersDigitsDotsDashesAndUnderscores) {
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {"MyApp", true},           {"com.example.my-app_2", true}, {std::string(63, 'a'), true},
        {std::string(64, 'a'), false}, {"", false},                {"off", false},
        {"my app", false},         {"a\\b", false},                {"a/b", false},
        {"caf\xc3\xa9", false},    {"a:b", false},                 {"a\tb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JRE_IsInstanceName(c.name.data(), c.name.size()), c.taken);
        std::vector<char> slot(JRE_SETTINGS_SIZE, '\0');
        const std::string text = "single-instance=" + c.name + "\n";
        std::memcpy(slot.data(), text.data(), text.size());
        PackagerSettings settings;
        ParseSettings(slot.data(), &settings);
        EXPECT_EQ(settings.instance != nullptr, c.taken);
        std::free(settings.instance);
    }
}

// The test process is the first instance; a death test's child, a second start
// of the same name, hands over and ends with 0. Without the setting it goes on.
TEST(InstanceDeathTest, SecondStartEndsWithZero) {
    TempDir runtime;
    ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    ResetLauncher();
    char name[] = "jvmstub-unit-test";
    packager.instance = name;
    HandOverToFirstInstance();
    EXPECT_EXIT((HandOverToFirstInstance(), std::exit(3)), ::testing::ExitedWithCode(0), "");
    packager.instance = nullptr;
    EXPECT_EXIT((HandOverToFirstInstance(), std::exit(3)), ::testing::ExitedWithCode(3), "");
}

}  // namespace
