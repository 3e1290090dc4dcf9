#include "engine/formats/PicturePreview.h"

#include "engine/formats/JpegDecoding.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/ReaderSupport.h"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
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
        std::array<std::uint8_t, 512> head{};
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        if (DetectPictureFormat(std::span(head.data(), got)) != PictureFormat::Heif) {
            return false;
        }
        in.close();
        const std::vector<std::uint8_t> bytes = detail::ReadWholeFile(path);
        return ReadPicturePreview(out, bytes, maxSide, options, fullSize);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tintavo
