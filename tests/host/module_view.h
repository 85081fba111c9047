// A test's own view of the module's globals block, to check what the entry
// points leave in it.
#pragma once

#include <cstdint>
#include <cstring>

struct GlobalsView {
  std::int16_t result;
  const void* hostRecord;
  std::uint64_t randomTableBuffer;
  std::uint64_t colorTableBuffer;
  std::uint64_t noiseFieldBuffer;
  std::uint32_t seed;
};

inline GlobalsView ReadGlobals(const void* block) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  GlobalsView view;
  std::memcpy(&view.result, bytes + 0, 2);
  std::memcpy(&view.hostRecord, bytes + 8, 8);
  std::memcpy(&view.randomTableBuffer, bytes + 16, 8);
  std::memcpy(&view.colorTableBuffer, bytes + 24, 8);
  std::memcpy(&view.noiseFieldBuffer, bytes + 32, 8);
  std::memcpy(&view.seed, bytes + 60, 4);
  return view;
}

inline std::int32_t ReadInt32(const std::uint8_t* bytes, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}
