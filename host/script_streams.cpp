// The host's script streams: the recorded parameters offered at start
// and those the module records at finish.
#include "host/host_state.h"

namespace host {

// With no recorded parameters it answers 0, leaves *stream as it was and does not count the call.
// Otherwise the caller holds a new ReadStream, which CloseRead deletes.
std::uint8_t OpenRead(void* context, void*, void** stream) {
  Host* host = static_cast<Host*>(context);
  if (!host->settings.recorded.present) return 0;
  ++host->log.readCallbacks;
  *stream = new ReadStream{};
  return 1;
}

void CloseRead(void*, void* stream) { delete static_cast<ReadStream*>(stream); }

void OpenWrite(void* context, void*, void** stream) {
  Host* host = static_cast<Host*>(context);
  ++host->log.writeCallbacks;
  // Each open starts an empty record, dropping what an earlier one collected; present is set even
  // when no key follows.
  host->log.written = RecordedParams{};
  host->log.written.present = true;
  *stream = host;
}

// The write stream is the Host itself, so there is nothing to free.
void CloseWrite(void*, void*) {}

std::uint64_t NextKey(void* stream, std::uint32_t* key, void*, void*) {
  auto* read = static_cast<ReadStream*>(stream);
  const auto& items = current->settings.recorded.items;
  if (read->next >= items.size()) return Garbage(kGarbageAboveBool) | 0;
  // current keeps the index of the key handed out, for ReadInteger, while next is already one
  // ahead.
  read->current = read->next++;
  *key = items[read->current].first;
  return Garbage(kGarbageAboveBool) | 1;
}

std::uint64_t ReadInteger(void* stream, std::int32_t* value) {
  auto* read = static_cast<ReadStream*>(stream);
  const Settings& settings = current->settings;
  if (read->next == 0) {
    Error(current, "readInteger before any key");
    // Through uint16_t, -1 becomes 0xFFFF; widened as a signed value it would set every bit above
    // as well.
    return Garbage(kGarbageAboveInt16) | std::uint16_t(-1);
  }
  // Counted before the question, so the first read is number 1 and failed reads count too.
  if (const std::int16_t failure = InjectedFailure(current, Service::readInteger, ++current->integersRead))
    return Garbage(kGarbageAboveInt16) | std::uint16_t(failure);
  *value = settings.recorded.items[read->current].second;
  return Garbage(kGarbageAboveInt16) | 0;
}

std::uint64_t WriteInteger(void* stream, std::uint32_t key, std::int32_t value) {
  Host* host = static_cast<Host*>(stream);
  if (const std::int16_t failure = InjectedFailure(host, Service::writeInteger, ++host->integersWritten))
    return Garbage(kGarbageAboveInt16) | std::uint16_t(failure);
  host->log.written.items.emplace_back(key, value);
  return Garbage(kGarbageAboveInt16) | 0;
}

}  // namespace host
