// manifest_test.cpp - the manifest's choices: what each one writes into the
// launcher's own manifest and reads back, that nothing else changes, and what
// is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manifest.h"

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;

std::string LauncherManifest() {
    std::ifstream file(JVMSTUB_MANIFEST, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text without the lines that hold any of `marks`.
std::string Without(const std::string& xml, const std::vector<std::string>& marks) {
    std::istringstream in(xml);
    std::string line, out;
    while (std::getline(in, line)) {
        bool marked = false;
        for (const std::string& mark : marks)
            marked = marked || line.find(mark) != std::string::npos;
        if (!marked)
            out += line + "\n";
    }
    return out;
}

TEST(Manifest, TheLaunchersOwnReadsAsBuilt) {
    EXPECT_EQ(ManifestChoices(LauncherManifest()),
              (Choices{{"dpi", "permonitorv2"}, {"utf8", "off"}, {"elevation", "asInvoker"}}));
}

TEST(Manifest, EachChoiceWritesItsElementsAndNothingElse) {
    struct Row {
        std::vector<std::string> assignments;
        Choices read;
        std::vector<std::string> present, absent;  // lines the text holds, and does not
    };
    const Row rows[] = {
        {{"dpi=system"}, {{"dpi", "system"}, {"utf8", "off"}, {"elevation", "asInvoker"}},
         {"WindowsSettings\">true</dpiAware>"}, {"dpiAwareness", "true/pm", "1607"}},
        {{"dpi=unaware"}, {{"dpi", "unaware"}, {"utf8", "off"}, {"elevation", "asInvoker"}},
         {"WindowsSettings\">false</dpiAware>"}, {"dpiAwareness", "true/pm", ">true<"}},
        {{"utf8=on"}, {{"dpi", "permonitorv2"}, {"utf8", "on"}, {"elevation", "asInvoker"}},
         {"true/pm", "PerMonitorV2, PerMonitor", "SMI/2019/WindowsSettings\">UTF-8</activeCodePage>"}, {}},
        {{"elevation=requireAdministrator"},
         {{"dpi", "permonitorv2"}, {"utf8", "off"}, {"elevation", "requireAdministrator"}},
         {"level=\"requireAdministrator\" uiAccess=\"false\"/>"}, {"asInvoker", "activeCodePage"}},
        {{"elevation=highestAvailable", "utf8=on", "dpi=unaware"},
         {{"dpi", "unaware"}, {"utf8", "on"}, {"elevation", "highestAvailable"}},
         {"level=\"highestAvailable\"", ">UTF-8</activeCodePage>", ">false</dpiAware>"}, {"dpiAwareness"}},
        // The later assignment of a choice counts.
        {{"utf8=on", "utf8=off", "dpi=system", "dpi=permonitorv2"},
         {{"dpi", "permonitorv2"}, {"utf8", "off"}, {"elevation", "asInvoker"}}, {"true/pm"}, {"activeCodePage"}},
    };
    const std::string original = LauncherManifest();
    // Every line that no choice writes stays as it was.
    const std::vector<std::string> managed = {"dpiAware", "activeCodePage", "requestedExecutionLevel"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.assignments.front());
        std::string xml = original;
        ASSERT_EQ(SetManifestText(&xml, row.assignments), "");
        EXPECT_EQ(ManifestChoices(xml), row.read);
        for (const std::string& line : row.present)
            EXPECT_NE(xml.find(line), std::string::npos) << line << " in\n" << xml;
        for (const std::string& line : row.absent)
            EXPECT_EQ(xml.find(line), std::string::npos) << line << " in\n" << xml;
        EXPECT_EQ(Without(xml, managed), Without(original, managed));
        // Back to the launcher's own choices, the text is the built one byte for byte.
        ASSERT_EQ(SetManifestText(&xml, {"dpi=permonitorv2", "utf8=off", "elevation=asInvoker"}), "");
        EXPECT_EQ(xml, original);
    }
}

TEST(Manifest, OtherWindowsSettingsStayWhereTheyAre) {
    std::string xml = LauncherManifest();
    const std::string longPaths =
        "      <longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>\n";
    const std::size_t end = xml.find("    </windowsSettings>");
    xml.insert(end, longPaths);
    const std::string before = xml;
    ASSERT_EQ(SetManifestText(&xml, {"dpi=system", "utf8=on"}), "");
    EXPECT_NE(xml.find(longPaths), std::string::npos);
    EXPECT_LT(xml.find(">true</dpiAware>"), xml.find("longPathAware"));
    EXPECT_EQ(ManifestChoices(xml), (Choices{{"dpi", "system"}, {"utf8", "on"}, {"elevation", "asInvoker"}}));
    ASSERT_EQ(SetManifestText(&xml, {"dpi=permonitorv2", "utf8=off"}), "");
    EXPECT_EQ(xml, before);
}

TEST(Manifest, ForeignValuesShowAsWritten) {
    const std::string xml =
        "<assembly><application><windowsSettings>\n"
        "<dpiAware>True/PM</dpiAware>\n<activeCodePage>Legacy</activeCodePage>\n"
        "</windowsSettings></application></assembly>";
    EXPECT_EQ(ManifestChoices(xml), (Choices{{"dpi", "True/PM"}, {"utf8", "Legacy"}, {"elevation", "none"}}));
    EXPECT_EQ(ManifestChoices("<assembly/>"), (Choices{{"dpi", "unaware"}, {"utf8", "off"}, {"elevation", "none"}}));
}

TEST(Manifest, RefusalsChangeNothing) {
    struct Row {
        std::string xml;
        std::vector<std::string> assignments;
        const char* why;
    };
    const std::string own = LauncherManifest();
    const Row rows[] = {
        {own, {"dpi=permonitor"}, "dpi must be one of permonitorv2, system, unaware, not 'permonitor'"},
        {own, {"utf8=UTF-8"}, "utf8 must be one of off, on, not 'UTF-8'"},
        {own, {"elevation=asinvoker"}, "elevation must be one of asInvoker, highestAvailable, requireAdministrator"},
        {own, {"utf8=on", "icon=x"}, "'icon=x' is not one of dpi=, utf8= or elevation="},
        {own, {"dpi"}, "'dpi' is not one of"},
        {"<assembly><application/></assembly>", {"utf8=on"}, "no windowsSettings element"},
        {"<assembly><windowsSettings/></assembly>", {"dpi=system"}, "no windowsSettings element"},
        {"<assembly/>", {"elevation=asInvoker"}, "no requestedExecutionLevel"},
        // Elements that share a line, which the tool changes line by line.
        {"<assembly><windowsSettings>\n<a/><dpiAware>true</dpiAware></windowsSettings></assembly>", {"dpi=unaware"},
         "does not keep each element on a line of its own"},
        {"<assembly><windowsSettings>\n<activeCodePage>UTF-8</activeCodePage><dpiAware>true</dpiAware>\n"
         "</windowsSettings></assembly>", {"dpi=system"}, "does not keep each element on a line of its own"},
    };
    for (const Row& row : rows) {
        std::string xml = row.xml;
        EXPECT_NE(SetManifestText(&xml, row.assignments).find(row.why), std::string::npos) << row.why;
        EXPECT_EQ(xml, row.xml);
    }
}

TEST(Manifest, OnlyAChangedManifestIsRewritten) {
    const std::string own = LauncherManifest();
    std::vector<Resource> resources = {{{16, {}}, {1, {}}, 0x409, 0, {1, 2, 3}},
                                       {{24, {}}, {1, {}}, 0x409, 0, {own.begin(), own.end()}}};
    ASSERT_EQ(SetManifest(&resources, {"dpi=permonitorv2", "elevation=asInvoker"}), "");
    EXPECT_EQ(std::string(resources[1].data.begin(), resources[1].data.end()), own);
    ASSERT_EQ(SetManifest(&resources, {"utf8=on"}), "");
    std::string xml;
    ASSERT_EQ(ReadManifest(resources, &xml), "");
    EXPECT_EQ(ManifestChoices(xml)[1].second, "on");
    EXPECT_EQ(resources[0].data, (std::vector<unsigned char>{1, 2, 3}));
    resources.pop_back();
    EXPECT_NE(SetManifest(&resources, {"utf8=on"}).find("no application manifest"), std::string::npos);
}

}  // namespace
