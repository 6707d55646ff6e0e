// check.cpp - the command-line warnings of jvmstub-stamp. The text is split and
// its options are walked as the launcher's 1.2 option translation does.
#include "check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "optionsfile.h"
#include "pe.h"
#include "pathlists.h"

namespace {

// An option of the java program that the VM refuses when it is created. With a
// replacement, the option (exact match) takes the next element as its value, or
// (prefix match) the rest of the element, and the replacement followed by that
// value is what works; without one, the option is best left out.
struct Refused {
    // Compared with the element or the line's first word as it stands, or with its beginning where
    // prefix is set.
    const char* option;
    bool prefix;
    // Holds its own joint, '=' or a blank, because the value is appended directly:
    // "--module-path=" and mods give --module-path=mods, "-cp " and a.jar give -cp a.jar. A null
    // pointer marks a row whose option is to be left out, so test it before building text from it.
    const char* replacement;
    bool classPath;  // the value is a class path, checked as one
    bool javaMain;   // java-main=on turns this form into the VM's
    // Stands in the middle of a message, with "; write ..." or "; leave it out" behind it in
    // OptionProblem, so it takes no capital and no full stop.
    const char* why;
};

// Searched from the top by OptionProblem and by Checker::Option, and the first row that fits
// decides. The exact rows do not catch the joined forms: --add-modules=java.sql fits no row and
// passes, while --add-modules alone is reported. A new prefix row must therefore not be the
// beginning of an option the VM accepts.
constexpr Refused kRefused[] = {
    // option                prefix  replacement               class path  java-main  why
    {"-server",               false,  nullptr,                  false,      false,     "the runtime's VM library decides which VM runs"},
    {"-client",               false,  nullptr,                  false,      false,     "the runtime's VM library decides which VM runs"},
    {"-splash",               true,   nullptr,                  false,      true,      "only the java program shows a splash screen"},
    {"-cp=",                  true,   "-cp ",                   true,       false,     "the class path follows -cp after a blank"},
    {"-classpath=",           true,   "-cp ",                   true,       false,     "the class path follows -classpath after a blank"},
    {"--class-path=",         true,   "-cp ",                   true,       true,      "the VM does not know --class-path"},
    {"--class-path",          false,  "-cp ",                   true,       true,      "the VM does not know --class-path"},
    {"-p",                    false,  "--module-path=",         false,      true,      "the VM does not know -p"},
    {"--module-path",         false,  "--module-path=",         false,      true,      "the VM takes this option only with '='"},
    {"--upgrade-module-path", false,  "--upgrade-module-path=", false,      true,      "the VM takes this option only with '='"},
    {"--add-modules",         false,  "--add-modules=",         false,      true,      "the VM takes this option only with '='"},
    {"--add-opens",           false,  "--add-opens=",           false,      true,      "the VM takes this option only with '='"},
    {"--add-exports",         false,  "--add-exports=",         false,      true,      "the VM takes this option only with '='"},
    {"--add-reads",           false,  "--add-reads=",           false,      true,      "the VM takes this option only with '='"},
    {"--patch-module",        false,  "--patch-module=",        false,      true,      "the VM takes this option only with '='"},
    {"--limit-modules",       false,  "--limit-modules=",       false,      true,      "the VM takes this option only with '='"},
};

// A text shorter than the prefix compares unequal, so "-c" does not start with "-cp=", and an
// empty text is no special case.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Options of the java program that it never hands the VM, which refuses them
// ("Unrecognized option") when the options file does: its help and version
// options and the ends of its options.
constexpr const char* kJavaOnly[] = {
    "-version", "--version", "-showversion", "--show-version", "-fullversion",
    "-help", "--help", "-h", "-?", "-X", "-", "--",
};

// The java program's old forms of the heap and stack sizes (-ms8m), which only
// it translates; the VM takes the -X forms.
constexpr const char* kOldForms[] = {"-ms", "-mx", "-ss"};

// Options whose value is free text, a blank and all (-Dtitle=My App).
constexpr const char* kFreeText[] = {"-D", "-javaagent:", "-agentlib:", "-agentpath:"};

// Decides whether a blank inside a line of the options file belongs to the option's value or shows
// that two things were written on one line.
bool IsFreeText(const std::string& option) {
    // -XX:Name=TEXT, a string flag such as -XX:OnError=kill -9 %p
    const std::size_t equals = option.find('='), blank = option.find_first_of(" \t");
    // The '=' has to come before the first blank: -XX:OnError=kill -9 %p is text, but in
    // -XX:+UseSerialGC -Dx=1 the '=' belongs to the second option. Where nothing is found the
    // position is npos, the largest value, so a line without '=' fails the test and one with '='
    // but no blank passes it.
    if (StartsWith(option, "-XX:") && equals < blank)
        return true;
    // For these prefixes the blank is accepted wherever it stands, so a '#' behind it counts as
    // part of the value as well.
    return std::any_of(std::begin(kFreeText), std::end(kFreeText),
                       [&](const char* prefix) { return StartsWith(option, prefix); });
}

// Why the VM refuses an option of the options file, "" when it takes it. Each
// line is one option, blanks and all.
std::string OptionProblem(const std::string& option) {
    // Without a blank, find gives npos and word is the whole option. The exact rows of the table
    // are matched against word, so that "--add-opens java.base/java.lang=ALL-UNNAMED" on one line
    // gets the advice about '=' instead of the general one about two options on a line.
    const std::string word = option.substr(0, option.find(' '));
    // These three are valid on the command line, which is why they are handled here and not in
    // kRefused, whose rows Checker would report there too.
    if (word == "-cp" || word == "-classpath" || word == "-jar")
        return "an option of the command line, which the VM does not know; put it in the command line, or "
               "write -Djava.class.path=PATH";
    // The javaMain column is not consulted: an option in the file is judged the same with
    // java-main on or off.
    const Refused* r = std::find_if(std::begin(kRefused), std::end(kRefused), [&](const Refused& r) {
        return r.prefix ? StartsWith(option, r.option) : word == r.option;
    });
    // No value is cut out of the line here, so the advice names the form with the word VALUE;
    // Checker::Option, which has the value at hand, writes it in.
    if (r != std::end(kRefused))
        return std::string(r->why) + (r->replacement ? std::string("; write ") + r->replacement + "VALUE instead"
                                                     : std::string("; leave it out"));
    // JRE_OptionsLine has already cut a CR at the line's end, so one found here lies between two
    // pieces of text, as in "-Xmx1g" CR "-Dx=1". The test precedes the one for blanks because a CR
    // is not among those, and because a free-text option such as -Da=1 would otherwise swallow the
    // following lines without a word.
    if (option.find('\r') != std::string::npos)
        return "the file's lines end in a CR alone, so the launcher reads them as one line, which the VM "
               "refuses; save the file with LF or CR LF line ends";
    // Position 6 in "-Xmx1g -Xms64m" and in "-Xmx1g # heap"; the next character that is no blank,
    // '-' or '#', then picks the message. That character exists because the option comes with its
    // trailing blanks cut; a caller that passes an untrimmed line would index with npos.
    const std::size_t blank = option.find_first_of(" \t");
    if (blank != std::string::npos && !IsFreeText(option))
        return option[option.find_first_not_of(" \t", blank)] == '#'
                   ? "a comment only begins a line: the VM takes the whole line as one option and refuses it; "
                     "put the comment on a line of its own"
                   : "one option a line: the VM takes the whole line as one option and refuses it; put each "
                     "option on a line of its own";
    // Compared whole, since "-" and "-X" are the beginning of many options that the VM does take.
    if (std::find(std::begin(kJavaOnly), std::end(kJavaOnly), option) != std::end(kJavaOnly))
        return "an option of the java program, which the VM refuses; leave it out";
    // The digit keeps other options that merely begin with these letters out of the warning, and
    // the size test makes option[3] a character of the text. -ms8m has '8' there, and "-X" with
    // the text behind the dash gives -Xms8m.
    for (const char* old : kOldForms)
        if (StartsWith(option, old) && option.size() > 3 && std::isdigit(static_cast<unsigned char>(option[3])))
            return std::string("the java program's old form, which only it translates; write -X") +
                   option.substr(1) + " instead";
    // An empty text means no objection, and CheckOptionsFile adds no warning for it.
    return "";
}

// The line as a warning shows it: a NUL, CR or tab as \0, \r or \t.
std::string Shown(const std::string& line) {
    // Built character by character, not through a C string, so that a NUL inside the line neither
    // ends the text nor hides what follows it.
    std::string shown;
    for (const char c : line)
        shown += c == '\0' ? "\\0" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    return shown;
}

// Walks one command line from left to right: the constructor splits it, Run moves through the
// options to the main class and on to the program's arguments, and Take is the one way to consume
// an element, so the checks for quotes and folder names reach values and arguments too. Warnings
// gather in the order they are found. The walk uses up its position, so an object serves for a
// single Run.
class Checker {
public:
    Checker(const std::string& text, char separator, bool javaMain, bool expand, const std::string& folder)
        : separator_(separator), javaMain_(javaMain), expand_(expand), folder_(folder) {
        // Runs of blanks are skipped, so no element is empty; Run and Take rely on that when they
        // look at an element's first and last character. A blank inside quotes splits as well:
        // "-cp 'my lib' Main" gives -cp, 'my, lib' and Main. Text that is empty or all blanks
        // gives no elements.
        for (std::size_t start = 0; (start = text.find_first_not_of(' ', start)) != std::string::npos;) {
            const std::size_t end = std::min(text.find(' ', start), text.size());
            elements_.push_back(text.substr(start, end - start));
            start = end;
        }
    }

