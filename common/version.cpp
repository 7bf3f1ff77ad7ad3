// The version text, from the definition the build passes to this file alone.
#include "common/version.h"

#ifndef PELTO_VERSION
#error "PELTO_VERSION comes from the build (common/CMakeLists.txt)"
#endif

const char* pelto_version() { return PELTO_VERSION; }
