#pragma once

// A quick first view of a picture whose full decode is slow, for a window to show while the full
// picture is read. Only what the file already holds cheaply counts: a HEIF or AVIF file's
// thumbnail of its primary picture. Every other file, and a HEIF file without a thumbnail, has
// none: their full decode is the first view.

#include "engine/core/TBitmap32.h"
#include "engine/formats/PictureReader.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace tintavo {

// The size the full read will give (ReadPictureFile with the same AutoOrient).
struct PreviewFullSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Replaces `out` with the file's quick first view, no side over `maxSide`, turned as the full
// read turns the picture (AutoOrient), and fills `fullSize` when given. False, `out` then
// unspecified, when there is none or the file is damaged or hostile: the same bounds as the full
// read hold (MaxPixels, the memory the system can give, nothing read outside the bytes), and
// nothing is raised. The thumbnail taken is the largest that fits `maxSide`.
bool ReadPicturePreview(TBitmap32& out, std::span<const std::uint8_t> bytes, std::int32_t maxSide,
                        const PictureReadOptions& options = {},
                        PreviewFullSize* fullSize = nullptr);

// The same for a file; only a file whose first bytes name a format with a first view is read
// whole.
bool ReadPicturePreviewFile(TBitmap32& out, const std::filesystem::path& path, std::int32_t maxSide,
                            const PictureReadOptions& options = {},
                            PreviewFullSize* fullSize = nullptr);

} // namespace tintavo
