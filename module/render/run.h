// A filter run's lifecycle: the start, continue and finish selectors, and the
// pieces of them that are tested on their own.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"
#include "host_abi/script_params.h"
#include "render/tile_writers.h"

namespace plugin {

// Reads the seed, allocates and fills the three buffers, synthesises the field
// and requests the first tile; on failure the result says why and nothing is
// left held.
void StartRender(GlobalsHandle globals);
// Writes the delivered tile and every further one the host hands over at once,
// with progress, until the walk ends, the host stops it or a tile is refused.
void ContinueRender(GlobalsHandle globals, TileWriter writer);
// Releases the buffers and records the seed.
void FinishRender(GlobalsHandle globals);

// Seeds the runtime generator once with the run's seed and draws
// randomTableSize bytes into the locked random table's buffer, then fills its
// tail (below).
void FillRandomTable(GlobalsHandle globals, std::int64_t bufferBytes);

// The random table's buffer is longer than its drawn bytes when the filter
// area is narrower than 128 pixels, and the generator reads into that tail.
// Filling it from the drawn bytes, without any draw, makes a narrow area
// replay identically whatever the buffer held before:
// bytes[filled + i] = bytes[i] for every i below size − filled, in order, so
// a tail longer than the drawn part repeats it. With nothing drawn the whole
// buffer becomes 0.
void ExtendRandomTable(std::uint8_t* bytes, std::int32_t filled, std::int64_t size);

// The two parameter callbacks: the run's seed, recorded under FlRs.
// Records the seed; true when the host took it without error.
std::uint8_t WriteSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord);
// Takes a recorded seed (the last one wins) unless replayMode is 1; true when
// the error word is 0 at the end.
std::uint8_t ReadSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord);

}  // namespace plugin
