// How the host reaches the module's system functions: natively through the
// platform stand-in, on Windows by patching the module's imports.
#pragma once

#include <cstdint>
#include "host/problem.h"

namespace host {

void SetAltKeyDown(bool down);
std::int32_t AlertsSoFar();
// Windows: points the module's imports of GetAsyncKeyState and MessageBeep at
// the host's own. Natively there is nothing to do.
Problem HookModuleImports(void* library);

}  // namespace host
