// The object model: the encoder's features made once a picture, then the decoder for each set of
// points, its best mask fed back on the next click so that an added point refines the object.

#include "engine/mask/ObjectModel.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/mask/OnnxRuntime.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#ifndef TINTAVO_OBJECT_MODEL_DIR
// The folder used for the model files when none of the places beside the program exists; a build
// may define another.
#define TINTAVO_OBJECT_MODEL_DIR "/usr/share/tintavo/models/object"
#endif
#ifndef TINTAVO_OBJECT_RUNTIME_DIR
// Likewise the folder that holds the runtime library when none is found beside the program.
#define TINTAVO_OBJECT_RUNTIME_DIR "/usr/lib/tintavo"
#endif

namespace tintavo {

namespace {

// Raised only as the constructor's last step, so a construction that throws on any check does not
// count; Loads reads it.
std::atomic<std::uint64_t> loads{0};

// The sizes past which a file is not this model (the shipped ones are 135 MB and 17 MB): a
// larger one would only cost memory before the runtime refused it.
constexpr std::uintmax_t MaxEncoderBytes = std::uintmax_t{512} << 20;
// 512 MiB for the encoder, 128 MiB for the decoder; CheckFile refuses anything larger before a
// session loads it.
constexpr std::uintmax_t MaxDecoderBytes = std::uintmax_t{128} << 20;

// The memory a run of the encoder takes beyond its weights, with the runtime's arena and memory
// pattern off: the whole process peaked at 0.93 GB encoding a 4 MP photograph, its weights and
// the picture included; with a margin.
constexpr std::uint64_t EncoderRunBytes = std::uint64_t{1100} << 20;

// The encoder's outputs, in the order ObjectFeatures keeps them, and the decoder's inputs.
const std::vector<std::string> FeatureNames = {"high_res_feats_0", "high_res_feats_1",
                                               "image_embed"};
// The constructor requires exactly this many decoder inputs, all of these names among them, so
// that Decode supplies every input the decoder takes.
const std::vector<std::string> DecoderInputs = {
    "image_embed",  "high_res_feats_0", "high_res_feats_1", "point_coords",
    "point_labels", "mask_input",       "has_mask_input"};

// Raises EngineError naming `path` unless it is a file of 1 to `most` bytes.
void CheckFile(const std::filesystem::path& path, std::uintmax_t most) {
    // The error_code overloads keep filesystem failures from escaping as filesystem_error: a
    // missing or unreadable path ends as EngineError naming it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw EngineError(path.string() + ": no object model file there");
    }
    // On failure file_size returns the all-ones value, so ec is tested before size is used.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        throw EngineError(path.string() + ": cannot read the object model file");
    }
    if (size == 0) {
        throw EngineError(path.string() + ": the object model file is empty");
    }
    if (size > most) {
        throw EngineError(path.string() + ": too large to be the object model");
    }
}

// True when each wanted name appears somewhere in names; extra names are allowed, and an empty
// wanted list passes.
bool HasAll(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    return std::all_of(wanted.begin(), wanted.end(), [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    });
}

// Gives names.size() for an absent name; every caller looks up a name whose presence the
// constructor already checked with HasAll.
std::size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Threads within an operator: the cores there are, up to where the encoder stops gaining.
int RunThreads() {
    // hardware_concurrency may report 0 when unknown; the clamp turns that into 1, and 12 cores
    // into 8.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

// A null pointer means the caller cannot cancel.
bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Tries inside under the program's folder, then one and two levels up: for a folder a/b/bin,
// a/b/bin/inside, a/b/inside, then a/inside. An empty folder skips straight to installed, which is
// returned without checking that it exists.
std::filesystem::path FirstPlace(const std::filesystem::path& programFolder,
                                 const std::filesystem::path& inside,
                                 const std::filesystem::path& installed) {
    std::vector<std::filesystem::path> places;
    if (!programFolder.empty()) {
        places.push_back((programFolder / inside).lexically_normal());
        places.push_back((programFolder / ".." / inside).lexically_normal());
        places.push_back((programFolder / ".." / ".." / inside).lexically_normal());
    }
    for (const std::filesystem::path& place : places) {
        std::error_code ec;
        // An error testing a place counts as absent, and the search moves on.
        if (std::filesystem::exists(place, ec)) {
            return place;
        }
    }
    return installed;
}

// The decoder's mask with the highest predicted overlap, checked against the shapes expected:
// masks [1, k, 256, 256] and scores [1, k].
ObjectMask BestMask(const onnx::Tensor& masks, const onnx::Tensor& scores) {
    // One mask's cell count, 256 x 256 = 65536 by the expected shape.
    constexpr std::size_t cells = std::size_t{ObjectMaskSize} * ObjectMaskSize;
    const std::size_t k = scores.Values.size();
    // Shape[1] is not compared, but the value count pins it: k scores need exactly k x 65536 mask
    // values.
    if (masks.Shape.size() != 4 || masks.Shape[2] != ObjectMaskSize ||
        masks.Shape[3] != ObjectMaskSize || k == 0 || masks.Values.size() != k * cells) {
        throw EngineError("The object model gave masks of another size");
    }
    // max_element returns the first of equal highest scores.
    const std::size_t best = static_cast<std::size_t>(
        std::max_element(scores.Values.begin(), scores.Values.end()) - scores.Values.begin());
    const auto first = masks.Values.begin() + static_cast<std::ptrdiff_t>(best * cells);
    return {std::vector<float>(first, first + static_cast<std::ptrdiff_t>(cells)),
            scores.Values[best]};
}

} // namespace

