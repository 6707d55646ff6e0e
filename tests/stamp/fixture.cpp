// fixture.cpp - a stand-in launcher for the stamp tests: it keeps its command line
// and its settings in sections of the launcher's names and sizes, and prints
// both when run (the command line, a line "--", the settings), so a test can see
// what the program itself reads after a stamp.
#include <cstdio>

#include "slots.h"

__attribute__((section(JRE_COMMAND_SECTION), used)) char commandLine[JRE_COMMAND_SIZE] =
    " -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false -cp Zentrel.jar com.zentrel.gui.ZentrelGUI ";
__attribute__((section(JRE_SETTINGS_SECTION), used)) char settingsSlot[JRE_SETTINGS_SIZE] = {};

int main() {
    std::printf("%s\n--\n%s", commandLine, settingsSlot);
    return 0;
}
