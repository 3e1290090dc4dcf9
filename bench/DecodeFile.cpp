// tintavo-decode FILE: reads one picture with the window's reader, as a whole process, so that
// bench/decode-bench.sh can set it beside each format's own decoder.

#include "engine/formats/PictureReader.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        tintavo::TBitmap32 picture;
        tintavo::ReadPictureFile(picture, argv[1]);
        std::printf("%d x %d\n", picture.Width(), picture.Height());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
