#include "ObjectKeep.h"

#include "engine/core/EngineError.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tintavo::cli {

namespace {

// The model of this run: loaded before any picture, read by every one of a batch.
std::mutex loading;
std::unique_ptr<const ObjectModel> loaded;

} // namespace

void LoadObjectModel(const CliOptions& options, const std::filesystem::path& programFolder) {
    if (!options.ObjectRegion) {
        return;
    }
    const std::lock_guard lock(loading);
    if (!loaded) {
        loaded = std::make_unique<const ObjectModel>(
            options.ObjectModelFolder.value_or(FindObjectModel(programFolder)),
            FindObjectRuntime(programFolder));
    }
}

SubjectCoverage ObjectOf(const CliOptions& options, const TBitmap32& picture) {
    const ObjectModel* model = nullptr;
    {
        const std::lock_guard lock(loading);
        model = loaded.get();
    }
    if (model == nullptr) {
        throw EngineError("The object region needs an object model");
    }
    const ObjectFeatures features = model->Encode(picture);
    // Clicks in turn, the points on the object first, each guided by the mask before: so the
    // window's clicks give the same object.
    std::vector<ObjectPoint> points;
    ObjectMask mask;
    const auto click = [&](const PickPoint& point, bool include) {
        points.push_back({point.X, point.Y, include});
        mask = model->Decode(features, points, mask);
    };
    for (const PickPoint& pick : options.Picks) {
        click(pick, true);
    }
    for (const PickPoint& point : options.Excludes) {
        click(point, false);
    }
    return ObjectCoverage(mask, picture);
}

} // namespace tintavo::cli
