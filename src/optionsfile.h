// optionsfile.h - the options file of options-file=on: MyApp.vmoptions beside
// MyApp.exe, one VM option a line. Shared by the launcher, which reads it, and
// jvmstub-stamp, whose check reads it too, so that both take the same lines.
#pragma once

// A file of more bytes than this is refused whole.
constexpr unsigned long JRE_OPTIONS_FILE_SIZE = 65536;

enum class OptionsLine { Skipped, Option, Refused };

// What the line of `length` bytes at `text` holds, its line end left out: blanks,
// tabs and a CR around it do not count; an empty line and one that begins with
// '#' are skipped; a VM option begins with '-' and holds no NUL; anything else is
// refused. For an option or a refused line, *first and *last bound it.
constexpr OptionsLine JRE_OptionsLine(const char* text, unsigned long length, unsigned long* first,
                                      unsigned long* last) {
    unsigned long start = 0, end = length;
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        start++;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        end--;
    if (start == end || text[start] == '#')
        return OptionsLine::Skipped;
    *first = start;
    *last = end;
    for (unsigned long i = start; i < end; i++)
        if (text[i] == '\0')
            return OptionsLine::Refused;
    return text[start] == '-' ? OptionsLine::Option : OptionsLine::Refused;
}

// The length of the UTF-8 byte order mark that may begin the file (an editor's
// choice, not the packager's), 0 where there is none.
constexpr unsigned long JRE_OptionsFileMark(const char* text, unsigned long length) {
    return length >= 3 && text[0] == '\xef' && text[1] == '\xbb' && text[2] == '\xbf' ? 3 : 0;
}
