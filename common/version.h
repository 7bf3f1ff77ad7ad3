// The version of the suite as its screens, log and Via lines show it
// ("V3.01P"). The build derives it from the project version in
// CMakeLists.txt, the one place it is written.
#pragma once

const char* pelto_version();
