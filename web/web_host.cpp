// The page's host, compiled into the same WebAssembly as the module: it plays
// the editor's part for one picture at a time, as the host library does for
// the orvel command (a planar 8-bit document, tiles delivered in place, the
// seed offered as a recorded parameter), gives it the command's looks
// (look/: cloud size, colour ramps) and hands the page the picture as RGBA
// rows for its canvas.
//
// WebAssembly checks the exact type of every call through a pointer, so each
// callback here has the very type the module declares (host_layout.h states
// them so for this target).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/guarded_memory.h"
#include "host/host_interface.h"
#include "host/host_layout.h"
#include "look/look.h"
#include "standins/kstlink/kstlink.h"
#include "standins/platform/windows_generator.h"

extern "C" {
// The module's entry points, linked in.
void PLAIN_ORVEL_ENTRY(std::int16_t selector, void* record, void** globalsSlot, std::int16_t* result);
void DIFFERENCE_ORVEL_ENTRY(std::int16_t selector, void* record, void** globalsSlot, std::int16_t* result);
}

// What the host library gives the canvases of files/picture.cpp: the page has
// one thread, so their pages are made at first touch.
void host::PrefaultPages(void*, std::size_t) {}

namespace {

constexpr std::int32_t kMaxBuffers = 8;                            // a run holds three at most
constexpr std::uint64_t kMaxMemoryBytes = std::uint64_t(2) << 30;  // the build's memory limit

struct Buffer {
  void* data;
  std::uint64_t id;  // 0: slot free
};

// Planar 8-bit samples: planes × height × width.
struct Canvas {
  std::int32_t width = 0, height = 0, planes = 0;
  std::uint8_t* samples = nullptr;
};

// One picture: the document and its RGBA form for the page, and the canvas
// the module draws on (the document, or a look's pattern). A single page
// draws one picture at a time, so one state serves.
struct Page {
  std::int32_t width = 0, height = 0, planes = 0;
  std::uint8_t* document = nullptr;  // planes × height × width samples
  std::uint8_t* rgba = nullptr;      // height × width × 4 bytes
  Canvas drawn;
  bool altDown = false;
  std::uint32_t seed = 0;
  std::uint32_t randomState = 1;
  std::int32_t alerts = 0;

