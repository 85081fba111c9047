// How the host reaches the module's system functions: natively through the
// platform stand-in, on Windows by patching the module's imports.
#pragma once

#include <cstdint>
#include <string>

namespace host {

void SetAltKeyDown(bool down);
std::int32_t AlertsSoFar();
// Windows: points the module's imports of GetAsyncKeyState and MessageBeep at
// the host's own; answers "" or a reason. Natively there is nothing to do.
[[nodiscard]] std::string HookModuleImports(void* library);

}  // namespace host
