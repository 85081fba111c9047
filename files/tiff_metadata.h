// A TIFF's metadata between the file's tags and the picture's: the ICC
// profile, resolution, text (in TIFF's text tags, the XMP packet and orvel's
// private tag), the recipe, orientation, chromaticities and the compression
// an output keeps.
#pragma once

#include <tiffio.h>

#include "files/metadata.h"
#include "files/tiff_exif.h"

namespace orvel {

// The metadata of the file's current directory.
void ReadTiffMetadata(TIFF* tif, Metadata& m);
// Sets the metadata's tags in the directory being written, with the ones
// that refer to its Exif.
void SetTiffMetadata(TIFF* tif, const Metadata& m, const TiffExifTags& exif);

}  // namespace orvel
