// hostpath.h - how the POSIX stand-in shows host paths as Windows paths: the
// host's root is drive Z:, as under Wine, so /opt/app is Z:\opt\app and every
// host path the launcher sees is fully qualified.
#pragma once

#include <algorithm>
#include <string>

// A path the launcher passes in, as the host names it: a leading "Z:" (either
// case) is the host's root, and every '\' is '/'. Other paths keep their shape.
inline std::string HostPath(const char* path) {
    std::string host(path);
    if (host.size() >= 3 && (host[0] | 0x20) == 'z' && host[1] == ':' && (host[2] == '\\' || host[2] == '/'))
        host.erase(0, 2);
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}

// A host path as the launcher sees it, quoted or not: an absolute one on drive
// Z:, with '\' for '/'; a relative one only with '\'.
inline std::string WindowsPath(std::string path) {
    const std::size_t start = !path.empty() && path[0] == '"' ? 1 : 0;
    const bool absolute = path.size() > start && path[start] == '/';
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (absolute)
        path.insert(start, "Z:");
    return path;
}

// Each path on drive Z: in an option, from "Z:\" (at the start or after '='
// or ':') to the next ':' or the end, as the host names it: ':' separates the
// host's path lists, and ';' is a character of a name.
inline std::string HostPaths(const char* option) {
    std::string text(option);
    for (std::size_t at = 0; at + 3 <= text.size(); at++) {
        const bool starts = at == 0 || text[at - 1] == '=' || text[at - 1] == ':';
        if (!starts || (text[at] | 0x20) != 'z' || text[at + 1] != ':' || text[at + 2] != '\\')
            continue;
        const std::size_t end = std::min(text.find(':', at + 2), text.size());
        const std::string host = HostPath(text.substr(at, end - at).c_str());
        text.replace(at, end - at, host);
        at += host.size() - 1;
    }
    return text;
}
