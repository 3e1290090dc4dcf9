/*
 * Builds the test pictures the window tests load, plus a hand-made run-length bitmap header and
 * the helpers tests use to compare and count result bitmaps. Each picture is drawn in memory with
 * Resize and SetPixelAt, written through WriteJpegFile, and its path returned as a QString ready
 * to queue for the file chooser.
 */
#include "MainWindowFixture.h"

#include "engine/formats/JpegWriter.h"

#include <cmath>

namespace tintavo::test {

TBitmap32 Pattern(int width, int height) {
    TBitmap32 picture;
    picture.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each channel wraps at 256; for example, pixel (40, 10) gives red 280 & 0xFF = 24,
            // green 50 and blue 150.
            const TColor32 r = static_cast<TColor32>((x * 7) & 0xFF);
            const TColor32 g = static_cast<TColor32>((y * 5) & 0xFF);
            const TColor32 b = static_cast<TColor32>(((x + y) * 3) & 0xFF);
            picture.SetPixelAt(x, y, 0xFF000000u | r << 16 | g << 8 | b);
        }
    }
    return picture;
}

std::string HugeRunLengthBitmap(std::int32_t width, std::int32_t height) {
    std::string file("BM8\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    // Width then height, each as four bytes with the low byte first.
    for (const std::int32_t side : {width, height}) {
        for (int i = 0; i < 4; ++i) {
            file += static_cast<char>(static_cast<std::uint32_t>(side) >> (8 * i));
        }
    }
    return file + std::string("\1\0\x08\0\1\0\0\0\2\0\0\0", 12) + std::string(16, '\0') +
           std::string("\0\1", 2);
}

QString WriteJpeg(const fs::path& path, int width, int height) {
    WriteJpegFile(Pattern(width, height), path);
    return QString::fromStdString(path.string());
}

// Any size difference counts as unequal; otherwise every pixel, alpha included, must match.
bool SameBitmap(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.PixelAt(x, y) != b.PixelAt(x, y)) {
                return false;
            }
        }
    }
    return true;
}

QString WriteBall(const fs::path& path) {
    TBitmap32 picture;
    picture.Resize(240, 160);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            TColor32 col = 0xFF808080u;
            if (std::hypot(x - 120, y - 80) <= 60) {
                // Brightness rises from 0.25 at x = 60 to 1.0 at x = 180; at the centre, x = 120
                // gives k = 0.625 and red 156.
                const double k = 0.25 + 0.75 * (x - 60) / 120.0;
                col = 0xFF000000u | static_cast<TColor32>(250 * k) << 16 |
                      static_cast<TColor32>(30 * k) << 8 | static_cast<TColor32>(20 * k);
            } else if (x >= 8 && x < 40 && y >= 8 && y < 40) {
                col = 0xFF1E3CC8u;
            }
            picture.SetPixelAt(x, y, col);
        }
    }
    WriteJpegFile(picture, path);
    return QString::fromStdString(path.string());
}

QString WriteTwoDiscs(const fs::path& path) {
    TBitmap32 picture;
    picture.Resize(240, 160);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
            const bool disc = std::hypot(x - 60, y - 80) <= 40 || std::hypot(x - 180, y - 80) <= 40;
            picture.SetPixelAt(x, y, disc ? 0xFFD02020u : 0xFF808080u);
        }
    }
    WriteJpegFile(picture, path);
    return QString::fromStdString(path.string());
}

int CountKept(const TBitmap32& mask, const std::function<bool(int, int)>& where) {
    int kept = 0;
    for (int y = 0; y < mask.Height(); ++y) {
        for (int x = 0; x < mask.Width(); ++x) {
            // The predicate runs first, so a pixel outside the region is never compared with
            // MaskKept.
            kept += where(x, y) && mask.PixelAt(x, y) == MaskKept ? 1 : 0;
        }
    }
    return kept;
}

// Gives the caller a bitmap of its own, apart from the window's bitmaps, which Render() and Mask()
// return by reference.
TBitmap32 Copy(const TBitmap32& source) {
    TBitmap32 copy;
    copy.CopyFrom(&source);
    return copy;
}

} // namespace tintavo::test
