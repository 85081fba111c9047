/*
 * Turns a module file into a filled Module and works out where such a file should lie. LoadModule
 * opens the library, finds both entry points, hooks the imports, and stores the library handle
 * last, so a Module has a handle exactly when everything succeeded. Any failure closes the library
 * and leaves an empty Module. The entry pointers lead into the library's code and must not be
 * called after UnloadModule. The search functions only build and test paths; they load nothing.
 */
#include <cstring>

#include "host/host.h"
#include "host/host_hooks.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/pipl_entries.h"
#else
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <fstream>

#include "standins/platform/platform_standin.h"
#endif

namespace host {

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  // UTF-8 never has fewer bytes than the UTF-16 has units, so this size plus the terminator
  // suffices. The length -1 makes the count include the NUL, which is dropped again; failed
  // conversion gives an empty string.
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()));
  wide.resize(n > 0 ? std::size_t(n - 1) : 0);
  return wide;
}

void* OpenLibrary(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryW(Wide(path).c_str());
  if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return library;
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
// The system loader maps a file's segments without checking that the file
// holds them: a truncated module would fault on first touch instead of
// failing to load. Anything else that is wrong the loader reports itself.
host::Problem CheckSegmentsPresent(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened, or is no 64-bit ELF file, passes here so that dlopen gives the
  // reason.
  if (!file) return {};
  const auto size = std::uint64_t(file.tellg());
  Elf64_Ehdr header{};
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return {};
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    file.seekg(std::streamoff(header.e_phoff + std::uint64_t(i) * sizeof segment));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment))
      return "the file is truncated: it ends within its program headers";
    // Only bytes stored in the file count: p_memsz may exceed p_filesz for zero-filled data. A
    // segment at offset 8192 with 4096 stored bytes needs 12288, so a file of 10000 bytes is
    // refused.
    if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > size) {
      return "the file is truncated: it holds " + std::to_string(size) + " bytes, its segments need " +
             std::to_string(segment.p_offset + segment.p_filesz);
    }
  }
  return {};
}

void* OpenLibrary(const std::string& path, std::string& error) {
  error = CheckSegmentsPresent(path).reason;
  if (!error.empty()) return nullptr;
  // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call into the
  // module; RTLD_LOCAL keeps its exports from resolving symbols in libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The caller names the file: only the loader's reason, without its path.
    error = dlerror();
    const std::string named = path + ": ";
    if (error.compare(0, named.size(), named) == 0) error.erase(0, named.size());
  }
  return library;
}
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

#ifndef _WIN32
// Natively a module has no property lists: the two filters are found by their
// export names.
constexpr const char* kEntryNames[2] = {"PLAIN_ORVEL_ENTRY", "DIFFERENCE_ORVEL_ENTRY"};
// Same order as kEntryNames and the Filter enum, since one index serves all three.
constexpr const char* kFilterNames[2] = {"Orvel", "Difference Orvel"};

Problem FindFiltersByName(void* library, Module& module) {
  for (int f = 0; f < 2; ++f) {
    FilterInfo& info = module.filters[f];
    info.name = kFilterNames[f];
    info.category = "Render";
    info.entryName = kEntryNames[f];
    info.entry = reinterpret_cast<EntryProc>(FindSymbol(library, kEntryNames[f]));
    if (info.entry == nullptr) return std::string("the module does not export ") + kEntryNames[f];
  }
  return {};
}
#endif

}  // namespace

Problem LoadModule(const std::string& path, Module& module) {
  // The old handle is overwritten without being closed, so a module still loaded must go through
  // UnloadModule first.
  module = Module{};
  std::string error;
  void* library = OpenLibrary(path, error);
  if (library == nullptr) return error;
#ifdef _WIN32
  Problem problem = FindFiltersFromResources(library, module);
#else
  Problem problem = FindFiltersByName(library, module);
#endif
  if (!problem) problem = HookModuleImports(library);
  if (problem) {
    CloseLibrary(library);
    // The filters may already hold entry points into the library just closed; clearing them leaves
    // nothing dangling.
    module = Module{};
    return problem;
  }
  module.library = library;
  return {};
}

void UnloadModule(Module& module) {
  // Resetting the module makes a second call, or one after a failed load, do nothing.
  if (module.library != nullptr) CloseLibrary(module.library);
  module = Module{};
}

std::vector<std::string> ModuleSearchPaths([[maybe_unused]] std::int32_t depth) {
#ifdef _WIN32
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring dir(exe, n);
  // Keeps the trailing separator. Without any separator, npos + 1 is 0 and the directory is empty.
  dir.resize(dir.find_last_of(L"\\/") + 1);
  // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for two units.
  std::string path(dir.size() * 3 + 1, '\0');
  const int m =
      WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), int(dir.size()), path.data(), int(path.size()), nullptr, nullptr);
  path.resize(std::size_t(m > 0 ? m : 0));
  return {path + "ORVEL.7XN"};
#else
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink writes no terminator, so its count sets the length. On failure the string is empty
  // and the paths below become relative to the working directory.
  exe.resize(n > 0 ? std::size_t(n) : 0);
  // PREFIX/bin/program -> PREFIX, one folder up per level of depth
  std::string prefix = exe.substr(0, exe.find_last_of('/') + 1);
  // Each pass drops the slash, then the last folder: /opt/x/bin/ becomes /opt/x/. The root stays
  // "/" however large depth is.
  for (std::int32_t level = 0; level < depth; ++level) {
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix.resize(prefix.find_last_of('/') + 1);
  }
  return {prefix + "lib/orvel/ORVEL.so", prefix + "lib/ORVEL.so"};
#endif
}

std::string DefaultModulePath(std::int32_t depth) {
  for (const std::string& path : ModuleSearchPaths(depth)) {
#ifdef _WIN32
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return path;
#else
    if (access(path.c_str(), F_OK) == 0) return path;
#endif
  }
  return "";
}

}  // namespace host
