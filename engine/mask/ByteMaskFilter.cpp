#include "engine/mask/MaskFilter.h"

// The filter on the compact byte mask of the stream's filtered keep, its rows cleaned as they
// come: the passes over the bytes themselves. (FilterMask, in MaskFilter.cpp, works on a packed
// copy of a whole mask instead, which pays where the mask is 32 bits a pixel.)

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintavo {

namespace {

// Erosion and fill share one engine: a pixel of the colour the pass works on (`from`) turns
// into the other one when its count of white neighbours says so. Either rule is monotone:
// erosion only removes white, fill only adds it, so a pixel that qualifies keeps qualifying
// until it changes. The pass therefore ends in the same mask whatever the order of the
// changes, and only the pixels around a change need looking at again.
//
// One raster scan visits every interior pixel once, changing it at once when it qualifies.
// Neighbours of a change that the scan has not reached yet will be visited anyway; the ones it
// has already passed go on a stack and are checked again straight away. Every pixel changes at
// most once and each change pushes at most eight pixels, so the work is linear in the size of
// the mask.
//
// The mask is one byte a pixel, 255 or 0: the lowest bit of a pixel is set exactly when it is
// white.
class MaskPass {
public:
    using Value = std::uint8_t;

    MaskPass(Value* pixels, std::uint32_t width, std::uint32_t height, bool erode, Value white,
             Value black)
        : pixels_(pixels), width_(width), height_(height), erode_(erode),
          from_(erode ? white : black), to_(erode ? black : white), last_(height - 1) {}

    // Scans rows from to last - 1, which become the last rows that change; the rows above were
    // scanned before, with the rows below them as they were then, and the row `last` is known.
    // A pass whose rows come in order runs this for each new stretch of rows.
    void Scan(std::uint32_t from, std::uint32_t last) {
        last_ = last;
        for (std::uint32_t y = from; y < last_; ++y) {
            std::uint32_t x = 1;
#if defined(__SSE2__)
            // Several pixels at a time; on most of a mask none of them qualifies.
            const Value* row = pixels_ + Index(0, y);
            for (; x + Lanes < width_; x += Lanes) {
                unsigned lanes = QualifyingLanes(row + x);
                while (lanes != 0) {
                    const auto lane = static_cast<std::uint32_t>(std::countr_zero(lanes));
                    // A pixel that qualified still does: nothing the change of an earlier one
                    // sets off reaches pixels the scan has not passed.
                    Change(x + lane, y);
                    lanes = QualifyingLanes(row + x) & ~((2u << lane) - 1u);
                }
            }
#endif
            for (; x + 1 < width_; ++x) {
                Visit(x, y);
            }
        }
    }

    // Rows above `first` will not change any more: they are no longer looked at again.
    void Settled(std::uint32_t first) {
        first_ = std::max(first_, first);
    }

    // The first row the pass has changed, or the mask's height when it has changed none.
    std::uint32_t FirstChanged() const {
        return firstChanged_;
    }

private:
    struct Pixel {
        std::uint32_t x;
        std::uint32_t y;
    };

    std::size_t Index(std::uint32_t x, std::uint32_t y) const {
        return static_cast<std::size_t>(y) * width_ + x;
    }

    unsigned WhiteNeighbours(std::size_t i) const {
        const Value* up = pixels_ + i - width_;
        const Value* row = pixels_ + i;
        const Value* down = pixels_ + i + width_;
        return (up[-1] & 1u) + (up[0] & 1u) + (up[1] & 1u) + (row[-1] & 1u) + (row[1] & 1u) +
               (down[-1] & 1u) + (down[0] & 1u) + (down[1] & 1u);
    }

    // Erosion: fewer than three white neighbours (S < 765). Fill: five or more (S > 1020).
    bool Qualifies(std::size_t i) const {
        const unsigned white = WhiteNeighbours(i);
        return erode_ ? white < 3 : white > 4;
    }

#if defined(__SSE2__)
    static constexpr std::uint32_t Lanes = 16;

    // One bit for each of the Lanes interior pixels from `at` that is of the pass's colour and
    // qualifies.
    unsigned QualifyingLanes(const Value* at) const {
        const auto load = [](const Value* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const Value* up = at - width_;
        const Value* down = at + width_;
        const __m128i candidate = _mm_cmpeq_epi8(load(at), _mm_set1_epi8(static_cast<char>(from_)));
        if (_mm_movemask_epi8(candidate) == 0) {
            return 0;
        }
        const __m128i one = _mm_set1_epi8(1);
        const auto bit = [&](const Value* p) { return _mm_and_si128(load(p), one); };
        const __m128i white = _mm_add_epi8(_mm_add_epi8(_mm_add_epi8(bit(up - 1), bit(up)),
                                                        _mm_add_epi8(bit(up + 1), bit(at - 1))),
                                           _mm_add_epi8(_mm_add_epi8(bit(at + 1), bit(down - 1)),
                                                        _mm_add_epi8(bit(down), bit(down + 1))));
        const __m128i qualifies = erode_ ? _mm_cmplt_epi8(white, _mm_set1_epi8(3))
                                         : _mm_cmpgt_epi8(white, _mm_set1_epi8(4));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(candidate, qualifies)));
    }
#endif

    void Visit(std::uint32_t x, std::uint32_t y) {
        const std::size_t i = Index(x, y);
        if (pixels_[i] == from_ && Qualifies(i)) {
            Change(x, y);
        }
    }

    // Changes the pixel under the scan and follows what that sets off among the pixels the
    // scan has passed.
    void Change(std::uint32_t x, std::uint32_t y) {
        const std::size_t i = Index(x, y);
        pixels_[i] = to_;
        firstChanged_ = std::min(firstChanged_, y);
        Reserve();
        // The scan has passed four of the neighbours.
        Push(x - 1, y, i, x > 1);
        Push(x - 1, y - 1, i, x > 1 && y > first_);
        Push(x, y - 1, i, y > first_);
        Push(x + 1, y - 1, i, x + 2 < width_ && y > first_);
        Drain(i);
    }

    void Reserve() {
        if (stack_.size() < top_ + 8) {
            stack_.resize(stack_.size() * 2 + 64);
        }
    }

    // Queues an interior neighbour of the pass's colour that the scan at `cursor` has passed.
    // An unconditional write with a conditional count: on a noisy mask every such test is a
    // coin toss for the branch predictor. Every neighbour of an interior pixel lies in the
    // array, so the read is safe even for the outermost pixels that `inside` leaves out.
    void Push(std::uint32_t x, std::uint32_t y, std::size_t cursor, bool inside) {
        const std::size_t n = Index(x, y);
        const bool push = inside & (n < cursor) & (pixels_[n] == from_);
        stack_[top_] = {x, y};
        top_ += push ? 1 : 0;
    }

    void Drain(std::size_t cursor) {
        while (top_ != 0) {
            const Pixel p = stack_[--top_];
            const std::size_t i = Index(p.x, p.y);
            if (pixels_[i] != from_ || !Qualifies(i)) {
                continue;
            }
            pixels_[i] = to_;
            firstChanged_ = std::min(firstChanged_, p.y);
            Reserve();
            const bool left = p.x > 1;
            const bool right = p.x + 2 < width_;
            const bool up = p.y > first_;
            const bool down = p.y + 1 < last_;
            Push(p.x - 1, p.y, cursor, left);
            Push(p.x - 1, p.y - 1, cursor, left && up);
            Push(p.x, p.y - 1, cursor, up);
            Push(p.x + 1, p.y - 1, cursor, right && up);
            Push(p.x + 1, p.y, cursor, right);
            Push(p.x + 1, p.y + 1, cursor, right && down);
            Push(p.x, p.y + 1, cursor, down);
            Push(p.x - 1, p.y + 1, cursor, left && down);
        }
    }

    Value* pixels_;
    std::uint32_t width_;
    std::uint32_t height_;
    bool erode_;
    Value from_;
    Value to_;
    std::uint32_t first_ = 1;
    std::uint32_t last_; // the rows that change
    std::uint32_t firstChanged_ = height_;
    std::vector<Pixel> stack_;
    std::size_t top_ = 0;
};

// One pass over a byte mask whose rows come in order. Each stretch of new rows is scanned as it
// comes, the changes it sets off followed up into the rows above as the whole pass would.
//
// Which rows no later row can change: the pass is monotone (erosion makes more changes the less
// white there is, fill the more), so the most a later row can do is what the last known row
// turned all to the pass's target colour does, the rows below it alike. That is tried on a copy
// of the rows not yet final; the rows above the first one it changes are final, since the real
// rows to come do no more than that.
class RowsPass {
public:
    RowsPass(std::uint8_t* mask, std::uint32_t width, std::uint32_t height, bool erode)
        : mask_(mask), width_(width), height_(height), erode_(erode),
          pass_(mask, width, height, erode, 255, 0) {}

    // Rows 0 to known - 1 hold the pass's input; returns how many rows from the top are final.
    std::uint32_t Advance(std::uint32_t known) {
        if (known >= height_) {
            pass_.Scan(scanned_, height_ - 1);
            scanned_ = height_ - 1;
            final_ = height_;
            return final_;
        }
        if (known < 2 || known - 1 <= scanned_) {
            return final_;
        }
        pass_.Scan(scanned_, known - 1);
        scanned_ = known - 1;
        // The trial costs a copy of the rows not yet final: made every few rows, and more
        // rarely while a long stretch stays open, so that the copies stay linear in the mask.
        constexpr std::uint32_t TrialEvery = 16;
        if (known - tried_ >= std::max(TrialEvery, (known - final_) / 4)) {
            tried_ = known;
            final_ = std::max(final_, FinalRows(known));
            pass_.Settled(std::max(final_, 1u));
        }
        return final_;
    }

private:
    std::uint32_t FinalRows(std::uint32_t known) {
        // The copy starts at the last final row, which no longer changes: the trial may hold
        // it as its fixed first row.
        const std::uint32_t top = final_ == 0 ? 0 : final_ - 1;
        const std::uint32_t rows = known - top;
        if (rows < 3) {
            return final_;
        }
        const std::size_t first = static_cast<std::size_t>(top) * width_;
        trial_.assign(mask_ + first, mask_ + first + static_cast<std::size_t>(rows) * width_);
        std::fill_n(trial_.data() + static_cast<std::size_t>(rows - 1) * width_, width_,
                    erode_ ? 0 : 255);
        MaskPass trial(trial_.data(), width_, rows, erode_, 255, 0);
        // Only the row above the turned one sees a new neighbour; what follows from its changes
        // is followed up the rows above.
        trial.Scan(rows - 2, rows - 1);
        return std::min(top + trial.FirstChanged(), known - 1);
    }

    std::uint8_t* mask_;
    std::uint32_t width_;
    std::uint32_t height_;
    bool erode_;
    MaskPass pass_;
    std::uint32_t scanned_ = 1; // rows 1 to scanned_ - 1 are scanned
    std::uint32_t final_ = 0;
    std::uint32_t tried_ = 0;
    std::vector<std::uint8_t> trial_;
};

} // namespace

struct MaskRowsFilter::Passes {
    Passes(std::uint8_t* mask, std::uint32_t width, std::uint32_t height)
        : erosion(mask, width, height, true), fill(mask, width, height, false) {}
    RowsPass erosion;
    RowsPass fill;
};

MaskRowsFilter::MaskRowsFilter(std::uint8_t* mask, std::int32_t width, std::int32_t height) {
    if (width >= 3 && height >= 3) {
        passes_ = std::make_unique<Passes>(mask, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height));
    }
}

MaskRowsFilter::~MaskRowsFilter() = default;

std::int32_t MaskRowsFilter::Advance(std::int32_t known) {
    if (!passes_) {
        return known; // a mask too narrow or low to change
    }
    // The fill works on rows the erosion has finished with, and changes only rows above the
    // last of them, which the erosion no longer reads.
    const std::uint32_t eroded = passes_->erosion.Advance(static_cast<std::uint32_t>(known));
    return static_cast<std::int32_t>(passes_->fill.Advance(eroded));
}

} // namespace tintavo
