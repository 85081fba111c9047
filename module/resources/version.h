// The module's version number: the one place it is kept. Plain macros, so that
// both the C++ sources and the resource script can use them.
#pragma once

#define ORVEL_VERSION_MAJOR 1
#define ORVEL_VERSION_MINOR 0
#define ORVEL_VERSION_PATCH 0

#define ORVEL_STRINGIFY_TOKENS(x) #x
#define ORVEL_STRINGIFY(x) ORVEL_STRINGIFY_TOKENS(x)

// "1.0.0"
#define ORVEL_VERSION_TEXT ORVEL_STRINGIFY(ORVEL_VERSION_MAJOR.ORVEL_VERSION_MINOR.ORVEL_VERSION_PATCH)