    std::vector<std::string> Run() {
        bool jar = false, module = false;
        // Stops at the first element without a leading dash, which is where the main class
        // belongs. An option that has a value must take it inside the loop, or the value would be
        // mistaken for the class.
        while (next_ < elements_.size() && elements_[next_][0] == '-') {
            const std::string option = Take();
            if (option == "-cp" || option == "-classpath") {
                // With -cp as the last element there is nothing to take; the walk then ends and
                // the missing main class is what gets reported.
                if (next_ < elements_.size())
                    ClassPath(Take());
            } else if (option == "-jar") {
                // The name of the jar stays where it is: having no dash it ends the loop and is
                // read below in the place of the main class.
                jar = true;
            } else if (javaMain_ && (option == "-m" || option == "--module") && next_ < elements_.size()) {
                module = true;
                break;  // the module to run follows, as a class would
            } else if (javaMain_ && StartsWith(option, "--module=")) {
                // Take has already moved past this element. Stepping back puts it in the main
                // class's place, so that a command line ending in --module=app/com.example.Main is
                // not reported as having no class to run.
                --next_;  // the option names the module itself
                module = true;
                break;
            } else if (StartsWith(option, "-Djava.class.path=")) {
                // The same check as for the value of -cp, since this property is another way to
                // give the class path.
                ClassPath(option.substr(std::strlen("-Djava.class.path=")));
            } else {
                Option(option);
            }
        }
        // Reached when the text holds nothing but options and their values, and also when it is
        // empty.
        if (next_ == elements_.size()) {
            warnings_.push_back("the command line names no main class after its options; end "
                                "the options with the class to run, such as com.example.Main");
        } else {
            // For "-cp C:\Program Files\app.jar com.example.Main" the class path is C:\Program and
            // this name is Files\app.jar, which the path test below reports. A module's name is
            // exempt from that test, because app/com.example.Main holds a '/' by right.
            const std::string name = Take();
            // With java-main the runtime's launcher helper runs the jar.
            if (jar && !javaMain_)
                Warn("-jar " + name, "the launcher does not run jars; write -cp " + name +
                                         " and the Main-Class of its manifest instead");
            else if (!jar && name[0] == '@')
                Warn(name, "the launcher reads no argument files; write what the file holds into "
                           "the command line instead");
            else if (!jar && !module && LooksLikePath(name) &&
                     name.find_first_of("\"'") == std::string::npos)  // quotes: warned
                Warn(name, "this is where the main class belongs, and it looks like part of a path "
                           "that a blank split; the launcher splits at every blank, so write paths "
                           "without blanks (or %EXEDIR% with expand=on for the program's folder), "
                           "and the class as com.example.Main");
        }
        // What follows the class are the program's own arguments. They are taken for the checks
        // made in Take alone, and a dash in front of them means nothing here.
        while (next_ < elements_.size())
            Take();
        return warnings_;
    }

private:
    void Warn(const std::string& element, const std::string& text) {
        warnings_.push_back(element + ": " + text);
    }