// Sessions and output positions are fixed at construction; Encode and Decode only read them.
struct ObjectModel::Impl {
    std::unique_ptr<onnx::Session> Encoder;
    std::unique_ptr<onnx::Session> Decoder;
    // Positions of the masks and scores among the decoder's outputs, looked up once so Decode need
    // not search names.
    std::size_t MasksAt = 0;
    std::size_t ScoresAt = 0;
    // A session runs one input at a time.
    mutable std::mutex Encoding;
    // Mutable so the const Encode and Decode can lock; encoding and decoding may still run at the
    // same time.
    mutable std::mutex Decoding;
};

ObjectModel::ObjectModel(const std::filesystem::path& folder, const std::filesystem::path& runtime)
    : impl_(std::make_unique<Impl>()) {
    const std::filesystem::path encoder = folder / ObjectEncoderFileName;
    const std::filesystem::path decoder = folder / ObjectDecoderFileName;
    // Both files are checked before either session is made, so a wrong file costs no load.
    CheckFile(encoder, MaxEncoderBytes);
    CheckFile(decoder, MaxDecoderBytes);
    impl_->Encoder = std::make_unique<onnx::Session>(runtime, encoder, RunThreads());
    const std::vector<std::string>& encoderIn = impl_->Encoder->InputNames();
    // The encoder must take exactly one input, named image, and give every feature output.
    if (encoderIn.size() != 1 || encoderIn.front() != "image" ||
        !HasAll(impl_->Encoder->OutputNames(), FeatureNames)) {
        throw EngineError(encoder.string() + ": not the object model's encoder");
    }
    impl_->Decoder = std::make_unique<onnx::Session>(runtime, decoder, RunThreads());
    const std::vector<std::string>& decoderOut = impl_->Decoder->OutputNames();
    if (impl_->Decoder->InputNames().size() != DecoderInputs.size() ||
        !HasAll(impl_->Decoder->InputNames(), DecoderInputs) ||
        !HasAll(decoderOut, {"masks", "iou_predictions"})) {
        throw EngineError(decoder.string() + ": not the object model's decoder");
    }
    impl_->MasksAt = IndexOf(decoderOut, "masks");
    impl_->ScoresAt = IndexOf(decoderOut, "iou_predictions");
    ++loads;
}

ObjectModel::~ObjectModel() = default;

std::uint64_t ObjectModel::Loads() {
    return loads.load();
}

ObjectFeatures ObjectModel::Encode(const TBitmap32& picture,
                                   const std::atomic<bool>* cancel) const {
    if (picture.IsEmpty()) {
        throw EngineError("There is no picture to find an object in");
    }
    // The input is built before the lock is taken, so one picture can be prepared while another is
    // encoded.
    onnx::Tensor input{{1, 3, ObjectModelInput, ObjectModelInput}, ObjectInput(picture)};
    const std::lock_guard lock(impl_->Encoding);
    // Tested after the wait for the lock, which may be long. The empty features returned are what
    // Decode refuses.
    if (Cancelled(cancel)) {
        return {};
    }
    // Asked for before each run, since the run's memory comes on top of the loaded weights.
    RequireMemory(EncoderRunBytes);
    std::vector<onnx::Tensor> outputs = impl_->Encoder->Run({onnx::Input("image", input)}, cancel);
    // An empty result from the run is treated as a cancelled encoding.
    if (outputs.empty()) {
        return {};
    }
    // The picture's size is kept so Decode can map points into the encoder's square input; Values
    // follow FeatureNames' order, whatever order the encoder lists its outputs in.
    ObjectFeatures features{picture.Width(), picture.Height(), {}, {}};
    for (const std::string& name : FeatureNames) {
        onnx::Tensor& out = outputs[IndexOf(impl_->Encoder->OutputNames(), name)];
        features.Shapes.push_back(std::move(out.Shape));
        features.Values.push_back(std::move(out.Values));
    }
    return features;
}

