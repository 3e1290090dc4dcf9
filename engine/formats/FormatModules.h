#pragma once

// The entry tables of the modules that hold the heavy formats' codecs: HEIF and AVIF through
// libheif (with its HEVC and AV1 libraries), JPEG XL through libjxl. The program calls the
// functions in ReaderSupport.h, AvifWriter.h and JxlWriter.h as before; here they load the
// module the first time and hand the call on.

#include "engine/core/Modules.h"
#include "engine/formats/ExportOptions.h"
#include "engine/formats/ReaderSupport.h"
#include "engine/formats/RowSink.h"

#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace tintavo {

struct HeifModule {
    static constexpr const char* Name = "heif";
    static constexpr std::uint32_t Version = 1;
    static constexpr const char* What = "HEIF support";

    ModuleHeader Header;
    void (*Read)(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                 const PictureReadOptions& options);
    std::unique_ptr<RowSource> (*OpenRows)(std::vector<std::uint8_t>& bytes,
                                           const PictureReadOptions& options);
    bool (*ReadThumbnail)(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                          std::int32_t maxSide, const PictureReadOptions& options,
                          PreviewFullSize& fullSize);
    bool (*CanWriteAvif)();
    std::unique_ptr<RowSink> (*MakeAvifEncoder)(std::FILE* file, const ExportOptions& settings);
};

struct JpegXlModule {
    static constexpr const char* Name = "jxl";
    static constexpr std::uint32_t Version = 1;
    static constexpr const char* What = "JPEG XL support";

    ModuleHeader Header;
    void (*Read)(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                 const PictureReadOptions& options);
    std::unique_ptr<RowSource> (*OpenRows)(std::vector<std::uint8_t>& bytes,
                                           const PictureReadOptions& options);
    std::unique_ptr<RowSink> (*MakeEncoder)(std::FILE* file, const ExportOptions& settings);
};

} // namespace tintavo
