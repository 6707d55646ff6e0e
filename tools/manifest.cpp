// manifest.cpp - reading and rewriting the choices of an application manifest.
// The manifest is the launcher's own, or one written like it: the tool finds
// its elements by name and changes their lines, and leaves every other byte.
#include "manifest.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::uint16_t kManifest = 24;

const char kDpiComment[] = "<!-- dpiAware for Vista to 8.1; dpiAwareness wins from Windows 10 1607 on. -->";
#define JVMSTUB_DPI_AWARE "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"

// The lines each dpi value writes, in the order of its values in the table.
constexpr const char* kDpiLines[][3] = {
    {kDpiComment, JVMSTUB_DPI_AWARE "true/pm</dpiAware>",
     "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
     "PerMonitor</dpiAwareness>"},
    {JVMSTUB_DPI_AWARE "true</dpiAware>"},
    {JVMSTUB_DPI_AWARE "false</dpiAware>"},
};
constexpr const char kUtf8Line[] =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";

// The lines of each choice inside windowsSettings begin with one of these
// (after their blanks); elevation's are elsewhere.
constexpr const char* kDpiStarts[] = {"<dpiAware ", "<dpiAware>", "<dpiAwareness ", "<dpiAwareness>", kDpiComment};
constexpr const char* kUtf8Starts[] = {"<activeCodePage ", "<activeCodePage>"};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Where the first start tag of element `name` from `from` on begins, or npos.
std::size_t TagAt(const std::string& xml, const std::string& name, std::size_t from = 0) {
    for (std::size_t at = xml.find("<" + name, from); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const char next = at + 1 + name.size() < xml.size() ? xml[at + 1 + name.size()] : '\0';
        if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\r' || next == '\n')
            return at;
    }
    return std::string::npos;
}

// The text of the first element `name`, trimmed, in *text; false without one.
bool ElementText(const std::string& xml, const std::string& name, std::string* text) {
    const std::size_t at = TagAt(xml, name);
    const std::size_t close = at == std::string::npos ? at : xml.find('>', at);
    if (close == std::string::npos)
        return false;
    if (xml[close - 1] == '/') {
        text->clear();
        return true;
    }
    const std::size_t end = xml.find("</", close);
    *text = Trim(xml.substr(close + 1, end == std::string::npos ? 0 : end - close - 1));
    return true;
}

// Where the value of requestedExecutionLevel's level begins, its length in
// *length; npos without one.
std::size_t LevelAt(const std::string& xml, std::size_t* length) {
    const std::size_t at = TagAt(xml, "requestedExecutionLevel");
    const std::size_t close = at == std::string::npos ? at : xml.find('>', at);
    const std::size_t level = close == std::string::npos ? close : xml.find(" level=\"", at);
    if (level == std::string::npos || level > close)
        return std::string::npos;
    const std::size_t end = xml.find('"', level + 8);
    if (end == std::string::npos || end > close)
        return std::string::npos;
    *length = end - level - 8;
    return level + 8;
}

std::string DpiOf(const std::string& xml) {
    std::string text;
    if (ElementText(xml, "dpiAwareness", &text)) {
        const std::string first = Lower(Trim(text.substr(0, text.find(','))));
        for (const char* value : kManifestChoices[0].values)
            if (first == value)
                return value;
        return text;
    }
    if (!ElementText(xml, "dpiAware", &text) || Lower(text) == "false")
        return "unaware";
    return Lower(text) == "true" ? "system" : text;
}

std::string Utf8Of(const std::string& xml) {
    std::string text;
    if (!ElementText(xml, "activeCodePage", &text))
        return "off";
    return Lower(text) == "utf-8" ? "on" : text;
}

std::string ElevationOf(const std::string& xml) {
    std::size_t length = 0;
    const std::size_t at = LevelAt(xml, &length);
    return at == std::string::npos ? "none" : xml.substr(at, length);
}

template <std::size_t N>
bool StartsOne(const std::string& line, const char* const (&starts)[N]) {
    const std::string text = Trim(line);
    return std::any_of(std::begin(starts), std::end(starts),
                       [&](const char* start) { return text.compare(0, std::char_traits<char>::length(start), start) == 0; });
}