    // The next element, which is checked for quotes, %EXEDIR% and %EXEFILE% on the way.
    std::string Take() {
        // The caller makes sure that an element is left. The reference stays valid because
        // elements_ does not change once the constructor has filled it.
        const std::string& e = elements_[next_++];
        // next_ has already moved on, so the element before e is at next_ - 2; the first element
        // has none and gets a null pointer. It goes into JRE_IsPathList with e, since a bare path
        // is judged together with the option before it.
        const char* previous = next_ > 1 ? elements_[next_ - 2].c_str() : nullptr;
        // A drive's colon separates nothing.
        const std::size_t drive = folder_.size() > 1 && folder_[1] == ':' ? 2 : 0;
        // Both names bring the program's folder into the element, so either one is enough for the
        // test that follows.
        const bool names = std::any_of(std::begin(kOwnNames), std::end(kOwnNames),
                                       [&](const char* name) { return e.find(name) != std::string::npos; });
        // The search begins behind a drive's colon: with ':' as separator C:\app passes and C:\a:b
        // does not. A folder that holds the separator matters just for an element that is a list
        // of paths, as there it would be read as two entries.
        if (expand_ && names && JRE_IsPathList(previous, e.c_str()) &&
            folder_.find(separator_, drive) != std::string::npos)
            Warn(e, "the program's folder " + folder_ + " holds '" + separator_ +
                        "', which separates the paths of this list: the launcher hands on the folder's short "
                        "name, and where it has none ends with a message; install the program in a folder "
                        "without '" + separator_ + "'");
        // A double quote is reported wherever it stands, but a single quote just at either end, so
        // that an apostrophe within a word, as in -Dname=O'Brien, passes.
        if (e.find('"') != std::string::npos || e.front() == '\'' || e.back() == '\'')
            Warn(e, "quotes do not group words, the launcher splits at every blank; leave the "
                    "quotes out and use paths without blanks");
        // Without expand=on a warning is given for each name found, so an element that holds both
        // gets two.
        for (const char* name : kOwnNames)
            if (!expand_ && e.find(name) != std::string::npos)
                Warn(e, std::string("the launcher replaces ") + name + " only with expand=on; stamp the setting "
                                                                     "expand=on");
        return e;
    }

