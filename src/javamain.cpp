// javamain.cpp - what the java program does for a run beyond the Invocation API,
// each part behind a setting: the exit status java gives a finished run.
#include "jre.h"

// Set once main has ended, by how it ended.
static int runStatus = 1;

void EndOfMain(bool threw) {
    if (packager.javaStatus)
        runStatus = threw ? 1 : 0;
}

int RunStatus() {
    return runStatus;
}