  alignas(16) host::HostRecordLayout record;
  host::ScriptParamsLayout params;
  host::ReadServicesLayout readServices;
  host::WriteServicesLayout writeServices;
  KstBufferServices bufferServices;
  KstHandleServices handleServices;
  void** globalsSlot = nullptr;
  void* globalsCell = nullptr;  // what the module's handle points at
  Buffer buffers[kMaxBuffers];
  std::uint64_t nextId = 1;
  std::int32_t readItems = 0;  // how many the read stream handed out
};

Page page;

// --- what the support library asks of its host --------------------------

void** NewHandle(void*, std::int32_t size) {
  if (page.globalsCell != nullptr) return nullptr;
  page.globalsCell = std::calloc(1, std::size_t(size));
  return page.globalsCell != nullptr ? &page.globalsCell : nullptr;
}

std::uint32_t TickCount(void*) { return page.seed; }

std::int16_t AllocateBuffer(void*, std::int32_t size, std::uint64_t* id) {
  for (Buffer& buffer : page.buffers) {
    if (buffer.id != 0) continue;
    buffer.data = size >= 0 ? std::malloc(std::size_t(size)) : nullptr;
    if (buffer.data == nullptr) return host::kResultOutOfMemory;
    buffer.id = page.nextId++;
    *id = buffer.id;
    return 0;
  }
  return host::kResultOutOfMemory;
}

Buffer* FindBuffer(std::uint64_t id) {
  for (Buffer& buffer : page.buffers)
    if (buffer.id == id && id != 0) return &buffer;
  return nullptr;
}

void* LockBuffer(void*, std::uint64_t id, std::int32_t) {
  Buffer* buffer = FindBuffer(id);
  return buffer != nullptr ? buffer->data : nullptr;
}

void UnlockBuffer(void*, std::uint64_t) {}

void FreeBuffer(void*, std::uint64_t id) {
  if (Buffer* buffer = FindBuffer(id)) {
    std::free(buffer->data);
    *buffer = Buffer{};
  }
}

// The recorded parameters: the seed, as `orvel --seed` offers it.
std::uint8_t OpenRead(void*, void*, void** stream) {
  page.readItems = 0;
  *stream = &page;
  return 1;
}
void CloseRead(void*, void*) {}
void OpenWrite(void*, void*, void** stream) { *stream = &page; }
void CloseWrite(void*, void*) {}

std::uint8_t NextKey(void*, std::uint32_t* key, void*, void*) {
  if (page.readItems == 1) return 0;
  ++page.readItems;
  *key = host::kSeedKey;
  return 1;
}

std::int16_t ReadInteger(void*, std::int32_t* value) {
  *value = std::int32_t(page.seed);
  return 0;
}

std::int16_t WriteInteger(void*, std::uint32_t, std::int32_t) { return 0; }

// --- what the record offers ----------------------------------------------

std::uint8_t CheckAbort() { return 0; }
void ReportProgress(std::int32_t, std::int32_t) {}

// The requested tile of one plane, in place in the canvas.
void DeliverTile() {
  host::HostRecordLayout& r = page.record;
  const host::AreaLayout& area = r.outputArea;
  const Canvas& c = page.drawn;
  r.outputPixels = nullptr;
  r.outputRowStride = 0;
  if (area.bottom <= area.top || area.right <= area.left) return;
  const std::size_t plane = std::size_t(r.outputPlaneFirst);
  r.outputPixels = c.samples + (plane * std::size_t(c.height) + std::size_t(area.top)) * std::size_t(c.width) +
                   std::size_t(area.left);
  r.outputRowStride = c.width;
}

std::int16_t AdvanceTile(void*) {
  DeliverTile();
  return 0;
}

std::int16_t CallSelector(std::int32_t filter, std::int16_t selector) {
  std::int16_t result = 0;
  (filter == 0 ? PLAIN_ORVEL_ENTRY : DIFFERENCE_ORVEL_ENTRY)(selector, &page.record, page.globalsSlot, &result);
  return result;
}

void ReleaseRun() {
  for (Buffer& buffer : page.buffers) FreeBuffer(nullptr, buffer.id);
  std::free(page.globalsCell);
  page.globalsCell = nullptr;
  *page.globalsSlot = nullptr;
}

void SetUpRecord(const std::uint8_t foreground[4], const std::uint8_t background[4]) {
  static const KstHostHooks hooks{nullptr, NewHandle, TickCount};
  KstRegisterHost(&hooks);
  host::HostRecordLayout& r = page.record;
  std::memset(&r, 0, sizeof r);
  r.checkAbort = CheckAbort;
  r.reportProgress = ReportProgress;
  r.planeCount = std::int16_t(page.drawn.planes);
  r.filterArea = {0, 0, std::int16_t(page.drawn.height), std::int16_t(page.drawn.width)};
  std::memcpy(r.backgroundColor8, background, 4);
  std::memcpy(r.foregroundColor8, foreground, 4);
  r.colorMode = page.drawn.planes == 1 ? host::kModeGrey : host::kModeRgb;
  page.bufferServices = {nullptr, AllocateBuffer, LockBuffer, UnlockBuffer, FreeBuffer};
  page.handleServices = {nullptr, OpenRead, CloseRead, OpenWrite, CloseWrite};
  r.bufferServices = &page.bufferServices;
  r.handleServices = &page.handleServices;
  r.advanceTile = AdvanceTile;
  r.scriptParams = &page.params;
  r.bitsPerSample = 8;
  std::memset(&page.params, 0, sizeof page.params);
  page.readServices = {};
  page.writeServices = {};
  page.readServices.nextKey = NextKey;
  page.readServices.readInteger = ReadInteger;
  page.writeServices.writeInteger = WriteInteger;
  page.params.readServices = &page.readServices;
  page.params.writeServices = &page.writeServices;
  static void* globalsSlot = nullptr;
  page.globalsSlot = &globalsSlot;
}

void Unpack(std::uint32_t packed, std::uint8_t bytes[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(packed >> (8 * i));
}

}  // namespace

// --- what the module imports as the system's functions --------------------

extern "C" {

std::int16_t GetAsyncKeyState(int virtualKey) { return std::int16_t(virtualKey == 0x12 && page.altDown ? 0x8001 : 0); }

int MessageBeep(unsigned) {
  ++page.alerts;
  return 1;
}

void PlatformSrand(unsigned seed) { page.randomState = seed; }

int PlatformRand() {
  page.randomState = standin::NextRandomState(page.randomState);
  return standin::RandomDraw(page.randomState);
}

// --- what the page calls ----------------------------------------------------

// Makes room for a width × height picture of `planes` planes (1 grey, 3 RGB)
// and answers the address of its RGBA rows, or 0 when the memory is not there
// (nothing is then held).
std::uint8_t* OrvelPicture(std::int32_t width, std::int32_t height, std::int32_t planes) {
  std::free(page.document);
  std::free(page.rgba);
  page = Page{};
  if (width < 1 || height < 1 || width > 32767 || height > 32767 || (planes != 1 && planes != 3)) return nullptr;
  // Reckoned in 64 bits: a size_t is 32 here, and the memory ends at 2 GB.
  const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height);
  if (samples * std::uint64_t(planes + 4) > kMaxMemoryBytes) return nullptr;
  page.document = static_cast<std::uint8_t*>(std::malloc(std::size_t(samples) * std::size_t(planes)));
  page.rgba = static_cast<std::uint8_t*>(std::malloc(std::size_t(samples) * 4));
  if (page.document == nullptr || page.rgba == nullptr) {
    std::free(page.document);
    std::free(page.rgba);
    page = Page{};
    return nullptr;
  }
  page.width = width;
  page.height = height;
  page.planes = planes;
  return page.rgba;
}

// Takes the picture's RGBA rows (the difference filter's input) into the
// document's planes.
void OrvelTakeInput() {
  const std::size_t samples = std::size_t(page.width) * std::size_t(page.height);
  for (std::int32_t p = 0; p < page.planes; ++p) {
    std::uint8_t* plane = page.document + std::size_t(p) * samples;
    for (std::size_t i = 0; i < samples; ++i) plane[i] = page.rgba[4 * i + std::size_t(p)];
  }
}

}  // extern "C"

