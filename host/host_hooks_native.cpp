#include "host/host_hooks.h"
#include "standins/platform/platform_standin.h"

namespace host {

void SetAltKeyDown(bool down) { PlatformStandInSetAltDown(down); }
std::int32_t AlertsSoFar() { return PlatformStandInAlertCount(); }
std::string HookModuleImports(void*) { return ""; }

}  // namespace host
