#include "engine/stream/PictureStream.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/ReaderSupport.h"
#include "engine/mask/MaskFilter.h"
#include "engine/stream/BandQueue.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

// Rows go through the pipeline in bands of this many; a few bands are in flight at once.
constexpr std::int32_t BandRows = 16;
constexpr std::size_t BandCount = 4;
// What the stream holds per pixel of width: each band's rendered rows, mask and rows as read,
// and with the filter its rebuilt rows and mask and the rows it holds back at first (more,
// should it hold rows back longer, is counted a pixel at a time), with room to spare.
constexpr std::uint64_t StreamBytesPerColumn =
    BandRows * (sizeof(TColor32) * (3 * BandCount + 4) + BandCount);

std::unique_ptr<RowSource> OpenRows(std::vector<std::uint8_t> bytes,
                                    const PictureReadOptions& options) {
    // The bands are counted for every kind of source: a bitmap a pixel high may be very wide.
    PictureReadOptions withBands = options;
    withBands.HeldBytesPerColumn =
        detail::SaturatingPlus(options.HeldBytesPerColumn, StreamBytesPerColumn);
    withBands.HeldColumnRows = BandRows;
    const PictureFormat format = DetectPictureFormat(bytes);
    std::unique_ptr<RowSource> rows;
    switch (format) {
    case PictureFormat::Png:
        rows = detail::OpenPngRows(bytes, withBands);
        break;
    case PictureFormat::Tiff:
        // A camera RAW built on TIFF is developed as every RAW is.
        rows = detail::OpenRawRows(bytes, withBands);
        if (!rows) {
            rows = detail::OpenTiffRows(bytes, withBands);
        }
        break;
    case PictureFormat::Raw:
        rows = detail::OpenRawRows(bytes, withBands);
        break;
    case PictureFormat::WebP:
        rows = detail::OpenWebPRows(bytes, withBands);
        break;
    case PictureFormat::JpegXl:
        rows = detail::OpenJpegXlRows(bytes, withBands);
        break;
    case PictureFormat::Heif:
        rows = detail::OpenHeifRows(bytes, withBands);
        break;
    default:
        break;
    }
    if (rows) {
        return rows;
    }
    if (bytes.size() >= detail::PictureHeaderSize && !(bytes[0] == 'B' && bytes[1] == 'M') &&
        (format == PictureFormat::Jpeg || format == PictureFormat::Unknown)) {
        if (auto jpeg = detail::OpenJpegRows(bytes, withBands)) {
            return jpeg;
        }
    }
    // The reader gives the error for anything too short, and reads bitmaps, turned pictures and
    // the layouts the row sources leave to it.
    return detail::OpenWholeRows(bytes, withBands);
}

} // namespace

std::unique_ptr<RowSource> OpenPictureRows(std::vector<std::uint8_t> bytes,
                                           const PictureReadOptions& options) {
    return detail::RefusingMemory([&] { return OpenRows(std::move(bytes), options); });
}

std::unique_ptr<RowSource> OpenPictureRows(const std::filesystem::path& path,
                                           const PictureReadOptions& options) {
    return OpenPictureRows(detail::ReadWholeFile(path), options);
}

// ---- The pipeline -----------------------------------------------------------------------