namespace {

// One run of the module over a whole canvas: prepare, start, continue,
// finish, as the command runs it. Answers its result.
std::int16_t RunModule(const Canvas& canvas, std::int32_t filter, std::uint32_t seed, bool centred,
                       const std::uint8_t foreground[4], const std::uint8_t background[4]) {
  page.drawn = canvas;
  SetUpRecord(foreground, background);
  page.seed = seed;
  page.altDown = centred;
  std::int16_t result = CallSelector(filter, host::kPrepare);
  if (result == 0) result = CallSelector(filter, host::kStart);
  if (result == 0) {
    DeliverTile();
    result = CallSelector(filter, host::kContinue);
    const std::int16_t finish = CallSelector(filter, host::kFinish);
    if (result == 0) result = finish;
  }
  ReleaseRun();
  return result;
}

// A look as the command runs one: the module draws the plain pattern (noise
// bytes) on a grey canvas of PatternFor's size, the look enlarges it and
// paints it into the document.
std::int16_t RunLook(const orvel::Look& look, std::int32_t filter, std::uint32_t seed, bool centred,
                     const std::uint8_t foreground[4], const std::uint8_t background[4]) {
  const orvel::PatternShape shape = orvel::PatternFor(look, page.width, page.height, 8);
  // The pattern, its enlargement and the painted copy of the document.
  const std::uint64_t claim = std::uint64_t(shape.width) * std::uint64_t(shape.height) * 3 +
                              std::uint64_t(page.width) * std::uint64_t(page.height) * std::uint64_t(page.planes + 5);
  if (claim > kMaxMemoryBytes) return host::kResultOutOfMemory;
  host::Document drawn;
  drawn.width = shape.width;
  drawn.height = shape.height;
  drawn.planes = 1;
  drawn.rowStride = shape.width;
  drawn.samples.assign(std::size_t(shape.width) * std::size_t(shape.height), 0);
  const std::uint8_t noiseHigh[4] = {255, 255, 255, 255}, noiseLow[4] = {0, 0, 0, 0};
  const std::int16_t result =
      RunModule({shape.width, shape.height, 1, drawn.samples.data()}, 0, seed, centred, noiseHigh, noiseLow);
  if (result != 0) return result;
  const orvel::Pattern pattern = orvel::EnlargePattern(std::move(drawn), look.scale, page.width, page.height);
  orvel::Picture picture;
  picture.mode = page.planes == 1 ? orvel::Mode::grey : orvel::Mode::rgb;
  picture.modePlanes = page.planes;
  host::Document& d = picture.document;
  d.width = page.width;
  d.height = page.height;
  d.planes = page.planes;
  d.colorMode = page.planes == 1 ? host::kModeGrey : host::kModeRgb;
  d.rowStride = page.width;
  const std::size_t bytes = std::size_t(page.width) * std::size_t(page.height) * std::size_t(page.planes);
  d.samples.assign(page.document, page.document + bytes);
  orvel::LookColours colours;
  std::memcpy(colours.foreground, foreground, 4);
  std::memcpy(colours.background, background, 4);
  orvel::PaintLook(look, pattern, colours,
                   {0, 0, page.planes, filter == 0 ? host::Filter::plain : host::Filter::difference}, picture);
  std::memcpy(page.document, d.samples.data(), bytes);
  return 0;
}

}  // namespace

