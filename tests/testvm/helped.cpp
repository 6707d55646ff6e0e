// helped.cpp - the part of the test VM variant testvm_helped that uses
// testvm_helper.dll, so that the variant imports it: loading the variant fails
// unless the loader finds that DLL. As it is loaded the variant has the helper
// log where the variant itself was loaded from. Windows only.
#include <windows.h>

extern "C" __declspec(dllimport) int testvm_helper(HMODULE library);
// The linker's name for the start of this module's own image: its handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Called as the variant is loaded, before any of its entry points.
[[maybe_unused]] const int helped = testvm_helper(reinterpret_cast<HMODULE>(&__ImageBase));

}  // namespace
