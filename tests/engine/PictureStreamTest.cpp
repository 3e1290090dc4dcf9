#include "engine/stream/PictureStream.h"
#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/core/ParallelRows.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PicturePreview.h"
#include "engine/formats/PictureReader.h"
#include "engine/mask/MaskFilter.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Gathers the rows it is given into a bitmap.
class BitmapSink final : public RowSink {
public:
    void Start(std::int32_t width, std::int32_t height) override {
        picture.Resize(width, height);
        next = 0;
    }
    void WriteRows(const TColor32* rows, std::int32_t count) override {
        std::copy_n(rows, static_cast<std::size_t>(count) * picture.Width(),
                    picture.ScanLine(next));
        next += count;
    }
    void Finish() override { finished = next == picture.Height(); }

    TBitmap32 picture;
    std::int32_t next = 0;
    bool finished = false;
};

bool SamePixels(const TBitmap32& a, const TBitmap32& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + a.PixelCount(), b.Bits());
}

// A JPEG with an EXIF block that gives `orientation`, put right after the start marker.
std::string WithOrientation(const std::string& jpeg, int orientation) {
    std::string exif("\xFF\xE1\x00\x22"
                     "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0",
                     28);
    exif += static_cast<char>(orientation);
    exif += std::string(7, '\0');
    return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

// Streams `file` and compares every result with the whole-picture path's.
void ExpectLikeWholePath(const std::string& file, const KeepSettings& settings,
                         bool autoOrient = true) {
    PictureReadOptions options;
    options.AutoOrient = autoOrient;
    TBitmap32 source;
    ReadPictureBytes(source, Bytes(file), options);
    TBitmap32 render;
    TBitmap32 mask;
    RenderPixels(source, settings.Cc, settings.Limits, render, mask);
    if (settings.Filter) {
        FilterMask(mask);
        RecomposePicture(source, mask, render);
    }

    const std::unique_ptr<RowSource> rows = OpenPictureRows(Bytes(file), options);
    BitmapSink streamedRender;
    BitmapSink streamedMask;
    KeepColours(*rows, settings, streamedRender, &streamedMask);
    EXPECT_TRUE(streamedRender.finished && streamedMask.finished);
    EXPECT_TRUE(SamePixels(streamedRender.picture, render)) << "rendered picture";
    EXPECT_TRUE(SamePixels(streamedMask.picture, mask)) << "mask";

    const std::unique_ptr<RowSource> again = OpenPictureRows(Bytes(file), options);
    JpegRowEncoder encoder;
    KeepColours(*again, settings, encoder);
    EXPECT_TRUE(encoder.TakeStream() == EncodeJpeg(render)) << "JPEG bytes";
}

TEST(PictureStream, GivesTheWholePicturePathsResults) {
    const KeepSettings plain{{200, 60, 50}, {60, 50, 50}, false};
    const KeepSettings filtered{{200, 60, 50}, {60, 50, 50}, true};
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{17, 9}, std::pair{333, 211},
                               std::pair{64, 600}, std::pair{1001, 67}}) {
        const TBitmap32 photo = test::MakePhoto(w, h, 3);
        std::vector<std::pair<std::string, std::string>> files = {
            {"colour", test::EncodeReferenceJpeg(photo)},
            {"grey", test::EncodeReferenceJpeg(photo, {.Grey = true})},
            {"progressive", test::EncodeReferenceJpeg(photo, {.Progressive = true})},
            {"bitmap", test::EncodeBitmap(photo, 24)},
        };
        const std::string colour = files.front().second;
        if (colour.size() > 4000) {
            files.emplace_back("truncated", colour.substr(0, colour.size() * 3 / 5));
        }
        for (const auto& [kind, file] : files) {
            for (const KeepSettings& settings : {plain, filtered}) {
                SCOPED_TRACE(testing::Message() << kind << ' ' << w << " x " << h
                                                << (settings.Filter ? " filtered" : ""));
                ExpectLikeWholePath(file, settings);
            }
        }
    }
}

