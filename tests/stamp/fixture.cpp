// fixture.cpp - a stand-in launcher for the stamp tests: it keeps its command line
// in a 2048-byte ".jvmcmd" section, as the launcher does, and prints it when run,
// so a test can see what the program itself reads after a stamp.
#include <cstdio>

__attribute__((section(".jvmcmd"), used)) char commandLine[2048] =
    " -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false -cp Zentrel.jar com.zentrel.gui.ZentrelGUI ";

int main() {
    std::fputs(commandLine, stdout);
    return 0;
}