    // A class name holds none of these; a path split at a blank often does.
    static bool LooksLikePath(const std::string& name) {
        // The last four characters, or the whole name where it is shorter, in lower case: App.JAR
        // gives ".jar" and counts as a path, com.example.Main gives "main" and does not.
        const std::size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
        std::string tail = name.substr(dot);
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name.find_first_of("\\/;:") != std::string::npos || tail == ".jar";
    }

    // Handles an option that Run has no branch for. One that is in no row of kRefused passes
    // without a warning; for the others it also consumes the value, so that Run goes on behind it.
    void Option(const std::string& option) {
        const Refused* r = std::find_if(std::begin(kRefused), std::end(kRefused), [&](const Refused& r) {
            return r.prefix ? StartsWith(option, r.option) : option == r.option;
        });
        if (r == std::end(kRefused))
            return;
        // The value of a form that java-main turns into the VM's is still the
        // option's, and a class path still checked as one.
        if (javaMain_ && r->javaMain) {
            // Even though nothing is wrong with the option, its value has to be taken: in
            // "--add-opens java.base/java.lang=ALL-UNNAMED Main" the second element has no dash
            // and would otherwise pass for the main class. Take runs just for the spaced form with
            // an element left; a joined form carries its value in the option itself.
            const bool spaced = !r->prefix && next_ < elements_.size();
            const std::string value = r->prefix ? option.substr(std::strlen(r->option)) : spaced ? Take() : "";
            if (r->classPath && !value.empty())
                ClassPath(value);
            return;
        }
        // The rows without a replacement have no separate value, so there is no element to take
        // before returning.
        if (!r->replacement) {
            Warn(option, std::string("the VM refuses this option of the java program (") + r->why +
                             "); leave it out");
            return;
        }
        // The spaced forms' value is the next element, taken (and checked) after
        // the option's own warning.
        const bool spaced = !r->prefix && next_ < elements_.size();
        // Read without moving next_, because the value is needed for this warning while Take may
        // add warnings of its own, which should come after it.
        const std::string value =
            r->prefix ? option.substr(std::strlen(r->option)) : spaced ? elements_[next_] : "";
        // "--class-path a.jar" gives "--class-path a.jar: the VM does not know --class-path; write
        // -cp a.jar instead". With no value behind the option the advice ends in VALUE.
        Warn(spaced ? option + " " + value : option,
             std::string(r->why) + "; write " + r->replacement + (value.empty() ? "VALUE" : value) +
                 " instead");
        if (spaced)
            Take();
        if (r->classPath && !value.empty())
            ClassPath(value);
    }

    // A drive letter's colon, as in C:\lib, begins a Windows path, also behind
    // the quotes that have had their own warning.
    static bool IsDrive(const std::string& entry, std::size_t colon) {
        // In "C:\lib with its opening quote the letter is at 1 and the colon at 2, which fits; in
        // ab:c the letter is at 0 and the colon at 2, which does not. The caller passes the
        // position of a colon in entry, so a character that is no quote is there to be found.
        const std::size_t letter = entry.find_first_not_of("\"'");
        return colon == letter + 1 && std::isalpha(static_cast<unsigned char>(entry[letter]));
    }