// A greyed band two pixels wide across the kept colour, from the top edge down to most of the
// height: it stays until its lower end fills, then fills a row at a time all the way up. The
// filter holds every row back until that end is read, outgrowing the rows it holds at first.
TEST(PictureStream, FilterHoldsRowsAsLongAsALaterRowCanChangeThem) {
    const KeepSettings filtered{{200, 60, 50}, {10, 10, 10}, true};
    for (const bool rising : {false, true}) {
        constexpr std::int32_t n = 300;
        TBitmap32 picture;
        picture.Resize(n, n);
        std::fill_n(picture.Bits(), picture.PixelCount(), 0xFFC83C32u); // the kept colour
        for (std::int32_t y = 0; y < n - 40; ++y) {
            const std::int32_t x = rising ? n - 2 - y : y;
            picture.SetPixelAt(x, y, GreyPixel(90, 255));
            picture.SetPixelAt(x + 1, y, GreyPixel(90, 255));
        }
        SCOPED_TRACE(rising ? "rising" : "falling");
        ExpectLikeWholePath(test::EncodeBitmap(picture, 24), filtered);
    }
}

// A still WebP lends the rows its decoder writes and takes them back once written: with alpha
// (composited in the lent rows), through the filter (rows read, not lent), and cut short.
TEST(PictureStream, WebPRowsLentByTheDecoderGiveTheWholePicturePathsResults) {
    if (!test::HaveTools({"cwebp"})) {
        GTEST_SKIP() << "cwebp is not installed";
    }
    const test::TestSandbox sandbox;
    const TBitmap32 photo = test::MakePhoto(1001, 300, 9);
    test::Raster rgba = test::FromBitmap(photo);
    rgba.Depth = 4;
    rgba.Samples.clear();
    for (std::int32_t y = 0; y < photo.Height(); ++y) {
        for (std::int32_t x = 0; x < photo.Width(); ++x) {
            const TColor32 col = photo.ScanLine(y)[x];
            rgba.Samples.insert(rgba.Samples.end(),
                                {RedOf(col), GreenOf(col), BlueOf(col),
                                 static_cast<std::uint32_t>(std::min(255, x / 2 + y / 4))});
        }
    }
    test::WritePnm(sandbox.root() / "alpha.pam", rgba);
    test::WritePnm(sandbox.root() / "photo.ppm", test::FromBitmap(photo));
    ASSERT_TRUE(test::RunIn(sandbox.root(), "cwebp -quiet -q 90 photo.ppm -o photo.webp && "
                                            "cwebp -quiet -q 90 alpha.pam -o alpha.webp"));
    const std::string opaque = test::readFile(sandbox.root() / "photo.webp");
    for (const std::string& file : {opaque, test::readFile(sandbox.root() / "alpha.webp")}) {
        ExpectLikeWholePath(file, {{200, 60, 50}, {60, 50, 50}, false});
        ExpectLikeWholePath(file, {{200, 60, 50}, {60, 50, 50}, true});
    }
    // Cut short, by much or by its last byte alone (which may hold no row), it fails as the
    // whole read fails it.
    for (const std::size_t size : {std::size_t{9000}, opaque.size() - 1}) {
        try {
            TBitmap32 whole;
            ReadPictureBytes(whole, Bytes(opaque.substr(0, size)));
            ADD_FAILURE() << "a WebP cut to " << size << " bytes was read whole";
        } catch (const EngineError& error) {
            EXPECT_STREQ(error.what(), "WebP: the file ends early");
        }
        try {
            const std::unique_ptr<RowSource> rows = OpenPictureRows(Bytes(opaque.substr(0, size)));
            BitmapSink sink;
            KeepColours(*rows, {}, sink);
            ADD_FAILURE() << "a WebP cut to " << size << " bytes was read";
        } catch (const EngineError& error) {
            EXPECT_STREQ(error.what(), "WebP: the file ends early");
        }
    }
}

TEST(PictureStream, TurnedPicturesComeOutAsTheReaderTurnsThem) {
    const std::string stored = test::EncodeReferenceJpeg(test::MakePhoto(45, 30, 5));
    for (const int orientation : {1, 2, 3, 6, 8}) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        const std::string file = WithOrientation(stored, orientation);
        ExpectLikeWholePath(file, {{200, 60, 50}, {60, 50, 50}, true});
        ExpectLikeWholePath(file, {{200, 60, 50}, {60, 50, 50}, false}, false);
        PictureMetadata metadata;
        PictureReadOptions options;
        options.Metadata = &metadata;
        const std::unique_ptr<RowSource> rows = OpenPictureRows(Bytes(file), options);
        EXPECT_EQ(metadata.Orientation, orientation);
        EXPECT_EQ(metadata.TurnedUpright, orientation != 1);
        EXPECT_EQ(rows->Width(), orientation >= 5 ? 30 : 45);
    }
}

