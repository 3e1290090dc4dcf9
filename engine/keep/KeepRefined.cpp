#include "engine/keep/KeepBands.h"

#include "engine/core/EngineError.h"
#include "engine/core/FreshMemory.h"
#include "engine/core/ParallelRows.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/stream/BandQueue.h"

#include <memory>
#include <utility>

namespace tintavo::keep {

void WriteComposed(TBitmap32& picture, const CoverageRows& coverage,
                   const SelectionOptions& options, RowSink& render, RowSink* mask) {
    // The picture is needed no more once its mask is known: it is composed in place, a second
    // thread running ahead of the encoding one, which writes each band once it is composed.
    const CoverageComposer composer(options.Grey, options.Strength);
    const auto width = static_cast<std::size_t>(picture.Width());
    const std::int32_t height = picture.Height();
    const std::size_t bandPixels = width * static_cast<std::size_t>(std::min(BandRows, height));
    std::vector<TColor32> composing(bandPixels);
    RowsAhead composed(height, BandRows, [&](std::int32_t first, std::int32_t count) {
        const TColor32* cover = coverage(first, count, composing.data());
        composer.Row(picture.ScanLine(first), cover, picture.ScanLine(first),
                     width * static_cast<std::size_t>(count));
    });
    std::vector<TColor32> writing(mask != nullptr ? bandPixels : 0);
    for (std::int32_t y = 0, rows = 0; y < height; y += rows) {
        rows = std::min(BandRows, height - y);
        composed.WaitFor(y + rows);
        render.WriteRows(picture.ScanLine(y), rows);
        if (mask != nullptr) {
            mask->WriteRows(coverage(y, rows, writing.data()), rows);
        }
    }
}

CoverageRows HeldCoverage(const TBitmap32& picture, const TBitmap32& coverage) {
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    return [&coverage](std::int32_t first, std::int32_t, TColor32*) {
        return coverage.ScanLine(first);
    };
}

namespace {

// Rows with a refined edge, handed from the thread that refines them to the one that composes
// and writes them.
struct RefinedBand {
    std::vector<TColor32> Picture;
    std::vector<TColor32> Render;
    std::vector<TColor32> Coverage;
    std::int32_t Rows = 0;
};

// Rows handed to the writer at once with a refined edge.
constexpr std::int32_t RefinedBandRows = 16;

// The coverage levels before the refinement at `columns` of picture row `y`, whose pixels are
// `row`: the pixels the filter samples.
using SampledCoverage =
    std::function<void(std::int32_t y, const TColor32* row,
                       const std::vector<std::int32_t>& columns, std::uint8_t* levels)>;

// The rows read and not yet refined, a ring of `held` rows: every row is read into it before
// it is used. At the largest radii it holds much of the picture: its pages are then taken on
// another thread ahead of the rows.
class RowWindow {
public:
    RowWindow(RowSource& rows, std::int32_t held)
        : rows_(rows), held_(held), width_(static_cast<std::size_t>(rows.Width())) {
        const std::size_t windowPixels = width_ * static_cast<std::size_t>(held);
        constexpr std::size_t LargeWindow = (16 << 20) / sizeof(TColor32);
        if (windowPixels >= LargeWindow) {
            const std::size_t bytes = windowPixels * sizeof(TColor32);
            large_ = std::make_unique<detail::FreshMemory>(bytes, bytes);
            window_ = reinterpret_cast<TColor32*>(large_->data());
        } else {
            small_ = std::make_unique_for_overwrite<TColor32[]>(windowPixels);
            window_ = small_.get();
        }
    }

    TColor32* Row(std::int32_t y) const {
        return window_ + static_cast<std::size_t>(y % held_) * width_;
    }

    // Reads the rows up to `end`, which must fit beside row `kept` and those after it.
    void ReadTo(std::int32_t end, std::int32_t kept) {
        if (end - kept > held_) {
            throw EngineError("The refined edge's window of rows is too small");
        }
        while (read_ < end) {
            const std::int32_t count = std::min(end - read_, held_ - read_ % held_);
            rows_.ReadRows(Row(read_), count);
            read_ += count;
        }
    }

private:
    RowSource& rows_;
    std::int32_t held_;
    std::size_t width_;
    std::unique_ptr<TColor32[]> small_;
    std::unique_ptr<detail::FreshMemory> large_;
    TColor32* window_ = nullptr;
    std::int32_t read_ = 0;
};

// The refining side: reads the rows, gives the filter its samples, and hands the rows on as
// they become ready, a band at a time.
class RefinedMaker {
public:
    RefinedMaker(RowSource& rows, const SampledCoverage& sampled, EdgeRefiner& refiner,
                 BandQueue<RefinedBand>& queue)
        : sampled_(sampled), refiner_(refiner), queue_(queue), window_(rows, refiner.HeldRows()),
          width_(static_cast<std::size_t>(rows.Width())), height_(rows.Height()) {}

