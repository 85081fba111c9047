// The about box's and the version block's own texts. Plain macros, so that the
// resource script and the layout text share them; ASCII only, and no single
// quote, which would end a quoted value of the layout text.
#pragma once

#include "orvel_version.h"

#define ORVEL_MAKER "The Orvel developers"
#define ORVEL_LEGAL_NOTICE "Copyright (C) 2026 The Orvel developers"
#define ORVEL_TITLE "Orvel and Difference Orvel"
#define ORVEL_VERSION_LINE "Version " ORVEL_VERSION_TEXT
#define ORVEL_CREDIT_AUTHOR "Filters written by the Orvel developers"
#define ORVEL_CREDIT_ORIGIN "after the classic plasma fractal idea"
#define ORVEL_FILE_DESCRIPTION "Orvel render filters, a filter module for Kestrum"
#define ORVEL_FILE_VERSION ORVEL_VERSION_TEXT " (64-bit Windows build)"
#define ORVEL_INTERNAL_NAME "Orvel"
#define ORVEL_FILE_NAME "ORVEL.7XN"
#define ORVEL_PRODUCT_NAME "Kestrum"
