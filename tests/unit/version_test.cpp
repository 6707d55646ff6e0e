// version_test.cpp - splitting and joining runtime version strings.
#include <gtest/gtest.h>

#include "jre.h"

namespace {

// Checks how JRE_ParseVersion splits a version into major, minor and micro text and how
// JRE_MakeVersion joins such parts. One table drives two tests: the first compares every row's
// result and parts, the second takes the rows that parse and expects the joined parts to equal the
// version they came from. A further table covers joins with null or empty parts.
struct ParseCase {
    const char* version;
    int result;
    const char* major;
    const char* minor;
    const char* micro;  // null: the micro output is not written
};

// Parts stay text, not numbers: 01.002 gives 01 and 002 with their zeros. Letters pass in the
// micro part, as in RC1 or 2b, but not in the minor one, and an empty part, a sign, a blank or an
// underscore fails the whole version.
constexpr ParseCase PARSE_CASES[] = {
    {"1.1", 0, "1", "1", nullptr},
    {"1.1.8", 0, "1", "1", "8"},
    {"1.3.0", 0, "1", "3", "0"},
    {"10.20.RC1", 0, "10", "20", "RC1"},
    {"01.002", 0, "01", "002", nullptr},
    {"1.4.2b", 0, "1", "4", "2b"},
    {"1.2.2_005", -1, nullptr, nullptr, nullptr},
    {"1", -1, nullptr, nullptr, nullptr},
    {"1.", -1, nullptr, nullptr, nullptr},
    {".1", -1, nullptr, nullptr, nullptr},
    {"1.a", -1, nullptr, nullptr, nullptr},
    {"1..2", -1, nullptr, nullptr, nullptr},
    {"1.2.", -1, nullptr, nullptr, nullptr},
    {"1.2x", -1, nullptr, nullptr, nullptr},
    {"1.2.3.4", -1, nullptr, nullptr, nullptr},
    {"1.2.-1", -1, nullptr, nullptr, nullptr},
    {" 1.2", -1, nullptr, nullptr, nullptr},
    {"1.2 ", -1, nullptr, nullptr, nullptr},
    {"+1.2", -1, nullptr, nullptr, nullptr},
    {"", -1, nullptr, nullptr, nullptr},
};

TEST(Version, ParseTable) {
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(c.version);
        // All three outputs start at this array, and EXPECT_EQ on them compares addresses, so an
        // output that was not written can be told from one that was.
        char sentinel[] = "untouched";
        char *major = sentinel, *minor = sentinel, *micro = sentinel;
        ASSERT_EQ(JRE_ParseVersion(c.version, &major, &minor, &micro), c.result);
        if (c.result != 0) {
            EXPECT_EQ(major, sentinel);
            EXPECT_EQ(minor, sentinel);
            EXPECT_EQ(micro, sentinel);
            continue;
        }
        EXPECT_STREQ(major, c.major);
        EXPECT_STREQ(minor, c.minor);
        if (c.micro != nullptr)
            EXPECT_STREQ(micro, c.micro);
        else
            EXPECT_EQ(micro, sentinel);
    }
}

TEST(Version, ParseRejectsNull) {
    char *major = nullptr, *minor = nullptr, *micro = nullptr;
    EXPECT_EQ(JRE_ParseVersion(nullptr, &major, &minor, &micro), -1);
    EXPECT_EQ(major, nullptr);
}

TEST(Version, JoiningTheParsedPartsGivesTheVersionBack) {
    for (const ParseCase& c : PARSE_CASES) {
        if (c.result != 0)
            continue;
        // A version of two parts leaves micro unwritten, so it must start as null for the join to
        // omit it: 1.1 then comes back as 1.1.
        char *major, *minor, *micro = nullptr;
        ASSERT_EQ(JRE_ParseVersion(c.version, &major, &minor, &micro), 0);
        EXPECT_STREQ(JRE_MakeVersion(major, minor, micro), c.version);
    }
}

TEST(Version, MakeTable) {
    struct {
        // A null micro drops its dot too, giving 1.3, while an empty one keeps it, giving 1.3.
        // with nothing after the dot. A null major or minor gives no version.
        const char *major, *minor, *micro, *result;
    } cases[] = {
        {"1", "3", nullptr, "1.3"},   {"1", "3", "0", "1.3.0"},    {"1", "3", "", "1.3."},
        {nullptr, "3", "0", nullptr}, {"1", nullptr, "0", nullptr}, {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        char* version = JRE_MakeVersion(c.major, c.minor, c.micro);
        if (c.result == nullptr)
            EXPECT_EQ(version, nullptr);
        else
            EXPECT_STREQ(version, c.result);
    }
}

}  // namespace
