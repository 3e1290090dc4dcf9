#include "engine/formats/PngWriter.h"

#include "engine/core/EngineError.h"
#include "engine/formats/DeflateEnd.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

// A band is deflated on its own (no dictionary carried over from the band before), which costs
// next to nothing at this size against the 32 KiB window.
constexpr std::size_t BandBytes = 1 << 20;
// The pieces libdeflate packs, each on its own: small enough that it packs each into a single
// block, which lets the pieces be joined.
constexpr std::size_t PieceBytes = 32 << 10;
// Photographs: zlib's fastest level over rows less the row above ("Up") comes out about as
// small as the default level with adaptive filters, several times faster. (Paeth gains 1 to 2
// percent for a tenth more time; run-length matching alone loses half again in size.)
constexpr int DeflateLevel = 1;

constexpr std::uint8_t FilterNone = 0;
constexpr std::uint8_t FilterUp = 2;

// A band's packed bytes, in a buffer that keeps its size from band to band: growing a vector
// zeroes what it adds, which for a piece's room costs as much as filtering it.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;

    // Room for `count` bytes after the first `size`.
    std::uint8_t* Room(std::size_t count) {
        if (bytes.size() < size + count) {
            bytes.resize(std::max(size + count, 2 * bytes.size()));
        }
        return bytes.data() + size;
    }
    void Append(std::span<const std::uint8_t> more) {
        std::copy(more.begin(), more.end(), Room(more.size()));
        size += more.size();
    }
};

struct Packed {
    Output data;
    uLong adler = 0;
    std::vector<std::uint8_t> filtered; // the band's rows, handed back for the next band to reuse
};

// Threads that run the bands' deflating, the results taken back in order through futures.
class Pool {
public:
    explicit Pool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break; // fewer threads, or none: Submit then runs the task itself
            }
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        workers_.clear(); // joins
    }

    std::size_t Size() const { return workers_.size(); }

    std::future<Packed> Submit(std::function<Packed()> job) {
        std::packaged_task<Packed()> task(std::move(job));
        std::future<Packed> result = task.get_future();
        if (workers_.empty()) {
            task();
            return result;
        }
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result;
    }

private:
    void Work() {
        while (true) {
            std::packaged_task<Packed()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) {
                    return; // what is left is not wanted any more
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<Packed()>> tasks_;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A row of colour pixels less the row above, byte by byte, in the PNG's red, green, blue order:
// the "Up" filter. Bytes subtract the same before they are picked out of the pixels as after, so
// four pixels are subtracted at once and then packed.
void UpRgbRow(const TColor32* row, const TColor32* above, std::int32_t width, std::uint8_t* out) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i middle = _mm_set1_epi32(0xFF00);
    const __m128i first = _mm_set1_epi64x(0xFFFFFF);
    const __m128i second = _mm_set1_epi64x(0xFFFFFF000000);
    // Four pixels' 12 bytes are stored as 14: the pixel after them, written next, has the rest.
    for (; x + 4 < width; x += 4) {
        const __m128i diff =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
        // Each pixel as red, green, blue and a zero byte; then each half's two pixels as six
        // bytes.
        const __m128i rgb = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(diff, 16), low), _mm_and_si128(diff, middle)),
            _mm_slli_epi32(_mm_and_si128(diff, low), 16));
        const __m128i pairs =
            _mm_or_si128(_mm_and_si128(rgb, first), _mm_and_si128(_mm_srli_epi64(rgb, 8), second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x), pairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 6),
                         _mm_unpackhi_epi64(pairs, pairs));
    }
#endif
    for (; x < width; ++x) {
        const TColor32 col = row[x];
        const TColor32 up = above[x];
        out[3 * x] = static_cast<std::uint8_t>(RedOf(col) - RedOf(up));
        out[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(col) - GreenOf(up));
        out[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(col) - BlueOf(up));
    }
}

