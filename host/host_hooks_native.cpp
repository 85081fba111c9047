#include "host/host_hooks.h"
#include "standins/platform/platform_standin.h"

namespace host {

void SetAltKeyDown(bool down) { PlatformStandInSetAltDown(down); }
std::int32_t AlertsSoFar() { return PlatformStandInAlertCount(); }
Problem HookModuleImports(void*) { return {}; }

}  // namespace host