extern "C" {

// The names of the named ramps, one a line, for the page's list.
const char* OrvelRampNames() {
  static std::string names;
  if (names.empty())
    for (const orvel::NamedRamp& ramp : orvel::NamedRamps()) names += std::string(ramp.name) + "\n";
  return names.c_str();
}

// One run of the filter (0 plain, 1 difference) over the whole document, with
// a look: the clouds `scale` times as large (a power of two, 1 to 256) and
// the named ramp of that index (-1: none, the editor's two colours). The
// colours are four plane values packed from the low byte up. Answers the
// module's result (0 done; -108 out of memory).
std::int32_t OrvelRun(std::int32_t filter, std::uint32_t seed, std::int32_t centred, std::uint32_t foreground,
                      std::uint32_t background, std::int32_t scale, std::int32_t ramp) {
  if (page.document == nullptr) return host::kResultOutOfMemory;
  std::uint8_t fg[4], bg[4];
  Unpack(foreground, fg);
  Unpack(background, bg);
  orvel::Look look;
  look.scale = scale;
  const auto ramps = orvel::NamedRamps();
  if (ramp >= 0 && std::size_t(ramp) < ramps.size()) look.ramp = ramps[std::size_t(ramp)].make();
  if (orvel::IsEditorLook(look))
    return RunModule({page.width, page.height, page.planes, page.document}, filter, seed, centred != 0, fg, bg);
  return RunLook(look, filter, seed, centred != 0, fg, bg);
}

// Puts the document's planes into the picture's RGBA rows: grey into all
// three colours; the alpha of a difference run's input is kept, a new
// picture is opaque. Whole pixels as words, which the compiler makes vector
// shuffles of.
void OrvelPutOutput(std::int32_t keepAlpha) {
  const std::size_t samples = std::size_t(page.width) * std::size_t(page.height);
  const std::uint8_t* red = page.document;
  const std::uint8_t* green = page.planes == 1 ? red : red + samples;
  const std::uint8_t* blue = page.planes == 1 ? red : red + 2 * samples;
  std::uint8_t* out = page.rgba;
  const auto put = [&](auto alphaOf) {
    for (std::size_t i = 0; i < samples; ++i) {
      const std::uint32_t pixel = std::uint32_t(red[i]) | std::uint32_t(green[i]) << 8 | std::uint32_t(blue[i]) << 16 |
                                  std::uint32_t(alphaOf(i)) << 24;
      std::memcpy(out + 4 * i, &pixel, 4);
    }
  };
  if (keepAlpha != 0)
    put([out](std::size_t i) { return out[4 * i + 3]; });
  else
    put([](std::size_t) { return std::uint8_t(255); });
}

}  // extern "C"