    // Splits the list at the program's own separator and warns once about the list as a whole,
    // then about single entries. The warnings are held back until the split is done, so that the
    // one about the separator comes first.
    void ClassPath(const std::string& path) {
        const char other = separator_ == ';' ? ':' : ';';
        bool mixed = false;
        std::vector<std::string> entries;
        // Ends after the piece that reaches the end of the path, so an empty path gives one empty
        // entry and "a.jar;" gives a.jar and an empty one. The loops below have to allow for empty
        // entries.
        for (std::size_t start = 0;; ) {
            const std::size_t end = std::min(path.find(separator_, start), path.size());
            const std::string entry = path.substr(start, end - start);
            // For a Windows program the foreign separator is ':', which is in order behind a drive
            // letter: in C:\a.jar:D:\b.jar the colon at 1 is the drive's, the one at 8 is not and
            // sets mixed. For a Linux program any ';' sets it.
            for (std::size_t at = entry.find(other); at != std::string::npos; at = entry.find(other, at + 1))
                mixed = mixed || other == ';' || !IsDrive(entry, at);
            entries.push_back(entry);
            if (end == path.size())
                break;
            start = end + 1;
        }
        if (mixed)
            Warn("class path " + path, std::string("'") + other + "' does not separate entries in " +
                                           (separator_ == ';' ? "a Windows program" : "a Linux program") +
                                           "; use '" + separator_ + "'");
        for (const std::string& entry : entries) {
            // The empty test has to come first, as back() of an empty string is undefined.
            if (!entry.empty() && entry.back() == '*')
                Warn("class path entry " + entry,
                     "the VM does not expand wildcards; list the jars, or name one jar whose "
                     "manifest Class-Path lists the others");
            // The program's folder is a Windows path on Linux too, which the host
            // build hands its VM as a Linux one, backslashes and all.
            const bool folder = expand_ && std::any_of(std::begin(kOwnNames), std::end(kOwnNames), [&](const char* name) {
                                    return entry.compare(0, std::strlen(name), name) == 0;
                                });
            if (separator_ == ':' && !folder && entry.find('\\') != std::string::npos)
                Warn("class path entry " + entry,
                     "a Linux VM takes '\\' as part of a file name, not as a separator of "
                     "folders; use '/'");
        }
    }

    // What expand=on replaces with the program's folder and its own file name.
    static constexpr const char* kOwnNames[] = {"%EXEDIR%", "%EXEFILE%"};

    // The separator of class path entries on the system the program is for, not the one this tool
    // runs on: ';' for Windows, ':' for Linux. The messages and the check for backslashes are
    // chosen by it.
    char separator_;
    bool javaMain_;
    bool expand_;
    // The program's folder as text, used for the separator test in Take and quoted in its warning.
    std::string folder_;
    std::vector<std::string> elements_;
    // The index of the first element not yet taken. It goes back by one in a single place, for
    // --module=.
    std::size_t next_ = 0;
    std::vector<std::string> warnings_;
};

}  // namespace

// Goes through the file with the launcher's own line functions, so both agree on what is an
// option, and numbers the lines from 1 with blank lines and comments counted, as an editor shows
// them.
std::vector<std::string> CheckOptionsFile(const std::string& text) {
    // A file of exactly the limit is still read. Beyond it the single warning is enough, since no
    // line of the file would take effect.
    if (text.size() > JRE_OPTIONS_FILE_SIZE)
        return {"more than " + std::to_string(JRE_OPTIONS_FILE_SIZE) +
                " bytes: the launcher refuses the file and does not start"};
    std::vector<std::string> warnings;
    // Starts behind a whole byte order mark, 3 bytes, or at 0; otherwise the mark would be part of
    // the first line, which then would not begin with '-'.
    std::size_t line = JRE_OptionsFileMark(text.data(), text.size());
    for (int number = 1; line < text.size(); ++number) {
        // The last line may lack its line end: end is then the size of the text, line becomes one
        // more than that, and the loop stops. A line end at the very end of the file does not add
        // an empty line.
        const std::size_t end = std::min(text.find('\n', line), text.size());
        // Offsets from the start of the line, not of the file, hence line + first below. For a
        // tab, -Xmx1g, a blank and a CR they are 1 and 7. Starting from 0 makes the text cut out
        // below empty if a skipped line leaves them untouched.
        unsigned long first = 0, last = 0;
        const OptionsLine kind = JRE_OptionsLine(text.data() + line, end - line, &first, &last);
        const std::string option = text.substr(line + first, last - first);
        // Told apart from other refused lines because the advice differs: the cure is the file's
        // encoding, not the line's wording.
        const bool nul = option.find('\0') != std::string::npos;
        const std::string problem =
            kind == OptionsLine::Refused && nul
                ? "holds a NUL byte, as every line of a file saved as UTF-16 does: the launcher does not "
                  "start; save the file as UTF-8"
            : kind == OptionsLine::Refused ? "not a VM option, which begins with '-': the launcher does not start"
            : kind == OptionsLine::Option  ? OptionProblem(option)
                                           : "";
        if (!problem.empty())
            warnings.push_back("line " + std::to_string(number) + ": " + Shown(option) + ": " + problem);
        line = end + 1;
    }
    return warnings;
}

// Each call makes its own Checker, so no position or warning carries over from one command line to
// the next.
std::vector<std::string> CheckCommandLine(const std::string& text, char separator, bool javaMain, bool expand,
                                          const std::string& folder) {
    return Checker(text, separator, javaMain, expand, folder).Run();
}