namespace {

struct Band {
    std::size_t width = 0;
    std::vector<TColor32> render;
    std::vector<TColor32> mask;
    std::int32_t rows = 0;
    // `render` holds the rows as read: the pixel rule is still to be applied. Decoding costs
    // more than encoding, so the rule runs on the encoding side.
    bool asRead = false;
    // The rows as read, for a selection rule, whose outputs may not be its input.
    std::vector<TColor32> input;
};

// What the decoding side hands on: a band of its own, or rows the source lends, to be ruled
// into the writing side's own band.
struct Handed {
    Band* band = nullptr;
    const TColor32* lent = nullptr;
    std::int32_t rows = 0;
};

using BandPort = BandQueue<Band, Handed>;

// The pixel rule from `in` (`count` pixels) into the band.
void RuleInto(const TColor32* in, std::size_t count, Band& band, const KeepSettings& settings,
              bool wantMask) {
    TColor32* mask = wantMask ? band.mask.data() : nullptr;
    if (settings.Rule != nullptr) {
        settings.Rule->RenderRow(in, band.render.data(), mask, count);
    } else {
        RenderRow(in, settings.Cc, settings.Limits, band.render.data(), mask, count);
    }
    band.asRead = false;
}

// The pixel rule on a band of rows as read, in place.
void ApplyRule(Band& band, const KeepSettings& settings, bool wantMask) {
    const std::size_t count = band.width * band.rows;
    const TColor32* in = band.render.data();
    if (settings.Rule != nullptr) {
        // A selection rule's outputs may not be its input.
        band.input.resize(band.render.size());
        std::copy_n(band.render.data(), count, band.input.data());
        in = band.input.data();
    }
    RuleInto(in, count, band, settings, wantMask);
}

void WriteBand(Band& band, const KeepSettings& settings, RowSink& render, RowSink* mask) {
    if (band.asRead) {
        ApplyRule(band, settings, mask != nullptr);
    }
    render.WriteRows(band.render.data(), band.rows);
    if (mask != nullptr) {
        mask->WriteRows(band.mask.data(), band.rows);
    }
}

// Lent rows ruled into `band`, then written.
void WriteLent(const TColor32* rows, std::int32_t count, Band& band, const KeepSettings& settings,
               RowSink& render, RowSink* mask) {
    RuleInto(rows, band.width * count, band, settings, mask != nullptr);
    band.rows = count;
    WriteBand(band, settings, render, mask);
}

// Memory for a whole picture's worth of mask, refused as a bitmap's would be. Mapped in large
// pages where the system has them: a picture's worth of small pages costs more in faults than
// the filter's work.
template <typename T> class LargeBlock {
public:
    explicit LargeBlock(std::size_t count) {
        constexpr std::size_t LargePage = 2 << 20;
        size_ = (count * sizeof(T) + 2 * LargePage - 1) / LargePage * LargePage;
        mapping_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            throw EngineError("Can't allocate the DIB handle");
        }
        const auto start =
            (reinterpret_cast<std::uintptr_t>(mapping_) + LargePage - 1) / LargePage * LargePage;
        data_ = reinterpret_cast<T*>(start);
        madvise(data_, size_ - LargePage, MADV_HUGEPAGE);
    }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock() { munmap(mapping_, size_); }

    T* get() const { return data_; }

private:
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    T* data_ = nullptr;
};

// The decoding side is the stream's longest chain, and a decoder's own threads hand each other
// their rows as they go: a time slice shorter than the scheduler's default lets them take a core
// from the encoding side as soon as they wake, where the scheduler honours one (Linux 6.12 on);
// the encoding side, whose rows wait for it, catches up while they wait. The threads this one
// starts (a library's) keep it; its policy and nice value stay as they were.
void PreferWakingSoon() {
#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    struct SchedAttr { // the kernel's sched_attr, first version
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime;
        std::uint64_t deadline;
        std::uint64_t period;
    };
    constexpr std::uint32_t Other = 0;
    constexpr std::uint32_t Batch = 3;
    constexpr std::uint64_t Slice = 100'000; // nanoseconds, the least the kernel takes
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof(attr), 0) != 0 ||
        (attr.policy != Other && attr.policy != Batch)) {
        return;
    }
    attr.size = sizeof(attr);
    attr.flags = 0;
    attr.runtime = Slice;
    syscall(SYS_sched_setattr, 0, &attr, 0); // refused or ignored: it runs as before
#endif
}

