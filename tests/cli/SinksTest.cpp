/*
 * Tests NamedSink and DeferringSink, each wrapped around a Recorder that logs every call and pixel
 * it receives and can throw at a chosen call. WritePicture drives any sink through Start, two
 * WriteRows and Finish, giving a 2 by 3 picture. Both wrappers must hand these calls on unchanged.
 * NamedSink must turn a throw into a FileError prefixed with its file name. A DeferringSink
 * stacked on a NamedSink must hold the first named failure instead of throwing, and stop
 * forwarding after it.
 */
#include "Sinks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

// Records what it is given; raises "disk full" at the call numbered `failAt` (0 is Start).
class Recorder final : public RowSink {
public:
    explicit Recorder(int failAt = -1) : failAt_(failAt) {}

    void Start(std::int32_t width, std::int32_t height) override {
        Call();
        calls.push_back("start " + std::to_string(width) + "x" + std::to_string(height));
    }
    void WriteRows(const TColor32* rows, std::int32_t count) override {
        Call();
        // Rows are always RowWidth pixels wide, whatever Start was given, so a count of 2 copies 4
        // pixels.
        pixels.insert(pixels.end(), rows, rows + static_cast<std::size_t>(count) * RowWidth);
        calls.push_back("rows " + std::to_string(count));
    }
    void Finish() override {
        Call();
        calls.push_back("finish");
    }

    static constexpr std::int32_t RowWidth = 2;
    std::vector<std::string> calls;
    std::vector<TColor32> pixels;

private:
    void Call() {
        // The counter rises on the throwing call too; with failAt 2, Start (0) and the first
        // WriteRows (1) pass and the second WriteRows throws, while the default -1 never matches.
        if (calls_++ == failAt_) {
            throw std::runtime_error("disk full");
        }
    }

    int failAt_;
    int calls_ = 0;
};

// A picture of Recorder::RowWidth by 3 in two writes, through `sink`.
void WritePicture(RowSink& sink) {
    const std::vector<TColor32> rows{1, 2, 3, 4, 5, 0xFF102030};
    sink.Start(Recorder::RowWidth, 3);
    sink.WriteRows(rows.data(), 2);
    // Offset 4 skips two rows of two pixels, so this last row holds 5 and 0xFF102030.
    sink.WriteRows(rows.data() + 4, 1);
    sink.Finish();
}

const std::vector<std::string> WholePicture{"start 2x3", "rows 2", "rows 1", "finish"};
const std::vector<TColor32> WholePixels{1, 2, 3, 4, 5, 0xFF102030};

TEST(Sinks, HandOnWhatTheyAreGiven) {
    Recorder named;
    NamedSink namedSink(named, "out.png");
    WritePicture(namedSink);
    EXPECT_EQ(named.calls, WholePicture);
    EXPECT_EQ(named.pixels, WholePixels);

    Recorder deferred;
    DeferringSink deferringSink(deferred);
    WritePicture(deferringSink);
    EXPECT_EQ(deferred.calls, WholePicture);
    EXPECT_EQ(deferred.pixels, WholePixels);
    EXPECT_FALSE(deferringSink.Failure());
}

TEST(Sinks, NamedSinkNamesTheFileInItsErrors) {
    // failAt 0 to 3 throws at each of the four calls WritePicture makes in turn.
    for (int failAt = 0; failAt < 4; ++failAt) {
        Recorder recorder(failAt);
        NamedSink sink(recorder, "out/result.png");
        try {
            WritePicture(sink);
            ADD_FAILURE() << "no error at call " << failAt;
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "out/result.png: disk full");
        }
    }
}

TEST(Sinks, DeferringSinkKeepsTheFirstFailureAndStopsThere) {
    // The mask's sinks as the tool stacks them: the failure is named, and held, not thrown.
    Recorder recorder(2);
    NamedSink named(recorder, "mask.png");
    DeferringSink sink(named);
    EXPECT_NO_THROW(WritePicture(sink));
    ASSERT_TRUE(sink.Failure());
    EXPECT_EQ(*sink.Failure(), "mask.png: disk full");
    // Nothing after the failing write was handed on.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 2x3", "rows 2"}));
}

} // namespace
} // namespace tintavo::cli