// Looks at settings that are fine alone but not together. An empty value stands for a setting that
// is off or was not given, here and in the checks below.
std::vector<std::string> CheckSettings(const SettingValues& values) {
    std::vector<std::string> warnings;
    if (!values[SettingIndex("chdir")].empty() && !values[SettingIndex("pass-args")].empty())
        warnings.push_back("chdir=on with pass-args=on: a file named by the program's own arguments is then sought "
                           "in the program's folder, not where the program was started (MyApp notes.txt opens "
                           "notes.txt beside MyApp); turn chdir off and name files beside the program as "
                           "%EXEDIR%\\... with expand=on");
    if (!values[SettingIndex("instance-call")].empty() && values[SettingIndex("single-instance")].empty())
        warnings.push_back("instance-call without single-instance: every start runs on its own and no second start "
                           "hands its arguments over; stamp single-instance=NAME too");
    // Excludes the warning above it, which needs single-instance to be empty, so a set of values
    // gets one of the two at most.
    if (!values[SettingIndex("single-instance")].empty() && !values[SettingIndex("pass-args")].empty() &&
        values[SettingIndex("instance-call")].empty())
        warnings.push_back("single-instance with pass-args=on but no instance-call: nothing in the first instance "
                           "takes a later start's arguments, so a start with arguments (MyApp notes.txt) runs as "
                           "an instance of its own, and only one without arguments brings the first to the front; "
                           "stamp instance-call=CLASS.METHOD to hand them to the first");
    return warnings;
}

namespace {

// The runtime beside the program that the launcher tries first: its folder as
// named, its home and its VM library.
struct Beside {
    // Kept with the separators of the setting, because the messages quote it. Empty means that no
    // runtime was found, and the other members then hold nothing of use.
    std::string folder;
    std::filesystem::path home, library;
    // "server" or "client", a literal that outlives the struct; a null pointer when nothing was
    // found, so look at folder before using it in a message.
    const char* vm;
};

// The launcher's first places: the runtime setting's folder, else runtime and
// jre; in each the server VM, then the client VM. Empty `folder` when none has one.
Beside FindBeside(const std::filesystem::path& programFolder, const SettingValues& values) {
    namespace fs = std::filesystem;
    const std::string named = values[SettingIndex("runtime")];
    std::error_code error;
    // A runtime that is named is the sole candidate: when it has no VM library, runtime and jre
    // are not tried in its place.
    for (const std::string& folder : named.empty() ? std::vector<std::string>{"runtime", "jre"}
                                                   : std::vector<std::string>{named}) {
        // The setting may be written with backslashes, which a path on a Linux host takes as part
        // of a name. The change is made on a copy, so that folder keeps its spelling for the
        // messages.
        std::string relative = folder;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const fs::path home = programFolder / fs::u8path(relative);
        for (const char* vm : {"server", "client"}) {
            const fs::path library = home / "bin" / vm / "jvm.dll";
            // The overload with an error code does not throw; a folder that cannot be examined
            // counts as having no library, and the search goes on.
            if (fs::exists(library, error))
                return {folder, home, library, vm};
        }
        if (!named.empty())
            break;
    }
    return {};
}

// The Java version of the runtime in `home`, from its release file ("1.8.0_292"
// is 8), or 0 where it is not known.
int ReleaseVersion(const std::filesystem::path& home) {
    // A missing or unreadable file leaves content empty, the search below finds nothing, and the
    // result is 0 without a separate test.
    std::ifstream release(home / "release");
    std::stringstream text;
    text << release.rdbuf();
    const std::string content = text.str();
    const std::size_t at = content.find("JAVA_VERSION=\"");
    if (at == std::string::npos)
        return 0;
    // 14 is the length of JAVA_VERSION=" with its quote, so version points at the first digit. It
    // points into content, which has to live as long as it does. atoi stops at the first character
    // that is no digit: 17.0.2 gives 17, and 1.8.0_292, read from behind "1.", gives 8.
    const char* version = content.c_str() + at + 14;
    // Up to Java 8 the version begins with "1.".
    return std::strncmp(version, "1.", 2) == 0 ? std::atoi(version + 2) : std::atoi(version);
}

// How the launcher names each processor a PE header's machine field gives.
constexpr struct {
    std::uint64_t code;
    const char* name;
} kMachines[] = {
    {0x014C, "x86"},
    {0x8664, "x64"},
    {0xAA64, "ARM64"},
};

// The null pointer for a code that is not in the table doubles as the test for an unknown
// processor, so callers compare it before making a string of it.
const char* MachineName(std::uint64_t code) {
    for (const auto& machine : kMachines)
        if (machine.code == code)
            return machine.name;
    return nullptr;
}

}  // namespace