// One row as the PNG stores it: its filter byte, then its bytes. Colour and coverage rows are
// stored less the row above (`above`, zeros above the first row); a black and white mask's bits
// as they are.
void FilterRow(const TColor32* row, const TColor32* above, std::int32_t width, PngLayout layout,
               std::uint8_t* out) {
    if (layout == PngLayout::Rgb) {
        out[0] = FilterUp;
        UpRgbRow(row, above, width, out + 1);
        return;
    }
    if (layout == PngLayout::Grey8) {
        out[0] = FilterUp;
        for (std::int32_t x = 0; x < width; ++x) {
            out[1 + x] = static_cast<std::uint8_t>(BlueOf(row[x]) - BlueOf(above[x]));
        }
        return;
    }
    out[0] = FilterNone;
    std::uint8_t* bits = out + 1;
    std::fill_n(bits, (static_cast<std::size_t>(width) + 7) / 8, 0);
    for (std::int32_t x = 0; x < width; ++x) {
        // The red channel's top bit: 1 for white, 0 for black.
        bits[x / 8] |= static_cast<std::uint8_t>(((row[x] >> 23) & 1u) << (7 - x % 8));
    }
}

std::size_t RowBytes(PngLayout layout, std::int32_t width) {
    const auto pixels = static_cast<std::size_t>(width);
    return layout == PngLayout::Rgb     ? pixels * 3
           : layout == PngLayout::Grey8 ? pixels
                                        : (pixels + 7) / 8;
}

// What a thread keeps from band to band: the zlib state and the buffers, so that no band pays
// for fresh memory.
struct Scratch {
    z_stream z{};
    int strategy = -1;
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> packer{
        nullptr, libdeflate_free_compressor};
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> checker{
        nullptr, libdeflate_free_decompressor};
    std::vector<std::uint8_t> piece;
    std::vector<std::uint8_t> trial;
    std::vector<std::uint8_t> out;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (strategy >= 0) {
            deflateEnd(&z);
        }
    }

    void Prepare(int wanted) {
        if (strategy == wanted) {
            deflateReset(&z);
            return;
        }
        if (strategy >= 0) {
            deflateEnd(&z);
            strategy = -1;
        }
        z = z_stream{};
        if (deflateInit2(&z, DeflateLevel, Z_DEFLATED, -15, 8, wanted) != Z_OK) {
            throw std::runtime_error("cannot start the PNG compression");
        }
        strategy = wanted;
    }
};

