// helped.cpp - the part of the test VM variant testvm_helped that uses
// testvm_helper.dll, so that the variant imports it: loading the variant fails
// unless the loader finds that DLL. Windows only.
#include <windows.h>

extern "C" __declspec(dllimport) int testvm_helper();

namespace {

// Called as the variant is loaded, before any of its entry points.
[[maybe_unused]] const int helped = testvm_helper();

}  // namespace