TEST(PictureStream, BadPicturesFailWithTheReadersErrors) {
    const std::string photo = test::EncodeReferenceJpeg(test::MakePhoto(64, 48));
    // A header claiming far more pixels than such a file can hold.
    std::string huge = photo;
    const std::size_t frame = huge.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge.replace(frame + 5, 4, "\x4E\x20\x4E\x20"); // 20000 x 20000
    const std::vector<std::string> bad = {"short", std::string(100, 'x'), photo.substr(0, 60),
                                          huge};
    for (const std::string& file : bad) {
        std::string expected;
        try {
            TBitmap32 whole;
            ReadPictureBytes(whole, Bytes(file));
        } catch (const EngineError& error) {
            expected = error.what();
        }
        std::string streamed;
        try {
            const std::unique_ptr<RowSource> rows = OpenPictureRows(Bytes(file));
            BitmapSink sink;
            KeepColours(*rows, {}, sink);
        } catch (const EngineError& error) {
            streamed = error.what();
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(streamed, expected);
    }
}

// What each way of reading a file by its name makes of `path`: the error's text, or "read".
std::vector<std::string> ReadEachWay(const std::filesystem::path& path) {
    std::vector<std::string> results;
    const auto note = [&results](const auto& read) {
        try {
            read();
            results.emplace_back("read");
        } catch (const EngineError& error) {
            results.emplace_back(error.what());
        }
    };
    TBitmap32 bitmap;
    note([&] { ReadPictureFile(bitmap, path); });
    note([&] { (void)OpenPictureRows(path); });
    note([&] {
        if (!ReadPicturePreviewFile(bitmap, path, 256)) {
            throw EngineError("no first view");
        }
    });
    results.push_back(std::to_string(ReadPictureFileStart(path, 16).size()) + " bytes");
    return results;
}

// A FIFO named as a picture is no picture file, on every path that opens a file by its name:
// opening it for reading would wait for a writer that never comes.
TEST(PictureStream, AFifoFailsAtOnceOnEveryPathByName) {
    const test::TestSandbox sandbox;
    const std::filesystem::path fifo = sandbox.root() / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto results = std::async(std::launch::async, ReadEachWay, fifo);
    if (results.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "a read waited on the FIFO";
        // A writer coming and going lets a waiting open go on, so the test ends.
        while (results.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
    }
    EXPECT_EQ(results.get(), (std::vector<std::string>{"Not a picture file", "Not a picture file",
                                                       "no first view", "0 bytes"}));
}

// Hostile headers that need no pixel memory: a run-length bitmap whose one code ends it.
TEST(PictureStream, SizesNearTheLimitsFailCleanlyOrRunEveryRow) {
    const std::string end("\0\1", 2);
    // A band's height of rows as wide as the memory allows a picture, but not the stream's
    // bands for it; a single row as wide holds bands of one row, and fits.
    const auto wide = static_cast<std::int32_t>(
        std::min<std::uint64_t>(AvailableMemory() / 600, std::numeric_limits<std::int32_t>::max()));
    const std::string wideFile = test::BitmapFile(40, wide, 16, 8, 1, "", end);
    EXPECT_EQ(wideFile.size(), 56u);
    try {
        OpenPictureRows(Bytes(wideFile));
        ADD_FAILURE() << "a " << wide << " x 16 picture was opened";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Can't allocate the DIB handle");
    }
    const std::unique_ptr<RowSource> row =
        OpenPictureRows(Bytes(test::BitmapFile(40, wide, 1, 8, 1, "", end)));
    EXPECT_EQ(row->Height(), 1);

    // Taller than the output holds: refused from the header, before any pixel work.
    PictureReadOptions forJpeg;
    forJpeg.MaxSide = JpegMaxSide;
    const std::int32_t tallest = std::numeric_limits<std::int32_t>::max();
    try {
        OpenPictureRows(Bytes(test::BitmapFile(40, 1, tallest, 8, 1, "", end)), forJpeg);
        ADD_FAILURE() << "a 1 x 2147483647 picture was opened for a JPEG";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "The picture is 1 x 2147483647 pixels, more than the output "
                                   "holds (65500 a side)");
    }

    // Rows shared between threads reach the last of 2^31 - 1, each once.
    for (const std::int32_t width : {1, 3}) {
        std::atomic<std::int64_t> rows{0};
        std::atomic<std::int32_t> last{0};
        ForEachRowChunk(width, tallest, [&](std::int32_t first, std::int32_t stop) {
            rows += stop - first;
            std::int32_t seen = last.load();
            while (stop > seen && !last.compare_exchange_weak(seen, stop)) {
            }
        });
        EXPECT_EQ(rows.load(), tallest);
        EXPECT_EQ(last.load(), tallest);
    }
}

// A sink that gives up after some rows, as a full disk does.
class FailingSink final : public RowSink {
public:
    void Start(std::int32_t, std::int32_t) override {}
    void WriteRows(const TColor32*, std::int32_t count) override {
        rows += count;
        if (rows > 40) {
            throw EngineError("cannot write the file");
        }
    }
    void Finish() override {}
    std::int32_t rows = 0;
};

TEST(PictureStream, ASinkThatFailsStopsTheDecoder) {
    const std::string photo = test::EncodeReferenceJpeg(test::MakePhoto(50, 400));
    for (const bool filter : {false, true}) {
        const std::unique_ptr<RowSource> rows = OpenPictureRows(Bytes(photo));
        FailingSink sink;
        KeepSettings settings;
        settings.Filter = filter;
        EXPECT_THROW(KeepColours(*rows, settings, sink), EngineError);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
std::uint64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

// Bands made ahead come in order; a failure to make one leaves through the wait that needs it;
// leaving early stops the making.
TEST(PictureStream, RowsMadeAheadComeInOrderAndCarryTheirError) {
    std::vector<std::int32_t> firsts;
    {
        RowsAhead ahead(100, 16, [&](std::int32_t first, std::int32_t count) {
            EXPECT_EQ(count, std::min(16, 100 - first));
            firsts.push_back(first);
        });
        ahead.WaitFor(100);
    }
    EXPECT_EQ(firsts, (std::vector<std::int32_t>{0, 16, 32, 48, 64, 80, 96}));

    RowsAhead failing(100, 10, [](std::int32_t first, std::int32_t) {
        if (first == 30) {
            throw EngineError("band 30");
        }
    });
    EXPECT_NO_THROW(failing.WaitFor(30));
    EXPECT_THROW(failing.WaitFor(31), EngineError);

    std::atomic<std::int32_t> made{0};
    {
        RowsAhead endless(1 << 30, 1, [&](std::int32_t, std::int32_t) { ++made; });
        endless.WaitFor(5);
    } // joined here, far from the end
    EXPECT_LT(made.load(), 1 << 30);
}

TEST(PictureStream, MemoryDoesNotGrowWithTheHeight) {
    // 1600 x 20000 pixels: 128 MB as one bitmap, 384 MB with the render and the mask.
    constexpr std::int32_t width = 1600;
    constexpr std::int32_t height = 20000;
    JpegRowEncoder maker;
    maker.Start(width, height);
    std::vector<TColor32> row(width);
    test::TestRandom random(7);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            row[x] = 0xFF000000u | ((x + y) & 0xFF) << 16 | (y / 80 & 0xFF) << 8 |
                     (random.Next() & 0x1F);
        }
        maker.WriteRows(row.data(), 1);
    }
    maker.Finish();
    std::vector<std::uint8_t> file = maker.TakeStream();
    const std::uint64_t fileKiB = file.size() / 1024;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::fopen("/dev/null", "wb"),
                                                         std::fclose);
    ASSERT_TRUE(sink);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5"; // the peak starts again from here
    clear.close();
    if (!clear) {
        GTEST_SKIP() << "the peak memory cannot be reset here";
    }
    const std::uint64_t before = StatusKiB("VmRSS:");
    {
        const std::unique_ptr<RowSource> rows = OpenPictureRows(std::move(file));
        JpegRowEncoder encoder(sink.get());
        KeepColours(*rows, {{200, 60, 50}, {60, 50, 50}, false}, encoder);
    }
    const std::uint64_t peak = StatusKiB("VmHWM:");
    EXPECT_LT(peak - before, 24 * 1024 + fileKiB) << "KiB above the start: " << peak - before;
}
#endif

} // namespace
} // namespace tintavo
