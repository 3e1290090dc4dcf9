#pragma once

// A picture's rows as they are decoded, for the colour keep's stream (engine/stream): the
// interface every row-by-row reader gives, and the JPEG's and the whole-picture fallback's.

#include "engine/core/TBitmap32.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PictureReader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tintavo {

// The rows of a picture, top row first, exactly as ReadPictureFile gives them. A baseline or
// progressive JPEG, a PNG without interlacing and a TIFF in strips or tiles are decoded row by
// row as the rows are asked for; a still WebP is fed to libwebp's incremental decoder and its
// rows lent from the decoder's own picture as they come out (LendRows), their memory given back
// once written; a HEIF/AVIF or JPEG XL picture is decoded whole by its
// library's threads and its rows converted as they are asked for. Anything else (a bitmap, a
// picture turned upright by its orientation, an interlaced PNG) is read whole first.
class RowSource {
public:
    RowSource() = default;
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;
    virtual ~RowSource() = default;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // What the JPEG carried, as ReadPictureFile reports it through PictureReadOptions::Metadata.
    const PictureMetadata& Metadata() const { return metadata_; }

    // The next `count` rows, Width pixels each, one after the other from `rows`. Rows after the
    // last are never asked for. Raises EngineError when the picture cannot be decoded.
    virtual void ReadRows(TColor32* rows, std::int32_t count) = 0;

    // The next `count` rows as ReadRows gives them, but in the source's own memory, where they
    // stay unchanged until the source is destroyed; nullptr from a source that keeps no picture
    // of its own, whose rows only ReadRows gives. A source that lends rows lends them all, and
    // the rows lent and read follow each other as one picture.
    virtual const TColor32* LendRows(std::int32_t count) {
        static_cast<void>(count);
        return nullptr;
    }
    // The caller is done with the next `count` rows lent: the source may give their memory back
    // to the system. Rows are given back in the order they were lent, by one thread at a time,
    // which may be another than the one that lends them.
    virtual void GiveBackRows(std::int32_t count) { static_cast<void>(count); }

protected:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    PictureMetadata metadata_;
};

namespace detail {

// A JPEG decoded row by row, its header read and checked with ReadPictureBytes' checks and the
// memory `options` holds; nullptr when the picture is to be turned upright, which needs it
// whole. Takes `bytes` when it returns a source.
std::unique_ptr<RowSource> OpenJpegRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options);
// The picture read whole by ReadPictureBytes, its rows then handed on from memory.
std::unique_ptr<RowSource> OpenWholeRows(std::span<const std::uint8_t> bytes,
                                         const PictureReadOptions& options);

} // namespace detail

} // namespace tintavo
