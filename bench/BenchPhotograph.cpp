/*
 * Gives the benchmarks their photograph at the 6000 x 4000 size and the path of a JPEG file of it,
 * encoded only when no such file exists yet in the given folder.
 */
#include "BenchPhotograph.h"

#include "PhotoMaker.h"

#include "engine/formats/JpegWriter.h"

#include <fstream>
#include <vector>

namespace tintavo::bench {

TBitmap32 MakePhotograph() {
    return MakePhotograph(PhotoWidth, PhotoHeight);
}

std::filesystem::path PhotographFile(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "photo-24mp.jpg";
    // An existing file is used as it is, whatever size it was made at.
    if (!std::filesystem::exists(file)) {
        const std::vector<std::uint8_t> stream = EncodeJpeg(MakePhotograph());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    return file;
}

} // namespace tintavo::bench
