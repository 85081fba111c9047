#include "host/host_hooks.h"
#include "standins/platform/platform_standin.h"

namespace standin {

void SetAltKeyDown(bool down) { PlatformStandInSetAltDown(down); }
std::int32_t AlertsSoFar() { return PlatformStandInAlertCount(); }
std::string HookModuleImports(void*) { return ""; }

}  // namespace standin