ObjectMask ObjectModel::Decode(const ObjectFeatures& features,
                               const std::vector<ObjectPoint>& points,
                               const ObjectMask& previous) const {
    // The size test also guards the indexed loop over Shapes and Values below.
    if (features.IsEmpty() || features.Values.size() != FeatureNames.size()) {
        throw EngineError("The picture was not encoded for the object model");
    }
    if (points.empty()) {
        throw EngineError("The object needs a point on it");
    }
    const auto count = static_cast<std::int64_t>(points.size());
    onnx::Tensor coords{{1, count, 2}, {}};
    onnx::Tensor labels{{1, count}, {}};
    for (const ObjectPoint& point : points) {
        // The centre of the pixel, in the encoder's square input.
        coords.Values.push_back(
            static_cast<float>((point.X + 0.5) * ObjectModelInput / std::max(features.Width, 1)));
        coords.Values.push_back(
            static_cast<float>((point.Y + 0.5) * ObjectModelInput / std::max(features.Height, 1)));
        // Label 1 marks a point on the object, 0 a point off it.
        labels.Values.push_back(point.Include ? 1.0f : 0.0f);
    }
    constexpr std::size_t cells = std::size_t{ObjectMaskSize} * ObjectMaskSize;
    // Only a full 256 x 256 logit set counts as a previous mask; a default ObjectMask sends zeros
    // with has_mask_input 0.
    const bool guided = previous.Logits.size() == cells;
    onnx::Tensor mask{{1, 1, ObjectMaskSize, ObjectMaskSize},
                      guided ? previous.Logits : std::vector<float>(cells, 0.0f)};
    onnx::Tensor hasMask{{1}, {guided ? 1.0f : 0.0f}};
    std::vector<onnx::Input> inputs;
    for (std::size_t i = 0; i < FeatureNames.size(); ++i) {
        inputs.emplace_back(FeatureNames[i], features.Shapes[i], features.Values[i]);
    }
    inputs.emplace_back("point_coords", coords);
    inputs.emplace_back("point_labels", labels);
    inputs.emplace_back("mask_input", mask);
    inputs.emplace_back("has_mask_input", hasMask);
    std::vector<onnx::Tensor> outputs;
    {
        // Only the run is locked; picking the best mask reads the local outputs after the lock is
        // released.
        const std::lock_guard lock(impl_->Decoding);
        outputs = impl_->Decoder->Run(inputs);
    }
    return BestMask(outputs[impl_->MasksAt], outputs[impl_->ScoresAt]);
}

std::vector<float> ObjectInput(const TBitmap32& picture) {
    return AveragedPlanes(picture, ObjectModelInput);
}

SubjectCoverage ObjectCoverage(const ObjectMask& mask, const TBitmap32& picture,
                               const std::atomic<bool>* cancel) {
    std::vector<float> levels(mask.Logits.size());
    // Logistic mapping of logits onto 0 to 255: logit 0 gives 127.5. The clamp keeps exp finite in
    // float, and NaN, tested first, gives 0.
    std::transform(mask.Logits.begin(), mask.Logits.end(), levels.begin(), [](float logit) {
        return std::isnan(logit) ? 0.0f
                                 : 255.0f / (1.0f + std::exp(-std::clamp(logit, -80.0f, 80.0f)));
    });
    return CoverageFromLevels(levels, ObjectMaskSize, picture, cancel);
}

SubjectCoverage ObjectUnder(const ObjectModel& model, const TBitmap32& picture,
                            const std::vector<ObjectPoint>& points) {
    // Encode without a cancel flag, so it does not return empty features for a cancellation.
    const ObjectFeatures features = model.Encode(picture);
    std::vector<ObjectPoint> clicked;
    ObjectMask mask;
    for (const ObjectPoint& point : points) {
        // Each decode gets every point so far plus the previous best mask, replaying the clicks in
        // order as they would come one at a time.
        clicked.push_back(point);
        mask = model.Decode(features, clicked, mask);
    }
    return ObjectCoverage(mask, picture);
}

std::filesystem::path FindObjectModel(const std::filesystem::path& programFolder) {
    return FirstPlace(programFolder,
                      std::filesystem::path("share") / "tintavo" / "models" / "object",
                      TINTAVO_OBJECT_MODEL_DIR);
}

std::filesystem::path FindObjectRuntime(const std::filesystem::path& programFolder) {
    return FirstPlace(programFolder,
                      std::filesystem::path("lib") / "tintavo" / ObjectRuntimeFileName,
                      std::filesystem::path(TINTAVO_OBJECT_RUNTIME_DIR) / ObjectRuntimeFileName);
}

} // namespace tintavo
