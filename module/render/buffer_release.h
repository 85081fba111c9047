// Frees one of the run's host buffers if it is held, and forgets its id.
#pragma once

#include "../host/filter_globals.h"

void ReleaseBuffer(GlobalsHandle globals, BufferId FilterGlobals::*idField);
