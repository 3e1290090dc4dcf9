#pragma once

#include "engine/RowSink.h"
#include "export/ExportOptions.h"

#include <cstdio>
#include <memory>

namespace tintavo {

// Writes a TIFF through libtiff as rows come: 8-bit RGB, one page, strips deflated with the
// horizontal predictor. The metadata's ICC profile goes into the ICC tag and its XMP into the
// XMP tag; its EXIF is not carried. The file is built in memory (its compressed size) and
// written out by Finish, since libtiff writes its directory by going back. Raises EngineError
// when encoding or writing fails.
class TiffRowEncoder final : public RowSink {
public:
    TiffRowEncoder(std::FILE* file, ExportMetadata metadata = {});
    ~TiffRowEncoder() override;

    void Start(std::int32_t width, std::int32_t height) override;
    void WriteRows(const TColor32* rows, std::int32_t count) override;
    void Finish() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tintavo
