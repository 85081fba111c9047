/*
 * Reads the two property lists in a loaded module's resources and resolves the entry point each
 * one names. FindFiltersFromResources locates the bytes through the Windows resource calls, and
 * ReadFilterProperties walks them with a bounds check before each read. The text is copied into
 * FilterInfo, so it does not depend on the resource memory. The first problem ends the work, and
 * filters filled before it stay filled; LoadModule clears them.
 */
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/pipl_entries.h"

namespace host {

namespace {

constexpr WORD kEnglishUnitedStates = 1033;
// In Filter order: the index here is also the index into module.filters.
constexpr int kPropertyListIds[2] = {16000, 17000};

// The first character goes into the highest byte: "kind" gives 0x6B696E64. The array of five is
// four characters and the NUL, so a code of another length does not compile.
constexpr std::uint32_t Code(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
         std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// Assembled byte by byte because the fields start 10 bytes into the list and need not be aligned
// for a 32-bit load.
std::uint32_t Read32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::string CodeText(std::uint32_t code) {
  return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Length byte, then the characters.
bool ReadPascal(const std::uint8_t* data, std::uint32_t length, std::string& out) {
  // The length byte counts itself out: a value of 5 needs 6 bytes of data. Bytes beyond the string
  // are ignored.
  if (length < 1 || std::uint32_t(data[0]) + 1 > length) return false;
  out.assign(reinterpret_cast<const char*>(data + 1), data[0]);
  return true;
}

// Characters up to a NUL inside the data.
bool ReadTerminated(const std::uint8_t* data, std::uint32_t length, std::string& out) {
  const void* nul = std::memchr(data, 0, length);
  if (nul == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(data), std::size_t(static_cast<const std::uint8_t*>(nul) - data));
  return true;
}

}  // namespace

Problem ReadFilterProperties(const std::uint8_t* bytes, std::size_t size, FilterInfo& info) {
  constexpr std::size_t kHeader = 10, kPropertyHeader = 16;
  if (size < kHeader) return "property list shorter than its header";
  const std::uint32_t count = Read32(bytes + 6);
  bool haveKind = false, haveName = false, haveCategory = false, haveEntry = false;
  std::size_t at = kHeader;
  // A count larger than the list holds ends in an error, as every pass consumes at least 16 bytes.
  // Unknown keys are skipped, and a repeated key overwrites the earlier value.
  for (std::uint32_t i = 0; i < count; ++i) {
    // at never exceeds size, so this subtraction cannot wrap; comparing what remains also avoids
    // an overflowing sum with length below.
    if (size - at < kPropertyHeader) return "property " + std::to_string(i) + " runs past the end";
    const std::uint32_t key = Read32(bytes + at + 4);
    const std::uint32_t length = Read32(bytes + at + 12);
    at += kPropertyHeader;
    if (size - at < length) return "data of property " + CodeText(key) + " runs past the end";
    const std::uint8_t* data = bytes + at;
    if (key == Code("kind")) {
      if (length < 4 || Read32(data) != Code("7XNT")) return "the module's kind is not 7XNT";
      haveKind = true;
    } else if (key == Code("name")) {
      if (!ReadPascal(data, length, info.name)) return "malformed name property";
      haveName = true;
    } else if (key == Code("catg")) {
      if (!ReadPascal(data, length, info.category)) return "malformed catg property";
      haveCategory = true;
    } else if (key == Code("8664")) {
      if (!ReadTerminated(data, length, info.entryName)) return "malformed 8664 property";
      haveEntry = true;
    }
    // The next property starts at the next multiple of 4 after the data.
    const std::size_t padded = (std::size_t(length) + 3) / 4 * 4;
    // A length of 5 advances by 8. The last property may lack its padding, so the step is capped
    // at size, which keeps at within bounds.
    at = size - at < padded ? size : at + padded;
  }
  if (!haveKind) return "no kind property";
  if (!haveName) return "no name property";
  if (!haveCategory) return "no catg property";
  if (!haveEntry) return "no 8664 property";
  return {};
}

Problem FindFiltersFromResources(void* library, Module& module) {
  const HMODULE handle = static_cast<HMODULE>(library);
  for (int f = 0; f < 2; ++f) {
    const std::string which = "PIPL " + std::to_string(kPropertyListIds[f]);
    HRSRC found = FindResourceExW(handle, L"PIPL", MAKEINTRESOURCEW(kPropertyListIds[f]), kEnglishUnitedStates);
    if (found == nullptr) return "the module has no " + which + " in language 1033";
    HGLOBAL loaded = LoadResource(handle, found);
    // LockResource only yields a pointer into the loaded module, so there is nothing to unlock or
    // free.
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return "cannot load " + which;
    FilterInfo& info = module.filters[f];
    info = FilterInfo{};
    const Problem problem =
        ReadFilterProperties(static_cast<const std::uint8_t*>(bytes), SizeofResource(handle, found), info);
    if (problem) return which + ": " + problem.reason;
    // The export is looked up under the name just read, so this must follow ReadFilterProperties.
    info.entry = reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(handle, info.entryName.c_str())));
    if (info.entry == nullptr) return which + " names " + info.entryName + ", which the module does not export";
  }
  return {};
}

}  // namespace host
