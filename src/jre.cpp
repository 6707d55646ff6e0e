// jre.cpp - version strings, the launcher's allocator and its fatal-error
// helper: the parts of runtime discovery that know nothing of the platform.
#include "jre.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Nothing is stored until both checks below pass, so a -1 leaves the outputs untouched. The
// strings written on success are new blocks.
int JRE_ParseVersion(const char* version, char** major, char** minor, char** micro) {
    int p1 = 0, p2 = 0, p3 = 0;
    if (version == nullptr || *version == '\0')
        return -1;
    // %n stores a count only once everything before it matched, so an unmatched
    // part leaves its count at 0.
    std::sscanf(version, "%*[0-9]%n.%*[0-9]%n.%*[0-9a-zA-Z]%n", &p1, &p2, &p3);
    if (p1 == 0 || p2 == 0)
        return -1;
    const int length = static_cast<int>(std::strlen(version));
    // The last count must reach the end of the text: "1.8.0" gives 1, 3, 5 and passes, while
    // "1.8.0_292" stops at 5 of 9 characters and "1.8." at 3 of 4.
    if ((p3 != 0 ? p3 : p2) != length)
        return -1;
    *major = JRE_CopyString(version, p1);
    *minor = JRE_CopyString(version + p1 + 1, p2 - p1 - 1);
    // With two parts *micro keeps what the caller had there, so it should be set beforehand.
    if (p3 != 0)
        *micro = JRE_CopyString(version + p2 + 1, p3 - p2 - 1);
    return 0;
}

char* JRE_MakeVersion(const char* major, const char* minor, const char* micro) {
    if (major == nullptr || minor == nullptr)
        return nullptr;
    // The 2 is the dot and the NUL; a micro part adds its own dot, so 1, 8 and 0 take 6 bytes.
    std::size_t size = std::strlen(major) + std::strlen(minor) + 2;
    if (micro != nullptr)
        size += std::strlen(micro) + 1;
    char* version = static_cast<char*>(JRE_Malloc(size));
    if (micro != nullptr)
        std::snprintf(version, size, "%s.%s.%s", major, minor, micro);
    else
        std::snprintf(version, size, "%s.%s", major, minor);
    return version;
}

void* JRE_Malloc(std::size_t size) {
    void* block = size != 0 ? std::calloc(1, size) : nullptr;
    if (block == nullptr) {
        // calloc was not called for size 0, so errno is set here for perror to report.
        if (size == 0)
            errno = EINVAL;
        std::perror("calloc");
        std::exit(1);
    }
    return block;
}

char* JRE_CopyString(const char* text, std::size_t length) {
    // The zero fill supplies the closing NUL that memcpy does not copy.
    char* copy = static_cast<char*>(JRE_Malloc(length + 1));
    std::memcpy(copy, text, length);
    return copy;
}

char* JRE_FormatString(std::size_t size, const char* format, const char* value) {
    char* text = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(text, size, format, value, value, value, value);
    return text;
}

void JRE_AppendText(char* buffer, std::size_t size, const char* format, ...) {
    const void* end = std::memchr(buffer, '\0', size);
    if (end == nullptr)
        return;
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - buffer);
    va_list args;
    va_start(args, format);
    // The NUL was found inside the buffer, so at least one byte is left here.
    std::vsnprintf(buffer + length, size - length, format, args);
    va_end(args);
}

void JRE_FatalError(JNIEnv* env, const char* message) {
    // Described first, since FatalError does not return.
    if (env->ExceptionOccurred() != nullptr)
        env->ExceptionDescribe();
    env->FatalError(message);
    std::exit(1);  // a VM whose FatalError comes back still ends the launch
}