// The suffixes that end a piece packed as one block at a byte boundary, after the zero bits
// that fill its last byte: an empty stored block whose header those bits hold when there are
// three or more, or whose header takes a byte more when there are fewer.
constexpr std::uint8_t EndAfterThreeBits[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::uint8_t EndAfterFewerBits[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
// A final empty block of fixed codes, to close a trial.
constexpr std::uint8_t FinalEmptyBlock[] = {0x03, 0x00};

// True when `packed` (a piece of `size` bytes, its last block no longer final), then `end`,
// inflate to the piece.
bool Inflates(Scratch& scratch, std::span<const std::uint8_t> packed,
              std::span<const std::uint8_t> end, const std::uint8_t* piece, std::size_t size) {
    std::vector<std::uint8_t>& trial = scratch.trial;
    trial.assign(packed.begin(), packed.end());
    trial.insert(trial.end(), end.begin(), end.end());
    trial.insert(trial.end(), std::begin(FinalEmptyBlock), std::end(FinalEmptyBlock));
    scratch.piece.resize(size);
    std::size_t read = 0;
    return libdeflate_deflate_decompress_ex(scratch.checker.get(), trial.data(), trial.size(),
                                            scratch.piece.data(), size, &read,
                                            nullptr) == LIBDEFLATE_SUCCESS &&
           read == trial.size() && std::equal(piece, piece + size, scratch.piece.begin());
}

// The ending that joins a packed piece, its last block no longer final, to what follows: the
// empty stored block's header fits in the last byte's padding when that is 3 bits or more.
std::span<const std::uint8_t> Ending(int paddingBits) {
    if (paddingBits >= 3) {
        return EndAfterThreeBits;
    }
    return EndAfterFewerBits;
}

// Packs a piece by libdeflate, about twice as fast as zlib's fastest level and as small, onto
// `out`. libdeflate ends its stream with a final block at a byte's end: a piece packed as one
// block is joined to the next by marking that block not final and ending it with an empty
// stored block. Which of the two endings fits depends on the bits of padding, which libdeflate
// does not tell: the block's header gives them nearly always, and where it cannot, the piece is
// inflated with each ending in turn. False, with `out` as it was, for a piece it packs into
// several blocks.
bool PackPiece(Scratch& scratch, const std::uint8_t* piece, std::size_t size, bool final,
               Output& out) {
    if (!scratch.packer) {
        scratch.packer.reset(libdeflate_alloc_compressor(1));
        scratch.checker.reset(libdeflate_alloc_decompressor());
        if (!scratch.packer || !scratch.checker) {
            throw std::runtime_error("cannot start the PNG compression");
        }
    }
    const std::size_t bound = libdeflate_deflate_compress_bound(scratch.packer.get(), size);
    std::uint8_t* const start = out.Room(bound + sizeof EndAfterFewerBits);
    const std::size_t packed =
        libdeflate_deflate_compress(scratch.packer.get(), piece, size, start, bound);
    // The first block's first bit says it is the final one: the only one.
    if (packed == 0 || (start[0] & 1u) == 0) {
        return false;
    }
    const std::span<const std::uint8_t> block(start, packed);
    if (final) {
        out.size += packed;
        return true;
    }
    int padding = detail::DeflatePaddingBits(block);
    start[0] &= 0xFEu;
    if (padding < 0) {
        // The header cannot tell: the ending is the one that inflates to the piece.
        padding = Inflates(scratch, block, Ending(3), piece, size)   ? 3
                  : Inflates(scratch, block, Ending(0), piece, size) ? 0
                                                                     : -1;
        if (padding < 0) {
            return false;
        }
    }
    const std::span<const std::uint8_t> end = Ending(padding);
    std::copy(end.begin(), end.end(), start + packed);
    out.size += packed + end.size();
    return true;
}

// A piece libdeflate would pack into several blocks: zlib's fastest level, the stream flushed
// to a byte's end, or ended when it is the last.
void PackPieceSlowly(Scratch& scratch, const std::uint8_t* piece, std::size_t size, bool final,
                     bool rle, Output& out) {
    scratch.Prepare(rle ? Z_RLE : Z_DEFAULT_STRATEGY);
    z_stream& z = scratch.z;
    scratch.out.resize(
        std::max<std::size_t>(scratch.out.size(), deflateBound(&z, static_cast<uLong>(size)) + 64));
    z.next_in = const_cast<Bytef*>(piece);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = scratch.out.data();
    z.avail_out = static_cast<uInt>(scratch.out.size());
    const int result = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    if ((final && result != Z_STREAM_END) || (!final && (result != Z_OK || z.avail_in != 0))) {
        throw std::runtime_error("cannot compress the PNG");
    }
    out.Append({scratch.out.data(), z.total_out});
}

// Deflates one band of filtered rows. Every piece but the stream's last ends at a byte's end, so
// the next band's output follows on a byte boundary of the same stream. `filtered`, and `spare`
// as the result's data, come back in the result, to be used again.
Packed PackBand(std::vector<std::uint8_t> filtered, Output spare, PngLayout layout, bool last) {
    thread_local Scratch scratch;
    Packed packed;
    packed.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    packed.data = std::move(spare);
    packed.data.size = 0;
    const bool rle = layout == PngLayout::Mask1Bit;
    for (std::size_t at = 0; at < filtered.size(); at += PieceBytes) {
        const std::size_t size = std::min(PieceBytes, filtered.size() - at);
        const bool final = last && at + size == filtered.size();
        if (!PackPiece(scratch, filtered.data() + at, size, final, packed.data)) {
            PackPieceSlowly(scratch, filtered.data() + at, size, final, rle, packed.data);
        }
    }
    packed.filtered = std::move(filtered);
    return packed;
}

} // namespace

struct PngRowEncoder::State {
    std::FILE* file;
    PngLayout layout;
    ExportMetadata metadata;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bandRows = 1;
    std::int32_t rowsSeen = 0;
    bool started = false;
    bool first = true;
    uLong adler = 1;          // adler32 of nothing
    std::size_t rowBytes = 0; // a filtered row's, its filter byte included
    // The band being gathered, its rows filtered as they come (while they are in the cache), and
    // the last row given, which the next is filtered against (zeros above the first).
    std::vector<std::uint8_t> band;
    std::int32_t bandCount = 0;
    std::vector<TColor32> above;
    std::deque<std::future<Packed>> pending;
    // Buffers of bands already written, for the next ones: fresh memory costs a page fault a
    // page, as much as the deflating of it.
    std::vector<std::vector<std::uint8_t>> spareBands;
    std::vector<Output> spareOutputs;
    Pool pool;

    State(std::FILE* out, PngLayout kind, ExportMetadata kept)
        : file(out), layout(kind), metadata(std::move(kept)),
          pool(std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u)) {}

    void Write(const std::uint8_t* bytes, std::size_t size) {
        if (size != 0 && std::fwrite(bytes, 1, size, file) != size) {
            throw WriteFailure(errno);
        }
    }
    void Write(const std::vector<std::uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }

    // One chunk whose data is the pieces one after the other.
    void WriteChunk(const char* type,
                    std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> pieces) {
        std::size_t size = 0;
        for (const auto& piece : pieces) {
            size += piece.second;
        }
        std::vector<std::uint8_t> head;
        PutU32(head, static_cast<std::uint32_t>(size));
        head.insert(head.end(), type, type + 4);
        // libdeflate's CRC-32, the same as zlib's, is about four times as fast.
        std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
        Write(head);
        for (const auto& [bytes, length] : pieces) {
            if (length != 0) {
                crc = libdeflate_crc32(crc, bytes, length);
                Write(bytes, length);
            }
        }
        std::vector<std::uint8_t> tail;
        PutU32(tail, crc);
        Write(tail);
    }
    void WriteChunk(const char* type, const std::vector<std::uint8_t>& data) {
        WriteChunk(type, {{data.data(), data.size()}});
    }

    // The chunks of the metadata, between the header and the pixels.
    void WriteMetadata() {
        if (!metadata.Icc.empty()) {
            // "ICC profile", its end, the compression method (deflate), the profile deflated.
            static constexpr std::uint8_t name[] = "ICC profile";
            static constexpr std::uint8_t method = 0;
            uLongf packedSize = compressBound(static_cast<uLong>(metadata.Icc.size()));
            std::vector<std::uint8_t> packed(packedSize);
            if (compress2(packed.data(), &packedSize, metadata.Icc.data(),
                          static_cast<uLong>(metadata.Icc.size()), Z_BEST_COMPRESSION) != Z_OK) {
                throw std::runtime_error("cannot compress the ICC profile");
            }
            WriteChunk("iCCP", {{name, sizeof name}, {&method, 1}, {packed.data(), packedSize}});
        }
        if (metadata.Exif.size() > 6) {
            // The TIFF structure alone: the chunk has no "Exif\0\0" before it.
            WriteChunk("eXIf", {{metadata.Exif.data() + 6, metadata.Exif.size() - 6}});
        }
        if (!metadata.Xmp.empty()) {
            // The keyword, its end, no compression (flag and method 0), an empty language tag
            // and translated keyword, each ended, then the packet.
            static constexpr std::uint8_t head[] = "XML:com.adobe.xmp\0\0\0\0"; // and one more end
            WriteChunk("iTXt", {{head, sizeof head}, {metadata.Xmp.data(), metadata.Xmp.size()}});
        }
    }

    // Writes the oldest band once it is packed.
    void WriteOldest() {
        Packed packed = pending.front().get();
        pending.pop_front();
        adler = adler32_combine(adler, packed.adler, static_cast<z_off_t>(packed.filtered.size()));
        // The zlib header before the first band: deflate, 32 KiB window, fastest level; the
        // check value after the last.
        static constexpr std::uint8_t header[] = {0x78, 0x01};
        std::vector<std::uint8_t> check;
        if (pending.empty() && rowsSeen == height) {
            PutU32(check, static_cast<std::uint32_t>(adler));
        }
        WriteChunk("IDAT", {{header, first ? sizeof header : 0},
                            {packed.data.bytes.data(), packed.data.size},
                            {check.data(), check.size()}});
        first = false;
        spareBands.push_back(std::move(packed.filtered));
        spareOutputs.push_back(std::move(packed.data));
    }

    void SubmitBand() {
        std::vector<std::uint8_t> next;
        if (!spareBands.empty()) {
            next = std::move(spareBands.back());
            spareBands.pop_back();
        }
        next.resize(band.size());
        Output out;
        if (!spareOutputs.empty()) {
            out = std::move(spareOutputs.back());
            spareOutputs.pop_back();
        }
        std::vector<std::uint8_t> filtered = std::exchange(band, std::move(next));
        filtered.resize(static_cast<std::size_t>(bandCount) * rowBytes);
        const bool last = rowsSeen == height;
        const PngLayout kind = layout;
        pending.push_back(pool.Submit(
            [filtered = std::move(filtered), out = std::move(out), kind, last]() mutable {
                return PackBand(std::move(filtered), std::move(out), kind, last);
            }));
        bandCount = 0;
        // Enough bands in flight to keep every thread busy, and no more held in memory.
        while (pending.size() > pool.Size() + 1) {
            WriteOldest();
        }
    }
};

