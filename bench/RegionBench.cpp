// Benchmarks of the region modes and the refined edge on the generated 24-megapixel
// photograph, as the window runs them: what each adds to the colour rule's own pass (the hard
// mask), in decodes of the same photograph.

#include "BenchPhotograph.h"
#include "TimesReporter.h"

#include "engine/formats/PictureReader.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/RegionFilter.h"
#include "engine/selection/Selection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace tintavo {
namespace {

const std::filesystem::path& PhotographFile() {
    static const std::filesystem::path path = bench::PhotographFile(TINTAVO_BENCH_DIR);
    return path;
}

const TBitmap32& Photograph() {
    static const TBitmap32 photo = [] {
        TBitmap32 picture;
        ReadPictureFile(picture, PhotographFile());
        return picture;
    }();
    return photo;
}

// The main subject's colour with the hue model, and a seed in it.
const SelectionRule& Rule() {
    static const SelectionRule rule = [] {
        SelectionOptions options;
        options.Model = ColourModel::Hue;
        options.Colours = {CentralColor{200, 40, 30}};
        return SelectionRule(options);
    }();
    return rule;
}

RegionSeed SubjectSeed() {
    // The first kept pixel nearest the middle row's centre: a seed on the subject.
    TBitmap32 hard;
    BuildHardMask(Photograph(), Rule(), hard);
    const std::int32_t y = hard.Height() / 2;
    for (std::int32_t d = 0; d < hard.Width() / 2; ++d) {
        for (const std::int32_t x : {hard.Width() / 2 - d, hard.Width() / 2 + d}) {
            if (hard.PixelAt(x, y) == MaskKept) {
                return {x, y};
            }
        }
    }
    return {hard.Width() / 2, y};
}

void BM_Decode(benchmark::State& state) {
    Photograph();
    TBitmap32 picture;
    for (auto _ : state) {
        ReadPictureFile(picture, PhotographFile());
        benchmark::DoNotOptimize(picture.Bits());
    }
}

// The hard mask, then the region cut from it (mode by argument: 0 none, 1 connected, 2 near).
void BM_HardMask(benchmark::State& state) {
    RegionOptions regions;
    regions.Mode = static_cast<RegionMode>(state.range(0));
    regions.Seeds = {SubjectSeed()};
    regions.NearRadius = 1000;
    TBitmap32 mask;
    for (auto _ : state) {
        BuildHardMask(Photograph(), Rule(), mask);
        KeepRegions(mask, regions);
        benchmark::DoNotOptimize(mask.Bits());
    }
}

// The refined edge alone, on the hard mask, at the radius given.
void BM_Refine(benchmark::State& state) {
    TBitmap32 hard;
    BuildHardMask(Photograph(), Rule(), hard);
    TBitmap32 mask;
    for (auto _ : state) {
        state.PauseTiming();
        mask.CopyFrom(&hard);
        state.ResumeTiming();
        RefineEdges(Photograph(), mask, static_cast<std::int32_t>(state.range(0)));
        benchmark::DoNotOptimize(mask.Bits());
    }
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HardMask)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Refine)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

class RatioReporter : public bench::TimesReporter {
public:
    void PrintRatios() const {
        const double decode = Elapsed("BM_Decode");
        const double decodeCpu = Cpu("BM_Decode");
        const double rule = Elapsed("BM_HardMask/0");
        if (decode <= 0 || rule <= 0) {
            return;
        }
        std::printf("\nIn decodes (elapsed; all threads' processor time / decode's):\n");
        for (const auto& [name, elapsed] : ElapsedTimes()) {
            if (name.rfind("BM_HardMask/", 0) == 0 && name != "BM_HardMask/0") {
                std::printf("  %-56s above the rule %.3f (at most 1)  cpu %.3f\n", name.c_str(),
                            (elapsed - rule) / decode,
                            (Cpu(name) - Cpu("BM_HardMask/0")) / decodeCpu);
            }
            if (name.rfind("BM_Refine/", 0) == 0) {
                std::printf("  %-56s %.3f  cpu %.3f\n", name.c_str(), elapsed / decode,
                            Cpu(name) / decodeCpu);
            }
        }
    }
};

} // namespace
} // namespace tintavo

int main(int argc, char** argv) {
    if (!tintavo::bench::StartBenchmarks(&argc, argv)) {
        return 1;
    }
    return tintavo::bench::RunAndPrintRatios<tintavo::RatioReporter>();
}