    void Run() {
        std::vector<std::uint8_t> levels(refiner_.SampleColumns().size());
        for (std::int32_t y = refiner_.NextSampleRow(); y < height_; y = refiner_.NextSampleRow()) {
            window_.ReadTo(y + 1, made_);
            sampled_(y, window_.Row(y), refiner_.SampleColumns(), levels.data());
            refiner_.AddSamples(window_.Row(y), levels.data());
            refiner_.Advance();
            const std::int32_t ready = refiner_.ReadyRows();
            window_.ReadTo(ready, made_);
            if (!HandOn(ready)) {
                return;
            }
        }
    }

private:
    // Refines the rows up to `ready` into bands, handing each on once full; rows may become
    // ready one at a time. False once the writing side has given up.
    bool HandOn(std::int32_t ready) {
        while (made_ < ready) {
            if (band_ == nullptr) {
                band_ = queue_.TakeFree();
                if (band_ == nullptr) {
                    return false;
                }
                band_->Rows = 0;
                bandFirst_ = made_;
            }
            const std::int32_t count = std::min(RefinedBandRows - band_->Rows, ready - made_);
            const auto bandRow = [this](std::vector<TColor32>& rows, std::int32_t y) {
                return rows.data() + static_cast<std::size_t>(y - bandFirst_) * width_;
            };
            refiner_.RefineRows(
                made_, made_ + count, [this](std::int32_t y) { return window_.Row(y); },
                [&](std::int32_t y) { return bandRow(band_->Coverage, y); });
            // Composed by the writer: the two threads then share the work about evenly.
            for (std::int32_t y = made_; y < made_ + count; ++y) {
                std::copy_n(window_.Row(y), width_, bandRow(band_->Picture, y));
            }
            made_ += count;
            band_->Rows += count;
            if (band_->Rows == RefinedBandRows || made_ == height_) {
                RefinedBand* full = std::exchange(band_, nullptr);
                if (!queue_.Push(full)) {
                    return false;
                }
            }
        }
        return true;
    }

    const SampledCoverage& sampled_;
    EdgeRefiner& refiner_;
    BandQueue<RefinedBand>& queue_;
    RowWindow window_;
    std::size_t width_;
    std::int32_t height_;
    std::int32_t made_ = 0;
    RefinedBand* band_ = nullptr; // the band being filled, from row bandFirst_
    std::int32_t bandFirst_ = 0;
};

} // namespace

void KeepRefined(RowSource& rows, const SampledCoverage& sampled, const SelectionOptions& options,
                 RowSink& render, RowSink* mask) {
    const auto width = static_cast<std::size_t>(rows.Width());
    EdgeRefiner refiner(rows.Width(), rows.Height(), options.EdgeRefine);
    const CoverageComposer composer(options.Grey, options.Strength);
    // A picture a few rows high holds bands of a few rows.
    const std::size_t pixels =
        width * static_cast<std::size_t>(std::min(RefinedBandRows, rows.Height()));
    BandQueue<RefinedBand> queue(3, [pixels](RefinedBand& band) {
        band.Picture.resize(pixels);
        band.Render.resize(pixels);
        band.Coverage.resize(pixels);
    });
    RefinedMaker maker(rows, sampled, refiner, queue);
    const auto write = [&](RefinedBand* band) {
        const std::size_t count = width * static_cast<std::size_t>(band->Rows);
        composer.RowApart(band->Picture.data(), band->Coverage.data(), band->Render.data(), count);
        render.WriteRows(band->Render.data(), band->Rows);
        if (mask != nullptr) {
            mask->WriteRows(band->Coverage.data(), band->Rows);
        }
        queue.GiveBack(band);
    };
    queue.Run([&maker] { maker.Run(); }, write);
}

} // namespace tintavo::keep