void ProduceStreaming(RowSource& source, const KeepSettings& settings, bool wantMask,
                      BandPort& queue) {
    const std::int32_t height = source.Height();
    // Stepping by the band's own rows: y + BandRows may not fit in 32 bits near the end.
    for (std::int32_t y = 0, count = 0; y < height; y += count) {
        count = std::min(BandRows, height - y);
        if (const TColor32* lent = source.LendRows(count)) {
            if (!queue.Push({nullptr, lent, count})) {
                return;
            }
            continue;
        }
        Band* band = queue.TakeFree();
        if (band == nullptr) {
            return;
        }
        source.ReadRows(band->render.data(), count);
        band->rows = count;
        band->asRead = true;
        // A reader that gives its rows faster than they are written (a picture inflated at
        // once, then handed out) takes the rule on itself while the writing side is behind.
        if (queue.Behind() && !settings.Filter) {
            ApplyRule(*band, settings, wantMask);
        }
        if (!queue.Push({band, nullptr, count})) {
            return;
        }
    }
}

// The rows of the picture as read that the filter has not yet let go: a ring of rows, which
// grows when the filter holds rows back longer than it has room for (a mask whose changes run
// far up the picture; at most, the whole picture).
class HeldRows {
public:
    explicit HeldRows(std::size_t width) : width_(width) {}

    const TColor32* Row(std::int32_t y) const { return rows_.data() + Slot(y) * width_; }

    // Keeps a copy of row y, with the rows from `oldest` on.
    void Hold(std::int32_t oldest, std::int32_t y, const TColor32* row) {
        const std::int64_t needed = std::int64_t{y} + 1 - oldest;
        if (needed > capacity_) {
            const auto capacity = static_cast<std::int32_t>(
                std::max<std::int64_t>({std::int64_t{capacity_} * 2, BandRows, needed}));
            std::vector<TColor32> rows(static_cast<std::size_t>(capacity) * width_);
            std::swap(rows, rows_);
            const std::int32_t old = std::exchange(capacity_, capacity);
            for (std::int32_t held = oldest; held < y; ++held) {
                const auto from = static_cast<std::size_t>(held % old) * width_;
                std::copy_n(rows.data() + from, width_, rows_.data() + Slot(held) * width_);
            }
        }
        std::copy_n(row, width_, rows_.data() + Slot(y) * width_);
    }

private:
    std::size_t Slot(std::int32_t y) const { return static_cast<std::size_t>(y % capacity_); }

    std::size_t width_;
    std::int32_t capacity_ = 0;
    std::vector<TColor32> rows_;
};

// The writing side of the filtered keep: a byte of mask a pixel, made from the rows as read as
// they come, cleaned as they come, and each row rebuilt and written as soon as no row below can
// change its mask; only the rows not yet written are held. Decoding is the stream's longest
// chain: the filter's work goes beside the encoder's instead.
class FilteredWriter {
public:
    FilteredWriter(std::int32_t width, std::int32_t height, const KeepSettings& settings,
                   RowSink& render, RowSink* mask)
        : width_(static_cast<std::size_t>(width)), settings_(settings), render_(render),
          mask_(mask), keep_(width_ * static_cast<std::size_t>(height)), picture_(width_),
          filter_(keep_.get(), width, height),
          out_(width_ * static_cast<std::size_t>(std::min(BandRows, height))),
          maskOut_(mask != nullptr ? out_.size() : 0) {}

    // The next `count` rows as read, lent until the call returns: the rows final at once are
    // written from them, and only the others are held.
    void Take(const TColor32* rows, std::int32_t count) {
        const std::int32_t first = known_;
        KeptBytes(rows, settings_.Cc, settings_.Limits,
                  keep_.get() + static_cast<std::size_t>(first) * width_,
                  static_cast<std::size_t>(count) * width_);
        known_ += count;
        const std::int32_t final = filter_.Advance(known_);
        Write(final, [&](std::int32_t y) {
            return y < first ? picture_.Row(y)
                             : rows + static_cast<std::size_t>(y - first) * width_;
        });
        for (std::int32_t y = std::max(final, first); y < known_; ++y) {
            picture_.Hold(written_, y, rows + static_cast<std::size_t>(y - first) * width_);
        }
    }

private:
    // Rebuilds and writes the rows up to `end`, a band at a time, each row as read from
    // `rowAt(y)`.
    template <typename RowAt> void Write(std::int32_t end, const RowAt& rowAt) {
        for (std::int32_t y = written_, count = 0; y < end; y += count) {
            count = std::min(BandRows, end - y);
            for (std::int32_t row = 0; row < count; ++row) {
                const std::uint8_t* bytes =
                    keep_.get() + static_cast<std::size_t>(y + row) * width_;
                const std::size_t at = static_cast<std::size_t>(row) * width_;
                RecomposeRow(rowAt(y + row), bytes, out_.data() + at, width_);
                for (std::size_t i = 0; mask_ != nullptr && i < width_; ++i) {
                    maskOut_[at + i] = bytes[i] != 0 ? MaskKept : MaskGreyed;
                }
            }
            render_.WriteRows(out_.data(), count);
            if (mask_ != nullptr) {
                mask_->WriteRows(maskOut_.data(), count);
            }
        }
        written_ = std::max(written_, end);
    }

