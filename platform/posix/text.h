// text.h - how the POSIX stand-in turns host text (UTF-8 bytes) into the UTF-16
// of the wide calls and back, for the host build only.
#pragma once

#include <cstddef>
#include <string>

// Host bytes as UTF-16. Each byte that is not part of a well-formed UTF-8
// sequence becomes U+FFFD, or, for `names`, the lone surrogate U+DC80 + byte,
// which Narrow turns back into that byte: a host name is bytes, and comes back
// whole.
std::u16string Widen(const char* text, std::size_t length, bool names);

// UTF-16 as host bytes. A lone surrogate U+DC80 to U+DCFF is the byte it stands
// for when `names`; any other lone surrogate becomes U+FFFD.
std::string Narrow(const char16_t* text, std::size_t length, bool names);
