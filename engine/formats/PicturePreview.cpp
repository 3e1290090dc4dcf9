#include "engine/formats/PicturePreview.h"

#include "engine/formats/JpegDecoding.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/ReaderSupport.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

namespace tintavo {

bool ReadPicturePreview(TBitmap32& out, std::span<const std::uint8_t> bytes, std::int32_t maxSide,
                        const PictureReadOptions& options, PreviewFullSize* fullSize) {
    if (DetectPictureFormat(bytes) != PictureFormat::Heif || maxSide <= 0) {
        return false;
    }
    try {
        PreviewFullSize size;
        if (!detail::ReadHeifThumbnail(out, bytes, maxSide, options, size)) {
            return false;
        }
        if (fullSize != nullptr) {
            *fullSize = size;
        }
        return true;
    } catch (const std::exception&) {
        // A damaged or hostile file has no first view; the full read says what is wrong.
        return false;
    }
}

bool ReadPicturePreviewFile(TBitmap32& out, const std::filesystem::path& path, std::int32_t maxSide,
                            const PictureReadOptions& options, PreviewFullSize* fullSize) {
    try {
        // Enough for every signature: a JPEG or a bitmap is not read whole a second time.
        const std::vector<std::uint8_t> head = detail::ReadFileStart(path, 512);
        if (DetectPictureFormat(head) != PictureFormat::Heif) {
            return false;
        }
        const std::vector<std::uint8_t> bytes = detail::ReadWholeFile(path);
        return ReadPicturePreview(out, bytes, maxSide, options, fullSize);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tintavo
