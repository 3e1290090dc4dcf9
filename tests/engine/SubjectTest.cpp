#include "engine/core/EngineError.h"
#include "engine/core/TBitmap32.h"
#include "engine/formats/PictureReader.h"
#include "engine/mask/SubjectModel.h"
#include "engine/selection/Selection.h"
#include "engine/session/PictureSession.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {
namespace {

namespace fs = std::filesystem;

constexpr TColor32 Red = 0xFFC81E1Eu;
constexpr TColor32 Blue = 0xFF1E1EC8u;

// A folder of the test's own, gone with it.
struct TempFolder {
    fs::path Path = fs::temp_directory_path() / ("tintavo-subject-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(Path); }
    ~TempFolder() { fs::remove_all(Path); }
};

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A subject coverage of `level` in each rectangle {x0, y0, x1, y1} (ends excluded), 0 elsewhere.
SubjectCoverage Rectangles(std::int32_t w, std::int32_t h,
                           const std::vector<std::vector<std::int32_t>>& rects,
                           std::uint8_t level = 255) {
    SubjectCoverage subject{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
    for (const auto& r : rects) {
        for (std::int32_t y = r[1]; y < r[3]; ++y) {
            for (std::int32_t x = r[0]; x < r[2]; ++x) {
                subject.Levels[static_cast<std::size_t>(y) * w + x] = level;
            }
        }
    }
    return subject;
}

// The coverage levels the session renders for the Subject region with these seeds.
TBitmap32 SubjectMask(PictureSession& session, const std::vector<RegionSeed>& seeds,
                      std::int32_t feather = 0) {
    SelectionOptions options;
    options.Colours = {CentralColor{0xC8, 0x1E, 0x1E}};
    options.Box = Thresholds{30, 30, 30};
    options.Regions.Mode = RegionMode::Subject;
    options.Regions.Seeds = seeds;
    options.Feather = feather;
    session.Select(options);
    TBitmap32 render;
    TBitmap32 mask;
    session.Render(render, mask);
    return mask;
}

TEST(SubjectModel, UnusableFilesFailWithOneLineNamingThem) {
    const TempFolder folder;
    const std::uint64_t loads = SubjectModel::Loads();
    WriteFile(folder.Path / "empty.onnx", "");
    WriteFile(folder.Path / "text.onnx", "not a model at all\n");
    // The start of a protocol buffer that promises more than the file holds.
    WriteFile(folder.Path / "cut.onnx", std::string("\x08\x07\x12\x07pytorch\x3a\xff\xff\x7f", 14));
    for (const char* name : {"missing.onnx", "empty.onnx", "text.onnx", "cut.onnx"}) {
        const fs::path path = folder.Path / name;
        try {
            const SubjectModel model(path);
            ADD_FAILURE() << name << " loaded";
        } catch (const EngineError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind(path.string() + ": ", 0), 0u) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
    EXPECT_EQ(SubjectModel::Loads(), loads);
}

TEST(SubjectModel, RefusesWhatNoRealModelIsBeforeAllocatingForIt) {
    const TempFolder folder;
    // A file past any model's size is refused before it is read: sparse, it takes no room.
    const fs::path huge = folder.Path / "huge.onnx";
    WriteFile(huge, "");
    fs::resize_file(huge, std::uint64_t{600} << 20);
    // A network that runs but whose map has 5,000 channels of the input's size (2 GB).
    WriteFile(folder.Path / "wide.onnx", test::ConvolutionModel(5000));
    // One the runtime cannot run: its weights want 4 planes.
    WriteFile(folder.Path / "planes.onnx", test::ConvolutionModel(1, 4));
    for (const char* name : {"huge.onnx", "wide.onnx", "planes.onnx"}) {
        const fs::path path = folder.Path / name;
        testing::internal::CaptureStderr();
        try {
            const SubjectModel model(path);
            ADD_FAILURE() << name << " loaded";
        } catch (const EngineError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind(path.string() + ": not a subject model", 0), 0u) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
        // The runtime's own log stays off the terminal.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    }
    // One map of the input's size loads, and runs.
    WriteFile(folder.Path / "one.onnx", test::ConvolutionModel(1));
    const SubjectModel model(folder.Path / "one.onnx");
    EXPECT_EQ(model.Map(ModelInput(test::MakeFilled(8, 8, Red), SubjectModelInput)).size(),
              std::size_t{SubjectModelInput} * SubjectModelInput);
}

TEST(SubjectModel, TheInstalledModelIsCheckedAgainstTheShippedOne) {
    const TempFolder folder;
    const fs::path other = folder.Path / SubjectModelFileName;
    WriteFile(other, test::ConvolutionModel(1));
    // In the shipped model's place: one warning line naming it; named on purpose: none.
    const SubjectModel installed(other, true);
    EXPECT_EQ(installed.Warning().rfind(other.string() + ": ", 0), 0u) << installed.Warning();
    EXPECT_EQ(installed.Warning().find('\n'), std::string::npos);
    EXPECT_EQ(SubjectModel(other, false).Warning(), "");
    const fs::path shipped = TINTAVO_TEST_SUBJECT_MODEL;
    if (fs::exists(shipped)) {
        EXPECT_EQ(SubjectModel(shipped, true).Warning(), "");
    }
}

TEST(SubjectRegion, KeepsTheColourOnTheSubjectsPickedAlone) {
    const TempFolder folder;
    PictureSession session;
    session.Picture = test::MakeFilled(40, 20, Red);
    session.Picture.SetPixelAt(3, 3, Blue);
    // Before its subject is known the region cannot be rendered; another mode needs none.
    EXPECT_THROW(SubjectMask(session, {}), EngineError);
    // Two subjects, the left one with a half-covered rim beside it.
    auto subject = std::make_shared<const SubjectCoverage>(
        Rectangles(40, 20, {{0, 0, 10, 10}, {20, 0, 30, 10}}));
    SubjectCoverage rimmed = *subject;
    rimmed.Levels[5 * 40 + 10] = 128;
    EXPECT_TRUE(session.SetSubject(std::make_shared<const SubjectCoverage>(std::move(rimmed))));
    const auto level = [](const TBitmap32& mask, std::int32_t x, std::int32_t y) {
        return BlueOf(mask.PixelAt(x, y));
    };

    TBitmap32 every = SubjectMask(session, {});
    EXPECT_EQ(level(every, 5, 5), 255u);  // subject and colour
    EXPECT_EQ(level(every, 3, 3), 0u);    // subject, not the colour
    EXPECT_EQ(level(every, 25, 5), 255u); // the other subject
    EXPECT_EQ(level(every, 35, 15), 0u);  // the colour off the subjects
    EXPECT_EQ(level(every, 10, 5), 128u); // the rim: the product

    TBitmap32 right = SubjectMask(session, {{25, 5}});
    EXPECT_EQ(level(right, 5, 5), 0u);
    EXPECT_EQ(level(right, 10, 5), 0u); // the rim of the subject not picked
    EXPECT_EQ(level(right, 25, 5), 255u);
    TBitmap32 left = SubjectMask(session, {{5, 5}});
    EXPECT_EQ(level(left, 10, 5), 128u);
    EXPECT_EQ(level(left, 25, 5), 0u);
    TBitmap32 none = SubjectMask(session, {{35, 15}}); // a seed off every subject
    for (std::size_t i = 0; i < none.PixelCount(); ++i) {
        ASSERT_EQ(BlueOf(none.Bits()[i]), 0u) << i;
    }

    // The colour's soft edge comes first, and the subject bounds it.
    session.SetSubject(subject);
    TBitmap32 soft = SubjectMask(session, {}, 3);
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) {
            ASSERT_LE(level(soft, x, y), subject->At(x, y)) << x << "," << y;
        }
    }
    EXPECT_LT(level(soft, 4, 4), 255u);
    // A new picture forgets the subject.
    WriteFile(folder.Path / "new.jpg", test::EncodeReferenceJpeg(test::MakeFilled(8, 8, Red)));
    session.ReadFile(folder.Path / "new.jpg", 16);
    EXPECT_EQ(session.Subject(), nullptr);
}

// ---- With the model the build fetched -------------------------------------------------------

const fs::path ModelFile = TINTAVO_TEST_SUBJECT_MODEL;
const fs::path SamplePhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

// The ladybird of the sample photograph, cut out round, pasted with its centre at (cx, cy) over
// `background`.
void PasteLadybird(const TBitmap32& photo, TBitmap32& background, std::int32_t cx, std::int32_t cy,
                   std::int32_t radius) {
    constexpr std::int32_t LadybirdX = 1805;
    constexpr std::int32_t LadybirdY = 830;
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
        for (std::int32_t dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy <= radius * radius) {
                background.SetPixelAt(cx + dx, cy + dy,
                                      photo.PixelAt(LadybirdX + dx, LadybirdY + dy));
            }
        }
    }
}

// A background with nothing on it: a sky from blue at the top to a pale haze at the bottom.
TBitmap32 SkyGradient(std::int32_t w, std::int32_t h) {
    TBitmap32 sky = test::MakeFilled(w, h, 0);
    for (std::int32_t y = 0; y < h; ++y) {
        const auto t = static_cast<std::uint32_t>(255 * y / std::max(h - 1, 1));
        const TColor32 col = 0xFF000000u | (90 + t * 120 / 255) << 16 | (140 + t * 80 / 255) << 8 |
                             (220 - t * 20 / 255);
        for (std::int32_t x = 0; x < w; ++x) {
            sky.SetPixelAt(x, y, col);
        }
    }
    return sky;
}

// High on the object, low well away from it.
void ExpectSubjectAt(const SubjectCoverage& subject, std::int32_t cx, std::int32_t cy,
                     std::int32_t radius) {
    EXPECT_GE(subject.At(cx, cy), 200) << cx << "," << cy;
    std::size_t outside = 0;
    std::size_t high = 0;
    for (std::int32_t y = 0; y < subject.Height; ++y) {
        for (std::int32_t x = 0; x < subject.Width; ++x) {
            if (std::hypot(x - cx, y - cy) > 1.5 * radius) {
                ++outside;
                high += subject.At(x, y) >= 128 ? 1 : 0;
            }
        }
    }
    EXPECT_LT(high * 50, outside) << high << " of " << outside << " pixels away from it are high";
}

TEST(SubjectModel, FindsAnObjectWhereThePictureShowsIt) {
    if (!fs::exists(ModelFile) || !fs::exists(SamplePhoto)) {
        GTEST_SKIP() << "no subject model or sample photograph here";
    }
    TBitmap32 photo;
    ReadPictureFile(photo, SamplePhoto);
    const SubjectModel model(ModelFile);
    constexpr std::int32_t radius = 100;
    // Landscape over a plain grey, portrait over a soft photograph-like one.
    TBitmap32 landscape = test::MakeFilled(640, 400, 0xFF808080u);
    PasteLadybird(photo, landscape, 450, 170, radius);
    ExpectSubjectAt(model.Find(landscape), 450, 170, radius);
    TBitmap32 portrait = SkyGradient(300, 560);
    PasteLadybird(photo, portrait, 140, 400, radius);
    ExpectSubjectAt(model.Find(portrait), 140, 400, radius);

    // Stored on its side with orientation 6: the subject is where the upright picture has it.
    const TempFolder folder;
    const fs::path turned = folder.Path / "turned.jpg";
    WriteFile(turned,
              test::WithAppMarker(test::EncodeReferenceJpeg(landscape), 1, test::ExifPayload(6)));
    PictureSession session;
    session.ReadFile(turned, 16);
    ASSERT_EQ(session.Picture.Width(), 400);
    const SubjectCoverage upright = model.Find(session.Picture);
    ASSERT_EQ(upright.Width, 400);
    ExpectSubjectAt(upright, 400 - 1 - 170, 450, radius);
}

} // namespace
} // namespace tintavo
