#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"

#include <cstdio>
#include <memory>

namespace tintavo {

// An encoder that writes a TIFF through libtiff as rows come: 8-bit RGB, one page, strips deflated
// with the horizontal predictor. The metadata's ICC profile goes into the ICC tag and its XMP into
// the XMP tag; its EXIF is rebuilt tag by tag as TIFF holds it (TiffExif.h). The file is built in
// memory (its compressed size) and written out by Finish, since libtiff writes its directory by
// going back. Raises EngineError when encoding or writing fails.
std::unique_ptr<RowSink> MakeTiffEncoder(std::FILE* file, ExportMetadata metadata = {});

} // namespace tintavo
