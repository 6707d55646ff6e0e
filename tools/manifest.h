// manifest.h - the choices jvmstub-stamp makes in a Windows program's
// application manifest (the RT_MANIFEST resource 1), which Windows reads before
// the program runs: its DPI awareness, its ANSI code page and the rights it asks
// for. Pure functions over the manifest's text and the program's resources;
// each returns an empty text, or why it cannot do what it is asked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "resources.h"

// Each choice and the values it takes, the first being what the launcher is
// built with:
//   dpi        permonitorv2 (dpiAware true/pm, dpiAwareness PerMonitorV2,
//              PerMonitor), system (dpiAware true) or unaware (dpiAware false)
//   utf8       off, or on (activeCodePage UTF-8)
//   elevation  asInvoker, highestAvailable or requireAdministrator
//              (requestedExecutionLevel's level)
struct ManifestChoice {
    const char* name;
    const char* values[3];
};
constexpr ManifestChoice kManifestChoices[] = {
    {"dpi", {"permonitorv2", "system", "unaware"}},
    {"utf8", {"off", "on", nullptr}},
    {"elevation", {"asInvoker", "highestAvailable", "requireAdministrator"}},
};

// The choices as the manifest text makes them, NAME and VALUE in the table's
// order; a value the tool does not write is shown as the manifest has it.
std::vector<std::pair<std::string, std::string>> ManifestChoices(const std::string& xml);

// Applies NAME=VALUE assignments to the manifest text. Only the elements of an
// assigned choice change: dpi's and utf8's lines inside windowsSettings (each
// element on a line of its own, as the launcher's manifest has them), the
// level of requestedExecutionLevel.
std::string SetManifestText(std::string* xml, const std::vector<std::string>& assignments);

// The text of the program's manifest, in *xml.
std::string ReadManifest(const std::vector<Resource>& resources, std::string* xml);
// SetManifestText on the program's manifest; where nothing changes, the
// resource stays as it was.
std::string SetManifest(std::vector<Resource>* resources, const std::vector<std::string>& assignments);
