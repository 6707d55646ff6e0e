// console.cpp - the process entry of launcher-console.exe, the console-subsystem
// variant of the Windows program. Unlike WinMain it leaves consoleapp set, so
// every message goes to standard error instead of a message box.
#include "jre.h"

int main() {
    return LauncherMain(0, nullptr);
}
