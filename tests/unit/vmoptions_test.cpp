// vmoptions_test.cpp - which lines of an options file are options, skipped or
// refused; the launcher and jvmstub-stamp read them by the same rule.
#include <gtest/gtest.h>

#include <string>

#include "optionsfile.h"

namespace {

TEST(OptionsLine, EachLineIsAnOptionSkippedOrRefused) {
    const struct {
        std::string line;
        OptionsLine kind;
        std::string text;  // what an option or a refused line holds
    } cases[] = {
        {"", OptionsLine::Skipped, ""},
        {" \t \r", OptionsLine::Skipped, ""},
        {"# -Xmx1g", OptionsLine::Skipped, ""},
        {"  #-Xmx1g", OptionsLine::Skipped, ""},
        {"-Xmx1g", OptionsLine::Option, "-Xmx1g"},
        {"\t-Xmx1g \r", OptionsLine::Option, "-Xmx1g"},
        {"-Dtitle=My App", OptionsLine::Option, "-Dtitle=My App"},
        {"-Dx=#1", OptionsLine::Option, "-Dx=#1"},
        {"-", OptionsLine::Option, "-"},
        {"Xmx1g", OptionsLine::Refused, "Xmx1g"},
        {"  com.example.Main\r", OptionsLine::Refused, "com.example.Main"},
        {"\xe2\x80\x93Xmx1g", OptionsLine::Refused, "\xe2\x80\x93Xmx1g"},  // an en dash, as word processors write
        {std::string("-Da=b\0c", 7), OptionsLine::Refused, std::string("-Da=b\0c", 7)},
        {std::string("\0", 1), OptionsLine::Refused, std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        unsigned long first = 99, last = 99;
        EXPECT_EQ(JRE_OptionsLine(c.line.data(), c.line.size(), &first, &last), c.kind);
        if (c.kind != OptionsLine::Skipped)
            EXPECT_EQ(c.line.substr(first, last - first), c.text);
    }
}

TEST(OptionsLine, ByteOrderMarkOnlyWhole) {
    EXPECT_EQ(JRE_OptionsFileMark("\xef\xbb\xbf-Xmx1g", 9), 3u);
    EXPECT_EQ(JRE_OptionsFileMark("\xef\xbb", 2), 0u);
    EXPECT_EQ(JRE_OptionsFileMark("\xef\xbb-X", 4), 0u);
    EXPECT_EQ(JRE_OptionsFileMark("-Xmx1g", 6), 0u);
}

}  // namespace