// The lines of windowsSettings that begin with one of `starts` replaced by
// `lines`, at the place of the first of them, else before the element's end.
template <std::size_t N>
std::string ReplaceLines(std::string* xml, const char* const (&starts)[N], const std::vector<std::string>& lines) {
    const std::size_t open = TagAt(*xml, "windowsSettings");
    const std::size_t begin = open == std::string::npos ? open : xml->find('>', open);
    const std::size_t end = begin == std::string::npos ? begin : xml->find("</windowsSettings>", begin);
    if (end == std::string::npos || (*xml)[begin - 1] == '/')
        return "the manifest has no windowsSettings element for dpi and utf8";
    // The element's lines, the last one being the blanks before its end tag.
    std::vector<std::string> kept;
    const std::string inner = xml->substr(begin + 1, end - begin - 1);
    std::size_t place = std::string::npos;
    std::string indent = "      ";
    for (std::size_t start = 0;;) {
        const std::size_t stop = std::min(inner.find('\n', start), inner.size());
        const std::string line = inner.substr(start, stop - start);
        if (!Trim(line).empty() && StartsOne(line, starts)) {
            if (place == std::string::npos) {
                place = kept.size();
                indent = line.substr(0, line.find_first_not_of(" \t"));
            }
        } else {
            kept.push_back(line);
        }
        if (stop == inner.size())
            break;
        start = stop + 1;
    }
    if (place == std::string::npos)
        place = kept.size() - 1;
    std::vector<std::string> added;
    for (const std::string& line : lines)
        added.push_back(indent + line);
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(place), added.begin(), added.end());
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i)
        text += (i > 0 ? "\n" : "") + kept[i];
    xml->replace(begin + 1, end - begin - 1, text);
    return "";
}

// The manifest Windows reads, of any language, or the list's end.
template <typename Resources>
auto ManifestOf(Resources& resources) {
    return std::find_if(std::begin(resources), std::end(resources), [](const Resource& r) {
        return r.type.name.empty() && r.type.number == kManifest && r.name.name.empty() && r.name.number == 1;
    });
}

// How many elements `name` the text holds.
std::size_t Count(const std::string& xml, const std::string& name) {
    std::size_t count = 0;
    for (std::size_t at = TagAt(xml, name); at != std::string::npos; at = TagAt(xml, name, at + 1))
        count++;
    return count;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ManifestChoices(const std::string& xml) {
    return {{"dpi", DpiOf(xml)}, {"utf8", Utf8Of(xml)}, {"elevation", ElevationOf(xml)}};
}

std::string SetManifestText(std::string* xml, const std::vector<std::string>& assignments) {
    std::string text = *xml;
    const char* wanted[std::size(kManifestChoices)] = {};  // each choice's value as assigned last
    for (const std::string& assignment : assignments) {
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
        const ManifestChoice* choice = std::find_if(std::begin(kManifestChoices), std::end(kManifestChoices),
                                                    [&](const ManifestChoice& c) { return name == c.name; });
        if (equals == std::string::npos || choice == std::end(kManifestChoices))
            return "'" + assignment + "' is not one of dpi=, utf8= or elevation=";
        const auto known = std::find_if(std::begin(choice->values), std::end(choice->values),
                                        [&](const char* v) { return v != nullptr && value == v; });
        if (known == std::end(choice->values)) {
            std::string values;
            for (const char* v : choice->values)
                if (v != nullptr)
                    values += std::string(values.empty() ? "" : ", ") + v;
            return name + " must be one of " + values + ", not '" + value + "'";
        }
        const std::size_t which = static_cast<std::size_t>(known - std::begin(choice->values));
        wanted[choice - kManifestChoices] = *known;
        std::string why;
        if (name == "dpi") {
            std::vector<std::string> lines;
            for (const char* line : kDpiLines[which])
                if (line != nullptr)
                    lines.emplace_back(line);
            why = ReplaceLines(&text, kDpiStarts, lines);
        } else if (name == "utf8") {
            why = ReplaceLines(&text, kUtf8Starts, which == 1 ? std::vector<std::string>{kUtf8Line}
                                                              : std::vector<std::string>{});
        } else {
            std::size_t length = 0;
            const std::size_t at = LevelAt(text, &length);
            if (at == std::string::npos)
                why = "the manifest has no requestedExecutionLevel with a level for elevation";
            else
                text.replace(at, length, value);
        }
        if (!why.empty())
            return why;
    }
    // The lines replaced must have held the elements whole: where elements
    // share a line, an old one stays beside the new, or in its place.
    const auto choices = ManifestChoices(text);
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (wanted[i] != nullptr && choices[i].second != wanted[i])
            return std::string("the manifest does not keep each element on a line of its own, so the tool cannot "
                               "set its ") + kManifestChoices[i].name;
    if (Count(text, "dpiAware") > 1 || Count(text, "dpiAwareness") > 1 || Count(text, "activeCodePage") > 1)
        return "the manifest does not keep each element on a line of its own, so the tool cannot change it";
    *xml = text;
    return "";
}

std::string ReadManifest(const std::vector<Resource>& resources, std::string* xml) {
    const auto manifest = ManifestOf(resources);
    if (manifest == resources.end())
        return "the program has no application manifest (resource 1 of type 24)";
    xml->assign(manifest->data.begin(), manifest->data.end());
    return "";
}

std::string SetManifest(std::vector<Resource>* resources, const std::vector<std::string>& assignments) {
    std::string xml;
    std::string why = ReadManifest(*resources, &xml);
    if (why.empty())
        why = SetManifestText(&xml, assignments);
    if (!why.empty())
        return why;
    const auto manifest = ManifestOf(*resources);
    if (std::string(manifest->data.begin(), manifest->data.end()) != xml)
        manifest->data.assign(xml.begin(), xml.end());
    return "";
}
