// pathlists.h - the options whose value is a list of paths, split at the
// system's separator: the launcher hands on an expanded name in one only where
// that name holds no separator, and jvmstub-stamp's check warns where a
// program's folder would. Shared by both, so that both mean the same options.
#pragma once

// The options whose list is the next element. The jar of -jar is the class
// path's one entry, and splits the same way.
constexpr const char* JRE_SPACED_PATH_LISTS[] = {
    "-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path", "-jar",
};

// The options joined to their list.
constexpr const char* JRE_JOINED_PATH_LISTS[] = {
    "-Djava.class.path=", "--class-path=", "--module-path=", "--upgrade-module-path=",
    "-Xbootclasspath/a:", "-Djava.library.path=",
};

// How many characters `text` and `other` share from their start.
constexpr unsigned long JRE_Shared(const char* text, const char* other) {
    unsigned long i = 0;
    while (text[i] != '\0' && text[i] == other[i])
        i++;
    return i;
}

// Whether `element` of a command line is a path list, or holds one after its
// option, where `previous` is the element before it (null for the first).
constexpr bool JRE_IsPathList(const char* previous, const char* element) {
    for (const char* option : JRE_SPACED_PATH_LISTS) {
        const unsigned long shared = previous != nullptr ? JRE_Shared(previous, option) : 0;
        if (previous != nullptr && previous[shared] == '\0' && option[shared] == '\0')
            return true;
    }
    for (const char* option : JRE_JOINED_PATH_LISTS)
        if (option[JRE_Shared(option, element)] == '\0')
            return true;
    return false;
}
