// The host's tile delivery: each requested tile in place in the
// document or as a guarded copy with patterned row padding.
#include <cstring>

#include "host/host_state.h"

namespace host {

// Writes a copied tile back to the document and frees it. A null block means no copy is out (an
// in-place or empty delivery, say), so a repeated call does nothing.
void RetireTile(Host* host) {
  CopiedTile& tile = host->tile;
  if (tile.block.data == nullptr) return;
  for (std::int32_t y = 0; y < tile.rows; ++y) {
    const std::uint8_t* row = tile.block.data + std::size_t(y) * std::size_t(tile.stride);
    // The break limits the report to one error a row; the row's own samples are copied back either
    // way, without the padding.
    for (std::int32_t x = tile.rowBytes; x < tile.stride; ++x)
      if (row[x] != kTilePadding) {
        Error(host, "tile row padding was overwritten");
        break;
      }
    std::memcpy(tile.target + std::size_t(y) * std::size_t(tile.targetStride), row, std::size_t(tile.rowBytes));
  }
  if (!GuardedIntact(tile.block)) Error(host, "guard bytes of a tile were overwritten");
  GuardedRelease(tile.block);
  tile = CopiedTile{};
}

// The previous tile is retired first, so that its samples are in the document before this one is
// read, even where the two overlap.
void DeliverTile(Host* host) {
  RetireTile(host);
  HostRecordLayout& record = host->record;
  TileRequest request;
  request.inputArea = {record.inputArea.top, record.inputArea.left, record.inputArea.bottom, record.inputArea.right};
  request.inputPlaneFirst = record.inputPlaneFirst;
  request.inputPlaneLast = record.inputPlaneLast;
  request.outputArea = {record.outputArea.top, record.outputArea.left, record.outputArea.bottom,
                        record.outputArea.right};
  request.outputPlaneFirst = record.outputPlaneFirst;
  request.outputPlaneLast = record.outputPlaneLast;
  // Logged before the checks, so empty and rejected requests appear too.
  host->log.delivered.push_back(request);

  const Document& doc = host->document;
  const Rect& area = request.outputArea;
  const std::int32_t rows = area.bottom - area.top;
  const std::int32_t columns = area.right - area.left;
  // Empty requests, rejected ones and those without memory for a copy leave with these: the empty
  // tile and a stride of 0.
  record.outputPixels = host->emptyTile.data;
  record.outputRowStride = 0;
  if (rows <= 0 || columns <= 0) return;
  const std::int32_t plane = request.outputPlaneFirst;
  if (plane < 0 || plane >= doc.planes || area.top < 0 || area.left < 0 || area.bottom > doc.height ||
      area.right > doc.width) {
    Error(host, "tile request outside the document");
    return;
  }
  const std::int32_t bytes = BytesPerSample(doc.bitsPerSample);
  std::uint8_t* origin = host->document.Row(plane, area.top) + std::size_t(area.left) * std::size_t(bytes);
  if (host->settings.delivery == TileDelivery::inPlace) {
    record.outputPixels = origin;
    record.outputRowStride = doc.rowStride;
    return;
  }
  CopiedTile& tile = host->tile;
  tile.rowBytes = columns * bytes;
  // Ten bytes a row give 13 / 4 * 4 + 12 = 24, so 14 of padding; 8 give 20, so 12. The padding is
  // 12 to 15 bytes.
  tile.stride = (tile.rowBytes + 3) / 4 * 4 + 12;  // a whole number of samples, with padding
  tile.rows = rows;
  tile.target = origin;
  tile.targetStride = doc.rowStride;
  if (!GuardedAllocate(std::size_t(tile.stride) * std::size_t(rows), tile.block)) {
    Error(host, "no memory for a tile copy");
    // Drops the rows and target filled in above, as no block stands behind them.
    tile = CopiedTile{};
    return;
  }
  for (std::int32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = tile.block.data + std::size_t(y) * std::size_t(tile.stride);
    std::memcpy(row, origin + std::size_t(y) * std::size_t(doc.rowStride), std::size_t(tile.rowBytes));
    // RetireTile compares the padding with this same value.
    std::memset(row + tile.rowBytes, kTilePadding, std::size_t(tile.stride - tile.rowBytes));
  }
  record.outputPixels = tile.block.data;
  record.outputRowStride = tile.stride;
}

}  // namespace host