// Compares the processor in the VM library's header with the program's. Whatever cannot be
// determined, be it the runtime, the header or either processor, gives no warning instead of a
// guess.
std::vector<std::string> CheckRuntimeMachine(const std::filesystem::path& programFolder, const SettingValues& values,
                                             std::uint64_t program) {
    const Beside beside = FindBeside(programFolder, values);
    if (beside.folder.empty() || MachineName(program) == nullptr)
        return {};
    std::ifstream file(beside.library, std::ios::binary);
    std::vector<unsigned char> head(4096);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    PeHeaders headers;
    // gcount is the number of bytes really read, 0 if the file did not open, so a short library is
    // parsed by its true length and not by the buffer's 4096. The header's fields are used after
    // the parse has succeeded, which the order of the conditions ensures.
    if (!ReadPeHeaders(head.data(), static_cast<std::size_t>(file.gcount()), &headers) ||
        MachineName(headers.machine) == nullptr || headers.machine == program)
        return {};
    const std::string runtime = MachineName(headers.machine);
    return {"the runtime in the folder " + beside.folder + " beside the program is " + runtime + ", and the program " +
            MachineName(program) + ": it cannot load that runtime and passes over it; use the " + runtime +
            " launcher, or put a runtime for " + MachineName(program) + " there"};
}

// Speaks up when cache=on is stamped, a runtime lies beside the program, and that runtime seems
// unable to give a cache.
std::vector<std::string> CheckCacheRuntime(const std::filesystem::path& programFolder, const SettingValues& values) {
    namespace fs = std::filesystem;
    if (values[SettingIndex("cache")].empty())
        return {};
    const Beside beside = FindBeside(programFolder, values);
    std::error_code error;
    // The archive is looked for in the folder of the VM library that was found, such as
    // bin\server\classes.jsa; one beside the other VM does not count.
    if (beside.folder.empty() || fs::exists(beside.library.parent_path() / "classes.jsa", error))
        return {};
    // Java 25 and later make the AOT cache, which needs no base archive, with
    // bin\java.exe; before 17 there is no cache at all.
    const fs::path& home = beside.home;
    const int version = ReleaseVersion(home);
    // Either name will do, as the runtime may be looked at on a host of another system.
    const bool java = fs::exists(home / "bin" / "java.exe", error) || fs::exists(home / "bin" / "java", error);
    // Version 0, not known, meets neither half and so is still warned about. A runtime of 25 or
    // later without the java program is warned about too, and the message then drops its hint
    // about Java 25.
    if ((version >= 25 && java) || (version > 0 && version < 17))
        return {};
    return {"cache=on: the runtime in the folder " + beside.folder + " beside the program has no base class archive (" +
            beside.folder + "\\bin\\" + beside.vm + "\\classes.jsa), so it starts without a cache; make the runtime "
            "with jlink --generate-cds-archive to give it one" +
            (version >= 25 ? "" : " (a Java 25 or later needs none where it keeps bin\\java.exe)")};
}

int RuntimeBesideVersion(const std::filesystem::path& programFolder, const SettingValues& values,
                         std::string* folder) {
    const Beside beside = FindBeside(programFolder, values);
    *folder = beside.folder;
    // 0 can mean no runtime at all or one whose version is not known; *folder, empty in the first
    // case, tells them apart.
    return beside.folder.empty() ? 0 : ReleaseVersion(beside.home);
}

// Takes the version and folder that RuntimeBesideVersion gives. Version 0 switches off the checks
// that depend on Java, while the one for elevation is made regardless.
std::vector<std::string> CheckManifest(const std::vector<std::pair<std::string, std::string>>& choices, int version,
                                       const std::string& folder) {
    std::vector<std::string> warnings;
    // Made even when version is 0, but the messages that use it require a version above 0.
    const std::string java = "Java " + std::to_string(version) + " in the folder " + folder + " beside the program";
    for (const auto& choice : choices) {
        if (choice.first == "dpi" && choice.second == "permonitorv2" && version > 0 && version <= 8)
            warnings.push_back("dpi=permonitorv2 with " + java +
                               ": Java 8 and older do not scale their windows, so on a screen scaled to 150 % or "
                               "more a Swing window is sharp and tiny. Stamp dpi=unaware for windows that Windows "
                               "scales (the right size, a little blurry), or dpi=system as Java 8's java.exe has it "
                               "(sharp and tiny on the main screen, scaled and blurry on a screen of another scale)");
        if (choice.first == "utf8" && choice.second == "on" && version > 0 && version <= 8)
            warnings.push_back("utf8=on with " + java +
                               ", which is not known to take the UTF-8 code page as its file-name encoding "
                               "(docs/windows.md): stamp utf8=off, or ship Java 18 or later");
        if (choice.first == "elevation" && choice.second == "requireAdministrator")
            warnings.push_back("elevation=requireAdministrator: Windows shows the consent prompt (UAC) at every "
                               "start, and a user who is no administrator cannot start the program at all");
    }
    return warnings;
}

