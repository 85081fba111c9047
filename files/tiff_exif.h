// Exif between a TIFF file's own directories and the TIFF-structured block
// (as in PNG's eXIf chunk, or after JPEG's "Exif\0\0") that the picture
// carries: libtiff reads and writes the file's Exif and GPS directories,
// libexif reads and writes the block.
//
// What goes across: every tag of the Exif and GPS directories whose type and
// count libtiff takes (its own definition for the tags it knows, the block's
// for others), and Make and Model, which a TIFF holds in its image directory;
// the block's Orientation becomes the TIFF's when the picture has none.
// libtiff holds rationals as floats: they keep their value to a float's
// precision, written back as the simplest fraction of that value. The
// thumbnail directory (it shows the picture before the filter ran), the
// interoperability directory (libtiff has none), the block's other first
// directory tags (the TIFF's own tags hold resolution and text)
// and tags of a type or count libtiff does not take for them are left out.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/image_files.h"

namespace orvel {

// The block of the file's Exif and GPS directories, Make and Model; empty
// when it has none. Leaves `tif` in another directory than the image's.
std::vector<std::uint8_t> ReadTiffExif(TIFF* tif);

// What the image directory of a file being written refers to or holds.
struct TiffExifTags {
  std::uint64_t exifOffset = 0, gpsOffset = 0;  // 0: none written
  std::string make, model;
  std::uint16_t orientation = 0;  // the block's, 1 to 8; 0: none
  bool failed = false;            // a directory could not be written
};

// Writes the block's Exif and GPS directories into a file just opened for
// writing, before its image directory (which TIFFCreateDirectory then
// starts afresh). A block libexif cannot read writes nothing; a directory
// that cannot be written fails the file.
TiffExifTags WriteTiffExif(TIFF* tif, Bytes block);

}  // namespace orvel
