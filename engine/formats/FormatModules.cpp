// The heavy formats' functions as the program calls them, each handed on to its module.

#include "engine/formats/FormatModules.h"

#include "engine/formats/AvifWriter.h"
#include "engine/formats/JxlWriter.h"

namespace tintavo {

namespace detail {

// Each function here passes its arguments unchanged to the matching entry of the HEIF or JPEG XL
// module's table, so each signature must match that table's function pointer in FormatModules.h.
void ReadHeif(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options) {
    LoadModule<HeifModule>().Read(bitmap, bytes, options);
}

// The HEIF reader's OpenRows moves `bytes` into the row source it returns, which reads from them
// while rows are asked for; hence the non-const reference.
std::unique_ptr<RowSource> OpenHeifRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options) {
    return LoadModule<HeifModule>().OpenRows(bytes, options);
}

bool ReadHeifThumbnail(TBitmap32& bitmap, std::span<const std::uint8_t> bytes, std::int32_t maxSide,
                       const PictureReadOptions& options, PreviewFullSize& fullSize) {
    return LoadModule<HeifModule>().ReadThumbnail(bitmap, bytes, maxSide, options, fullSize);
}

void ReadJpegXl(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                const PictureReadOptions& options) {
    LoadModule<JpegXlModule>().Read(bitmap, bytes, options);
}

std::unique_ptr<RowSource> OpenJpegXlRows(std::vector<std::uint8_t>& bytes,
                                          const PictureReadOptions& options) {
    return LoadModule<JpegXlModule>().OpenRows(bytes, options);
}

} // namespace detail

// Only ModuleMissing is caught: a module that cannot be found means no AVIF writing. Any other
// exception, from loading or from the module, still reaches the caller.
bool CanWriteAvif() {
    try {
        return LoadModule<HeifModule>().CanWriteAvif();
    } catch (const ModuleMissing&) {
        return false;
    }
}

// Unlike CanWriteAvif, a missing module raises ModuleMissing here.
std::unique_ptr<RowSink> MakeAvifEncoder(std::FILE* file, const ExportOptions& settings) {
    return LoadModule<HeifModule>().MakeAvifEncoder(file, settings);
}

std::unique_ptr<RowSink> MakeJxlEncoder(std::FILE* file, const ExportOptions& settings) {
    return LoadModule<JpegXlModule>().MakeEncoder(file, settings);
}

} // namespace tintavo