// Returns at the first elevation choice other than asInvoker, so there is one warning at most.
// Without an elevation choice there is none.
std::vector<std::string> CheckElevatedOptions(const std::vector<std::pair<std::string, std::string>>& choices,
                                              const SettingValues& values) {
    if (values[SettingIndex("options-file")].empty())
        return {};
    for (const auto& choice : choices)
        if (choice.first == "elevation" && choice.second != "asInvoker")
            return {"elevation=" + choice.second + " with options-file=on: the program, started with an "
                    "administrator's rights, also reads the user's own %APPDATA%\\NAME\\NAME.vmoptions, which "
                    "every program the user runs may write, and an option there can make the VM run a command with "
                    "those rights; stamp options-file=off (the options then go in the command line) or "
                    "elevation=asInvoker"};
    return {};
}

std::vector<std::string> CheckRestart(const SettingValues& values) {
    // Commas on both ends let one search find a whole code wherever it stands: "1,75" becomes
    // ",1,75," and holds ",1,", while "10,21" becomes ",10,21," and does not. An empty setting
    // gives ",," and finds nothing.
    const std::string codes = "," + values[SettingIndex("restart")] + ",";
    if (codes.find(",1,") == std::string::npos || !values[SettingIndex("status")].empty())
        return {};
    // Cuts the two added commas off again, so the message shows the setting as it was given.
    return {"restart=" + codes.substr(1, codes.size() - 2) + ": without status=java every run that ends without "
            "System.exit ends with status 1, so each such end starts the program again (up to 5 times a minute); "
            "stamp status=java, or let the application ask with another code"};
}

// Follows the setting as far as it can be known at stamping time and returns the first objection.
// The order matters: names in percent signs come first, then the form of the path, then its
// folder.
std::vector<std::string> CheckLogFile(const std::string& programFolder, const SettingValues& values) {
    const std::string log = values[SettingIndex("log")];
    if (log.empty())
        return {};
    const bool expand = !values[SettingIndex("expand")].empty();
    std::string upper = log;
    // For finding %exedir% in any case. It changes bytes one for one, so a position in upper is
    // the same in log.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const bool named = log.find('%') != std::string::npos;
    if (named && !expand)
        return {"log=" + log + ": the launcher replaces %NAME% in it only with expand=on, and keeps no log; stamp "
                "the setting expand=on"};
    // The launcher's own folder, as %EXEDIR% names it.
    const std::string exedir = "%EXEDIR%";
    const bool own = upper.compare(0, exedir.size(), exedir) == 0;
    // With the program in C:\Tools, %EXEDIR%\app.log becomes C:\Tools\app.log. Other names in
    // percent signs stay as they are, since their values belong to the user who starts the
    // program.
    const std::string path = own ? programFolder + log.substr(exedir.size()) : log;
    // Needs the separator behind the colon: C:\app.log is fully qualified, C:app.log depends on
    // the drive's current folder and is not.
    const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool unc = path.size() > 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    // A path with a name in percent signs is let through, as its full form is not known here.
    if (!named && !drive && !unc)
        return {"log=" + log + ": not a fully qualified path (such as C:\\Logs\\MyApp.log), so the launcher keeps "
                "no log; write %LOCALAPPDATA%\\MyApp\\MyApp.log with expand=on"};
    // Keeps the last separator, so that the whole folder name has to match: C:\Program
    // Files\My.log gives "c:\program files\", which fits, and C:\Program Files2\My.log does not. A
    // path without a separator gives an empty folder, npos + 1 being 0.
    std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) {
        return c == '/' ? '\\' : static_cast<char>(std::tolower(c));
    });
    // Folders only an administrator may write to.
    for (const char* system : {":\\program files\\", ":\\program files (x86)\\", ":\\windows\\"})
        if (folder.size() > 1 && folder.compare(1, std::strlen(system), system) == 0)
            return {"log=" + log + ": the folder " + path.substr(0, path.find_last_of("\\/")) +
                    " is not one a user can write, so the launcher keeps no log there; write "
                    "%LOCALAPPDATA%\\MyApp\\MyApp.log with expand=on"};
    // Comes after the system folders, so a program that already lies in one gets the message that
    // names it. Here the folder may well be writable now; the warning is about where the program
    // is installed later.
    if (own)
        return {"log=" + log + ": the program's own folder is not one a user can write once the program is "
                "installed under Program Files, and the launcher then keeps no log; write "
                "%LOCALAPPDATA%\\MyApp\\MyApp.log with expand=on"};
    return {};
}
