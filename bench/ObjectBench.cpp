// tintavo-object-bench MODEL_DIR RUNTIME PICTURE OUT.ppm POINT...: the object model on one
// photograph, timed: the encoder once, then the decoder once for each point given (+X,Y on the
// object, -X,Y off it), each click adding its point to those before it and guided by the mask
// before. Writes the picture with the last object kept and the rest dimmed, for a look; peak
// memory is measured around it (/usr/bin/time -v).

#include "engine/formats/PictureReader.h"
#include "engine/mask/ObjectModel.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WriteLook(const char* path, const tintavo::TBitmap32& picture,
               const tintavo::SubjectCoverage& object) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.Width() << ' ' << picture.Height() << "\n255\n";
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const tintavo::TColor32* row = picture.ScanLine(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const unsigned level = object.At(x, y);
            const unsigned c[3] = {tintavo::RedOf(row[x]), tintavo::GreenOf(row[x]),
                                   tintavo::BlueOf(row[x])};
            for (const unsigned v : c) {
                // Kept as it is on the object, a fifth as bright elsewhere.
                out.put(static_cast<char>((v * level + v / 5 * (255 - level)) / 255));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s MODEL_DIR RUNTIME PICTURE OUT.ppm +X,Y|-X,Y...\n", argv[0]);
        return 2;
    }
    try {
        tintavo::TBitmap32 picture;
        tintavo::ReadPictureFile(picture, argv[3]);
        auto start = std::chrono::steady_clock::now();
        const tintavo::ObjectModel model(argv[1], argv[2]);
        std::printf("load %.2f s\n", Seconds(start));
        start = std::chrono::steady_clock::now();
        const tintavo::ObjectFeatures features = model.Encode(picture);
        std::printf("encode %d x %d: %.2f s\n", picture.Width(), picture.Height(), Seconds(start));
        std::vector<tintavo::ObjectPoint> points;
        tintavo::ObjectMask mask;
        for (int i = 5; i < argc; ++i) {
            int x = 0;
            int y = 0;
            if (std::sscanf(argv[i] + 1, "%d,%d", &x, &y) != 2) {
                std::fprintf(stderr, "%s: not a point: %s\n", argv[0], argv[i]);
                return 2;
            }
            points.push_back({x, y, argv[i][0] != '-'});
            start = std::chrono::steady_clock::now();
            mask = model.Decode(features, points, mask);
            std::printf("decode %zu points: %.0f ms, predicted overlap %.3f\n", points.size(),
                        Seconds(start) * 1000, static_cast<double>(mask.Score));
        }
        start = std::chrono::steady_clock::now();
        const tintavo::SubjectCoverage object = tintavo::ObjectCoverage(mask, picture);
        std::printf("full size along the edges: %.0f ms\n", Seconds(start) * 1000);
        WriteLook(argv[4], picture, object);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
