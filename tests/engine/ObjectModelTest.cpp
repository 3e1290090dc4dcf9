#include "engine/mask/ObjectModel.h"
#include "engine/core/EngineError.h"
#include "engine/core/TBitmap32.h"
#include "engine/mask/OnnxRuntime.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tintavo {
namespace {

namespace fs = std::filesystem;

const fs::path ModelFolder = TINTAVO_TEST_OBJECT_MODEL;
const fs::path Runtime = TINTAVO_TEST_OBJECT_RUNTIME;

bool HaveModel() {
    return fs::exists(ModelFolder / ObjectEncoderFileName) &&
           fs::exists(ModelFolder / ObjectDecoderFileName) && fs::exists(Runtime);
}

// A folder of the test's own, gone with it.
struct TempFolder {
    fs::path Path = fs::temp_directory_path() / ("tintavo-object-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(Path); }
    ~TempFolder() { fs::remove_all(Path); }
};

// The first `bytes` of `from` (all of it when less) written to `to`.
void CopyStart(const fs::path& from, const fs::path& to, std::size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(to, std::ios::binary).write(data.data(), in.gcount());
}

// The one line an ObjectModel raises for the files in `folder`.
std::string Refusal(const fs::path& folder, const fs::path& runtime = Runtime) {
    try {
        ObjectModel model(folder, runtime);
    } catch (const EngineError& error) {
        return error.what();
    }
    return "";
}

// Files that cannot be the model are refused with one line naming the file, before the runtime
// is loaded when the file's size already tells.
TEST(ObjectModelTest, RefusesFilesThatAreNotTheModel) {
    TempFolder temp;
    const fs::path encoder = temp.Path / ObjectEncoderFileName;
    const fs::path decoder = temp.Path / ObjectDecoderFileName;
    EXPECT_EQ(Refusal(temp.Path), encoder.string() + ": no object model file there");
    std::ofstream(encoder).close();
    EXPECT_EQ(Refusal(temp.Path), encoder.string() + ": the object model file is empty");
    fs::resize_file(encoder, std::uintmax_t{600} << 20); // sparse: costs no disk
    EXPECT_EQ(Refusal(temp.Path), encoder.string() + ": too large to be the object model");
    fs::resize_file(encoder, 1000);
    EXPECT_EQ(Refusal(temp.Path), decoder.string() + ": no object model file there");
    EXPECT_FALSE(onnx::RuntimeLoaded());
    if (!HaveModel()) {
        GTEST_SKIP() << "the object model was not fetched";
    }
    // A library that is not the runtime.
    CopyStart(ModelFolder / ObjectDecoderFileName, decoder, std::size_t{1} << 30);
    const std::string notRuntime = Refusal(temp.Path, decoder);
    EXPECT_EQ(notRuntime.rfind(decoder.string() + ": cannot load the inference runtime (", 0), 0u)
        << notRuntime;
    // A model cut short, and another network under the decoder's name.
    CopyStart(ModelFolder / ObjectEncoderFileName, encoder, std::size_t{1} << 20);
    const std::string cut = Refusal(temp.Path);
    EXPECT_EQ(cut.rfind(encoder.string() + ": the inference runtime cannot load this model (", 0),
              0u)
        << cut;
    EXPECT_EQ(cut.find('\n'), std::string::npos);
    const fs::path otherNetwork = TINTAVO_TEST_SUBJECT_MODEL;
    if (fs::exists(otherNetwork)) {
        fs::remove(encoder);
        fs::create_symlink(ModelFolder / ObjectEncoderFileName, encoder);
        fs::copy_file(otherNetwork, decoder, fs::copy_options::overwrite_existing);
        EXPECT_EQ(Refusal(temp.Path), decoder.string() + ": not the object model's decoder");
    }
}

// The encoder's input: the picture stretched to the square, each value in 0..1.
TEST(ObjectModelTest, InputIsThePictureStretchedToTheSquare) {
    TBitmap32 picture;
    picture.Resize(2, 1);
    picture.ScanLine(0)[0] = 0xFFFF0000u;
    picture.ScanLine(0)[1] = 0xFF0000FFu;
    const std::vector<float> input = ObjectInput(picture);
    constexpr std::size_t plane = std::size_t{ObjectModelInput} * ObjectModelInput;
    ASSERT_EQ(input.size(), 3 * plane);
    const std::size_t left = 1023 * ObjectModelInput;      // last row, first column
    const std::size_t right = left + ObjectModelInput - 1; // last row, last column
    EXPECT_EQ(input[left], 1.0f);
    EXPECT_EQ(input[2 * plane + left], 0.0f);
    EXPECT_EQ(input[right], 0.0f);
    EXPECT_EQ(input[2 * plane + right], 1.0f);
}

// A red disc on a green and grey ground: one point on it gives the disc, and a point off it
// added with the mask before keeps the disc.
TEST(ObjectModelTest, GivesTheObjectUnderThePoints) {
    if (!HaveModel()) {
        GTEST_SKIP() << "the object model was not fetched";
    }
    constexpr std::int32_t w = 480;
    constexpr std::int32_t h = 320;
    TBitmap32 picture;
    picture.Resize(w, h);
    const auto inDisc = [](std::int32_t x, std::int32_t y) {
        return std::hypot(x - 300.0, y - 160.0) < 80.0;
    };
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            picture.ScanLine(y)[x] = inDisc(x, y) ? 0xFFD02020u
                                     : x < 120    ? 0xFF30A040u
                                                  : 0xFF909090u;
        }
    }
    const ObjectModel model(ModelFolder, Runtime);
    EXPECT_TRUE(onnx::RuntimeLoaded());
    const ObjectFeatures features = model.Encode(picture);
    const auto overlap = [&](const ObjectMask& mask) {
        const SubjectCoverage object = ObjectCoverage(mask, picture);
        std::int64_t both = 0;
        std::int64_t either = 0;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const bool on = object.At(x, y) >= 128;
                both += on && inDisc(x, y);
                either += on || inDisc(x, y);
            }
        }
        return static_cast<double>(both) / static_cast<double>(either);
    };
    const ObjectMask first = model.Decode(features, {{300, 160, true}});
    EXPECT_GT(overlap(first), 0.9);
    const ObjectMask second = model.Decode(features, {{300, 160, true}, {60, 60, false}}, first);
    EXPECT_GT(overlap(second), 0.9);
    EXPECT_THROW(model.Decode(features, {}), EngineError);

    // Stopped while the encoder runs: no features, no error.
    std::atomic<bool> cancel{false};
    std::jthread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    EXPECT_TRUE(model.Encode(picture, &cancel).IsEmpty());
}

// With less memory left than the encoder takes, the encoding is refused before it starts.
TEST(ObjectModelTest, RefusesToEncodeWithoutTheMemoryItNeeds) {
    if (!HaveModel()) {
        GTEST_SKIP() << "the object model was not fetched";
    }
    const ObjectModel model(ModelFolder, Runtime);
    TBitmap32 picture;
    picture.Resize(64, 64);
    // What the process holds now and 400 MB more: less than an encoding takes.
    const auto used = [](std::uint64_t pages) {
        return static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE))) +
               (rlim_t{400} << 20);
    };
    // In a child process: the limit stays there.
    const auto encodeWithLittleMemory = [&] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t left = used(pages);
        const rlimit limit{left, left};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            model.Encode(picture);
        } catch (const EngineError& error) {
            // Refused before the run, not failed in it.
            std::_Exit(std::string(error.what()) == "Can't allocate the DIB handle" ? 3 : 4);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(encodeWithLittleMemory(), ::testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace tintavo
