#include "engine/formats/JpegDecoding.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace tintavo::detail {

namespace {

// A Huffman-coded JPEG spends at least one bit on every 8 x 8 block of every component it codes
// (a DC difference code, and in sequential files an end-of-block code too), however uniform the
// picture: at most 512 pixels a byte for greyscale, fewer for colour. A quarter of that is
// refused as a header that lies, before its pixels are allocated and decoded. Photographs need
// a byte for every 2 to 25 pixels; even cut to a tenth they stay far inside the bound.
constexpr std::uint64_t MaxPixelsPerFileByte = 2048;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemReason() {
    return std::strerror(errno);
}

// The functions that call into libjpeg; see JpegTrap.h for why they look like this.

bool JpegReadHeader(JpegDecoder* decoder, std::span<const std::uint8_t> bytes, bool keepExif,
                    bool keepIcc) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& info = decoder->info;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (keepIcc) {
        SaveMetadataMarkers(info);
    } else if (keepExif) {
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    }
    jpeg_read_header(&info, TRUE);
    switch (info.out_color_space) {
    case JCS_RGB:
        // The same decoded values as plain RGB, packed as the buffer stores its pixels
        // (blue, green, red, alpha 255).
        info.out_color_space = JCS_EXT_BGRA;
        decoder->layout = JpegLayout::Colour;
        break;
    case JCS_GRAYSCALE:
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = 236;
        decoder->layout = JpegLayout::Grey;
        break;
    case JCS_CMYK:
        decoder->layout = JpegLayout::Cmyk;
        break;
    default:
        std::snprintf(decoder->trap.message, sizeof decoder->trap.message,
                      "Unsupported JPEG colour space (%d components)", info.num_components);
        return false;
    }
    jpeg_calc_output_dimensions(&info);
    return true;
}

bool JpegCollectMetadata(JpegDecoder* decoder, PictureMetadata* metadata) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    *metadata = CollectJpegMetadata(decoder->info);
    return true;
}

void ConvertJpegRow(const JpegDecoder& decoder, const JSAMPLE* in, TColor32* row,
                    JDIMENSION width) {
    if (decoder.layout == JpegLayout::Grey) {
        const JSAMPLE* levels = decoder.info.colormap[0];
        for (JDIMENSION x = 0; x < width; ++x) {
            row[x] = GreyPixel(levels[in[x]], 255u);
        }
    } else if (decoder.layout == JpegLayout::Cmyk) {
        // Adobe's CMYK JPEGs store inverted inks: 255 is no ink.
        for (JDIMENSION x = 0; x < width; ++x) {
            const unsigned k = in[4 * x + 3];
            row[x] = 0xFF000000u | (in[4 * x] * k / 255u) << 16 | (in[4 * x + 1] * k / 255u) << 8 |
                     (in[4 * x + 2] * k / 255u);
        }
    }
}

} // namespace

namespace {

// Files from this size on are read by two threads, half each, into memory whose pages the
// second thread has taken from the end while the first clears it from the start: taking fresh
// pages and copying from the system's cache cost about the same, and the other core is free.
constexpr std::uint64_t SplitRead = 16 << 20;

// Reads up to `count` bytes at `offset`; the number read (fewer when the file ends first), or
// -1 with errno set.
std::int64_t ReadAt(int fd, std::uint8_t* out, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

void TakePagesFromTheEnd(std::uint8_t* start, std::uint8_t* end) {
#if defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t Page = 4096;
    constexpr std::size_t Step = 4 << 20;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + Page - 1) & ~(Page - 1);
    for (auto last = reinterpret_cast<std::uintptr_t>(end) & ~(Page - 1); last > first;) {
        const std::uintptr_t from = last - first > Step ? last - Step : first;
        if (madvise(reinterpret_cast<void*>(from), last - from, MADV_POPULATE_WRITE) != 0) {
            return; // an older system: the pages are taken as they are written
        }
        last = from;
    }
#else
    (void)start;
    (void)end;
#endif
}

} // namespace

namespace {

struct OpenedFile {
    FilePtr file;
    std::uint64_t size = 0;
};

// A regular file opened for reading. The open itself must not wait: opening a FIFO waits for a
// writer (and a device may wait too), so it is opened without blocking and its kind checked
// before anything reads it.
OpenedFile OpenRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw EngineError("Cannot open the picture file: " + SystemReason());
    }
    OpenedFile opened{FilePtr(::fdopen(fd, "rb"))};
    if (!opened.file) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        throw EngineError("Cannot open the picture file: " + SystemReason());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw EngineError("Cannot read the picture file: " + SystemReason());
    }
    if (!S_ISREG(info.st_mode)) {
        throw EngineError("Not a picture file");
    }
    // A regular file's reads never wait; the flag goes so that they behave as any other's.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

} // namespace

