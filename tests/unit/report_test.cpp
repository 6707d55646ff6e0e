// report_test.cpp - what the launcher adds to its boxes with report=on: the one
// bounded text helper, and the VM's output as the vfprintf hook keeps it (the
// last few KiB, whole lines from threads printing at once, the start of them in
// a box, and all of it still on standard error).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

TEST(AppendText, CutsToTheBufferAndAlwaysTerminates) {
    struct {
        std::size_t size;
        const char* start;
        const char* added;
        std::string expected;
    } cases[] = {
        {16, "", "abc", "abc"},
        {16, "abc", "def", "abcdef"},
        {8, "abc", "defghijk", "abcdefg"},  // 7 characters and the NUL
        {4, "abc", "d", "abc"},             // full already
        {1, "", "abc", ""},
        {6, "a%sb", "%s", "a%sb%"},         // the format's own text is never read again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<char> buffer(c.size + 4, 'X');
        std::strcpy(buffer.data(), c.start);
        JRE_AppendText(buffer.data(), c.size, "%s", c.added);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(std::string(buffer.data() + c.size, 4), "XXXX");  // nothing written past the buffer
    }
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    JRE_AppendText(unterminated, sizeof unterminated, "%s", "e");
    EXPECT_EQ(std::string(unterminated, 4), "abcd");
}

class Report : public testing::Test {
protected:
    void SetUp() override {
        ResetLauncher();
        consoleapp = false;
        packager.report = true;
    }
    void TearDown() override { ResetLauncher(); }

    // What the VM prints through the hook, `stream` being where it goes on.
    static void Print(VMPrintHook hook, FILE* stream, const char* format, ...) {
        va_list args;
        va_start(args, format);
        hook(stream, format, args);
        va_end(args);
    }

    // The one box that ShowBox shows for `text`.
    std::string Box(const char* text) {
        const std::string log = dir.path() + "/boxes.json";
        ScopedEnv boxes("JVMSTUB_MESSAGEBOX_LOG", log.c_str());
        std::remove(log.c_str());
        EXPECT_EQ(ShowBox(text, MB_OK), IDOK);
        const std::string line = ReadFile(log);
        const std::size_t start = line.find("\"text\":\"") + 8, end = line.find("\",\"type\"");
        std::string shown;
        for (std::size_t i = start; i < end; i++)
            shown += line[i] == '\\' && line[i + 1] == 'n' ? (i++, '\n') : line[i];
        return shown;
    }

    TempDir dir;
};

TEST_F(Report, HookOnlyWithReport) {
    packager.report = false;
    EXPECT_EQ(ReportHook(), nullptr);
    packager.report = true;
    EXPECT_NE(ReportHook(), nullptr);
}

TEST_F(Report, BoxShowsTheStartOfTheLastOutputAndStandardErrorGetsAll) {
    // Standard error goes to a file for the while; the stream the VM names
    // (here one that must stay untouched) is its C runtime's, never written.
    const std::string errors = dir.path() + "/stderr";
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* file = std::fopen(errors.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), 2);
    FILE* untouched = std::tmpfile();
    std::string printed;
    for (int i = 0; i < 1000; i++) {
        char line[16];
        std::snprintf(line, sizeof line, "line %04d\n", i);
        Print(ReportHook(), untouched, "line %04d\n", i);
        printed += line;
    }
    const std::string longest(5000, 'L');  // longer than a line the hook formats in place
    Print(ReportHook(), untouched, "%s\n", longest.c_str());
    printed += longest + "\n";
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    EXPECT_EQ(ReadFile(errors), printed);
    EXPECT_EQ(std::ftell(untouched), 0);
    std::fclose(untouched);

    const std::string kept = printed.substr(printed.size() - 4096);
    EXPECT_EQ(Box("Could not create Java VM"), "Could not create Java VM\n\n" + kept.substr(0, 1500) + "...");
    // Once shown, it is not shown again.
    EXPECT_EQ(Box("Class not found: Main"), "Class not found: Main");
}

TEST_F(Report, OutputOfThreadsPrintingAtOnceIsKeptLineByLine) {
    // Each thread prints to a stream of its own, as the VM's threads need not
    // share one (whose lock would keep them apart anyway).
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            FILE* sink = std::fopen("/dev/null", "w");
            for (int i = 0; sink != nullptr && i < 5000; i++)
                Print(ReportHook(), sink, "thread %d line %0*d\n", t, 1 + i % 7, i);
            std::fclose(sink);
        });
    for (std::thread& thread : threads)
        thread.join();
    packager.report = false;  // the box alone, without the output
    EXPECT_EQ(Box("x"), "x");
    packager.report = true;
    // The box shows the first 1,500 characters of the last 4 KiB: past the first
    // cut line, every line is whole.
    const std::string shown = Box("x");
    ASSERT_EQ(shown.substr(0, 3), "x\n\n");
    std::size_t start = shown.find('\n', 3) + 1, lines = 0;
    for (std::size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1, lines++) {
        int t = -1, i = -1;
        char rest = 0;
        EXPECT_EQ(std::sscanf(shown.substr(start, end - start).c_str(), "thread %d line %d%c", &t, &i, &rest), 2)
            << shown.substr(start, end - start);
    }
    EXPECT_GT(lines, 50u);
}

TEST_F(Report, CaptionWithoutReport) {
    packager.report = false;
    packager.caption = JRE_CopyString("Zentrel", 7);
    const std::string log = dir.path() + "/boxes.json";
    ScopedEnv boxes("JVMSTUB_MESSAGEBOX_LOG", log.c_str());
    ShowBox("Could not locate Java runtime", MB_OK);
    EXPECT_EQ(ReadFile(log), "{\"caption\":\"Zentrel\",\"text\":\"Could not locate Java runtime\",\"type\":0}\n");
}

}  // namespace