PngRowEncoder::PngRowEncoder(std::FILE* file, PngLayout layout, ExportMetadata metadata)
    : state_(std::make_unique<State>(file, layout, std::move(metadata))) {}

PngRowEncoder::~PngRowEncoder() = default;

void PngRowEncoder::Start(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        throw std::runtime_error("cannot write an empty picture as PNG");
    }
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.started = true;
    s.rowBytes = RowBytes(s.layout, width) + 1;
    s.bandRows = static_cast<std::int32_t>(
        std::clamp<std::size_t>(BandBytes / s.rowBytes, 1, static_cast<std::size_t>(height)));
    s.band.resize(static_cast<std::size_t>(s.bandRows) * s.rowBytes);
    s.above.assign(static_cast<std::size_t>(width), 0);
    s.Write({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    std::vector<std::uint8_t> header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    header.push_back(s.layout == PngLayout::Mask1Bit ? 1 : 8); // bit depth
    header.push_back(s.layout == PngLayout::Rgb ? 2 : 0);      // colour type: RGB, or grey
    header.push_back(0);                                       // deflate
    header.push_back(0);                                       // adaptive filtering
    header.push_back(0);                                       // not interlaced
    s.WriteChunk("IHDR", header);
    s.WriteMetadata();
}

void PngRowEncoder::WriteRows(const TColor32* rows, std::int32_t count) {
    State& s = *state_;
    if (!s.started || count > s.height - s.rowsSeen) {
        throw std::runtime_error("the PNG encoder cannot take these rows");
    }
    if (count <= 0) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const TColor32* row = rows + static_cast<std::size_t>(i) * s.width;
        FilterRow(row, i == 0 ? s.above.data() : row - s.width, s.width, s.layout,
                  s.band.data() + static_cast<std::size_t>(s.bandCount) * s.rowBytes);
        ++s.bandCount;
        ++s.rowsSeen;
        if (s.bandCount == s.bandRows || s.rowsSeen == s.height) {
            s.SubmitBand();
        }
    }
    const TColor32* last = rows + static_cast<std::size_t>(count - 1) * s.width;
    std::copy(last, last + s.width, s.above.begin());
}

void PngRowEncoder::Finish() {
    State& s = *state_;
    if (!s.started || s.rowsSeen != s.height) {
        throw std::runtime_error("the PNG encoder has not had all its rows");
    }
    while (!s.pending.empty()) {
        s.WriteOldest();
    }
    s.WriteChunk("IEND", {});
}

} // namespace tintavo
