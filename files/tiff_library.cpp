#include "files/tiff_library.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/one_line.h"

namespace orvel {

// libtiff reports through process-wide handlers, from the thread that reads
// or writes the file; each thread keeps its last message for the one-line
// reason, as several files may be read and written at once.
std::string& LastTiffError() {
  thread_local std::string message;
  return message;
}

namespace {

void OnTiffError(const char* module, const char* format, va_list args) {
  const int error = errno;  // of the write that failed, if one did
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  // libtiff's write errors name a scanline, not the reason: the system's
  // words say it ("No space left on device").
  if (error != 0 && std::strstr(text, "Write error") != nullptr) {
    LastTiffError() = std::strerror(error);
    return;
  }
  LastTiffError() = OneLine(module && *module ? std::string(module) + ": " + text : std::string(text));
}

void OnTiffWarning(const char*, const char*, va_list) {}

}  // namespace

void InstallTiffHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);
  });
  LastTiffError().clear();
}

std::string TiffFailure(const std::string& what) {
  return LastTiffError().empty() ? what : what + ": " + LastTiffError();
}

namespace {

// orvel's private tags (the recipe of earlier files, text without a tag of
// its own), known to libtiff for every file it opens.
TIFFExtendProc gParentTagExtender = nullptr;

void ExtendTiffTags(TIFF* tif) {
  static const TIFFFieldInfo kFields[] = {
      {kRecipeTiffTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("OrvelRecipe")},
      {kTextTiffTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("OrvelText")}};
  TIFFMergeFieldInfo(tif, kFields, std::uint32_t(std::size(kFields)));
  if (gParentTagExtender) gParentTagExtender(tif);
}

}  // namespace

void InstallTiffTags() {
  static const bool installed = [] {
    gParentTagExtender = TIFFSetTagExtender(ExtendTiffTags);
    return true;
  }();
  (void)installed;
}

TiffCompression OutputCompression(std::uint16_t code) {
  if (code == COMPRESSION_DEFLATE) return TiffCompression::deflate;  // the older code for it
  for (const CompressionCode& c : kCompressionCodes) {
    if (c.code == code) return c.compression;
  }
  return TiffCompression::deflate;
}

}  // namespace orvel
