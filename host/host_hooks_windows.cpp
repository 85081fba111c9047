// On Windows the module calls the real GetAsyncKeyState and MessageBeep. The
// host points the module's import slots for them at its own functions, so that
// tests can hold the Alt key and count alert sounds without a desktop.
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/host_hooks.h"

namespace host {

namespace {

// Per thread, so that runs on several threads at once keep theirs apart.
thread_local bool altDown = false;
thread_local std::int32_t alerts = 0;

// Answers carry garbage above their declared width, as the convention allows.
std::uint64_t HostGetAsyncKeyState(int virtualKey) {
  const std::uint16_t state = (virtualKey == VK_MENU && altDown) ? 0x8001 : 0;
  return 0x6B6B6B6B6B6B0000ull | state;
}

std::uint64_t HostMessageBeep(unsigned) {
  ++alerts;
  return 0x6B6B6B6B00000001ull;
}

struct Hook {
  const char* name;
  void* replacement;
};

const Hook kHooks[] = {
    {"GetAsyncKeyState", reinterpret_cast<void*>(HostGetAsyncKeyState)},
    {"MessageBeep", reinterpret_cast<void*>(HostMessageBeep)},
};

}  // namespace

void SetAltKeyDown(bool down) { altDown = down; }
std::int32_t AlertsSoFar() { return alerts; }

Problem HookModuleImports(void* library) {
  auto* base = static_cast<std::uint8_t*>(library);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return {};
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0; ++desc) {
    if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), "user32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Hook& hook : kHooks) {
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) continue;
        DWORD old;
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
          return "cannot hook the module's imports";
        slots->u1.Function = reinterpret_cast<ULONGLONG>(hook.replacement);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      }
    }
  }
  return {};
}

}  // namespace host