    std::size_t width_;
    const KeepSettings& settings_;
    RowSink& render_;
    RowSink* mask_;
    LargeBlock<std::uint8_t> keep_;
    HeldRows picture_;
    MaskRowsFilter filter_;
    std::vector<TColor32> out_;
    std::vector<TColor32> maskOut_;
    std::int32_t known_ = 0;
    std::int32_t written_ = 0;
};

// Hands the source's rows on, ruled or as read; memory refused on the way is the engine's
// refusal.
void Produce(RowSource& source, const KeepSettings& settings, bool wantMask, BandPort& port) {
    detail::RefusingMemory([&] { ProduceStreaming(source, settings, wantMask, port); });
}

} // namespace

std::uint64_t KeepHeldBytesPerPixel(const KeepSettings& settings) {
    return settings.Filter ? sizeof(TColor32) + 1 : 0;
}

void StartSinks(std::int32_t width, std::int32_t height, RowSink& render, RowSink* mask) {
    render.Start(width, height);
    if (mask != nullptr) {
        mask->Start(width, height);
    }
}

void FinishSinks(RowSink& render, RowSink* mask) {
    render.Finish();
    if (mask != nullptr) {
        mask->Finish();
    }
}

void KeepColours(RowSource& source, const KeepSettings& settings, RowSink& render, RowSink* mask) {
    if (settings.Filter && settings.Rule != nullptr) {
        throw EngineError("The filter takes the render pass's own rule");
    }
    StartSinks(source.Width(), source.Height(), render, mask);
    // A picture a few rows high holds bands of a few rows.
    const auto width = static_cast<std::size_t>(source.Width());
    const std::size_t bandPixels = width * std::min(BandRows, source.Height());
    const auto prepare = [width, bandPixels, mask](Band& band) {
        band.width = width;
        band.render.resize(bandPixels);
        if (mask != nullptr) {
            band.mask.resize(bandPixels);
        }
    };
    BandPort queue(BandCount, prepare);
    const auto produce = [&] { Produce(source, settings, mask != nullptr, queue); };
    Band lentInto; // where lent rows are ruled, made when the first come
    std::unique_ptr<FilteredWriter> filtered;
    if (settings.Filter) {
        detail::RefusingMemory([&] {
            filtered = std::make_unique<FilteredWriter>(source.Width(), source.Height(), settings,
                                                        render, mask);
        });
    }
    const auto write = [&](const Handed& handed) {
        if (filtered) {
            const TColor32* rows =
                handed.band != nullptr ? handed.band->render.data() : handed.lent;
            detail::RefusingMemory([&] { filtered->Take(rows, handed.rows); });
            if (handed.band != nullptr) {
                queue.GiveBack(handed.band);
            } else {
                source.GiveBackRows(handed.rows);
            }
            return;
        }
        if (handed.band != nullptr) {
            WriteBand(*handed.band, settings, render, mask);
            queue.GiveBack(handed.band);
            return;
        }
        if (lentInto.render.empty()) {
            prepare(lentInto);
        }
        WriteLent(handed.lent, handed.rows, lentInto, settings, render, mask);
        source.GiveBackRows(handed.rows);
    };
    queue.Run(produce, write, PreferWakingSoon);
    FinishSinks(render, mask);
}

} // namespace tintavo