std::vector<std::uint8_t> ReadFileStart(const std::filesystem::path& path, std::size_t count) {
    try {
        const OpenedFile opened = OpenRegularFile(path);
        std::vector<std::uint8_t> bytes(count);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), opened.file.get()));
        return bytes;
    } catch (const EngineError&) {
        return {};
    }
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    const OpenedFile opened = OpenRegularFile(path);
    const FilePtr& file = opened.file;
    const std::uint64_t size = opened.size;
    RequireMemory(size);
    std::vector<std::uint8_t> bytes;
    if (size >= SplitRead) {
        bytes.reserve(static_cast<std::size_t>(size));
        try {
            // The second half's pages, from the end, while the first half is cleared.
            std::jthread taker(TakePagesFromTheEnd, bytes.data() + size / 2, bytes.data() + size);
            bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::system_error&) {
            bytes.resize(static_cast<std::size_t>(size));
        }
        const int fd = fileno(file.get());
        const std::size_t half = static_cast<std::size_t>(size / 2);
        std::int64_t second = 0;
        int secondError = 0;
        std::int64_t first = 0;
        {
            const auto readSecond = [&] {
                second =
                    ReadAt(fd, bytes.data() + half, bytes.size() - half, static_cast<off_t>(half));
                secondError = errno;
            };
            std::jthread reader;
            try {
                reader = std::jthread(readSecond);
            } catch (const std::system_error&) {
                readSecond();
            }
            first = ReadAt(fd, bytes.data(), half, 0);
        }
        if (first < 0 || second < 0) {
            errno = first < 0 ? errno : secondError;
            throw EngineError("Cannot read the picture file: " + SystemReason());
        }
        // The file was shortened meanwhile: what was read of it, in order.
        bytes.resize(static_cast<std::size_t>(first) < half
                         ? static_cast<std::size_t>(first)
                         : half + static_cast<std::size_t>(second));
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (got < bytes.size()) {
        if (std::ferror(file.get())) {
            throw EngineError("Cannot read the picture file: " + SystemReason());
        }
        bytes.resize(got); // the file was shortened meanwhile
    }
    return bytes;
}

void CheckPixelCount(std::int64_t width, std::int64_t height, const PictureReadOptions& options) {
    if (width > options.MaxSide || height > options.MaxSide) {
        throw EngineError("The picture is " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels, more than the output holds (" +
                          std::to_string(options.MaxSide) + " a side)");
    }
    if (width * height > options.MaxPixels) {
        throw EngineError("Can't allocate the DIB handle");
    }
}

std::unique_ptr<JpegDecoder> MakeJpegDecoder() {
    auto decoder = std::make_unique<JpegDecoder>();
    std::memset(decoder.get(), 0, sizeof(JpegDecoder));
    decoder->info.err = ArmJpegTrap(decoder->trap);
    return decoder;
}

PictureMetadata OpenJpeg(JpegDecoder& decoder, std::span<const std::uint8_t> bytes,
                         const PictureReadOptions& options) {
    if (!JpegReadHeader(&decoder, bytes, options.AutoOrient, options.Metadata != nullptr)) {
        throw EngineError(decoder.trap.message);
    }
    PictureMetadata metadata;
    if ((options.AutoOrient || options.Metadata != nullptr) &&
        !JpegCollectMetadata(&decoder, &metadata)) {
        throw EngineError(decoder.trap.message);
    }
    return metadata;
}

std::uint64_t CheckJpegClaims(const jpeg_decompress_struct& info, std::size_t fileBytes,
                              const PictureReadOptions& options) {
    const std::int64_t width = info.output_width;
    const std::int64_t height = info.output_height;
    CheckPixelCount(width, height, options);
    const auto pixels = static_cast<std::uint64_t>(width * height);
    // Arithmetic coding adapts to a uniform picture until a block costs next to nothing, so no
    // such floor holds for it: the memory check alone bounds those files.
    if (info.arith_code == FALSE && pixels > SaturatingTimes(MaxPixelsPerFileByte, fileBytes)) {
        throw EngineError("The JPEG file is too small for the size its header gives (" +
                          std::to_string(width) + " x " + std::to_string(height) + ")");
    }
    return pixels;
}

// A file of several scans keeps every coefficient (64 of 2 bytes a block), as does block
// smoothing over them.
std::uint64_t JpegDecoderBytes(jpeg_decompress_struct& info) {
    std::uint64_t bytes =
        SaturatingTimes(static_cast<std::uint64_t>(info.output_width) *
                            static_cast<std::uint64_t>(info.num_components),
                        static_cast<std::uint64_t>(info.max_v_samp_factor) * DCTSIZE * 4);
    if (jpeg_has_multiple_scans(&info) != FALSE) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const auto round = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
            bytes += round(component.width_in_blocks, component.h_samp_factor) *
                     round(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 *
                     sizeof(JCOEF);
        }
    }
    return bytes;
}

JSAMPARRAY JpegStart(JpegDecoder& decoder) {
    jpeg_decompress_struct& info = decoder.info;
    jpeg_start_decompress(&info);
    if (decoder.layout == JpegLayout::Colour) {
        return nullptr;
    }
    return (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
        info.output_width * static_cast<JDIMENSION>(info.out_color_components), 1);
}

bool JpegReadRow(JpegDecoder& decoder, JSAMPARRAY scratch, TColor32* row) {
    JSAMPROW into = scratch != nullptr ? scratch[0] : reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&decoder.info, &into, 1) != 1) {
        return false;
    }
    ConvertJpegRow(decoder, into, row, decoder.info.output_width);
    return true;
}

} // namespace tintavo::detail
