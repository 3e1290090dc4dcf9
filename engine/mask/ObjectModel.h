#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/mask/SubjectModel.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace tintavo {

// The object model shipped beside the program: a promptable segmentation network in two files,
// an encoder that reads a 1024 x 1024 RGB picture once and a decoder that gives the object under
// a set of points from the encoder's features in a fraction of its time.
inline constexpr const char* ObjectEncoderFileName = "sam2_hiera_tiny_encoder.with_runtime_opt.ort";
inline constexpr const char* ObjectDecoderFileName = "sam2_hiera_tiny_decoder_pr1.onnx";
inline constexpr const char* ObjectRuntimeFileName = "libonnxruntime.so.1";
inline constexpr std::int32_t ObjectModelInput = 1024;
// The side of the decoder's masks, in cells over the whole picture.
inline constexpr std::int32_t ObjectMaskSize = 256;

// A point given on a picture's pixel: on the object or, when Include is false, not on it.
struct ObjectPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool Include = true;
};

// The encoder's features of one picture, made once and read by every decode.
struct ObjectFeatures {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::vector<std::int64_t>> Shapes;
    std::vector<std::vector<float>> Values;

    bool IsEmpty() const { return Values.empty(); }
};

// The decoder's answer: the best of its masks (ObjectMaskSize squared logits over the whole
// picture, > 0 on the object) and the overlap it predicts for it.
struct ObjectMask {
    std::vector<float> Logits;
    float Score = 0;
};

// The object model (two files in a folder) run on the CPU by the inference runtime, loaded
// when the model is opened; any number of pictures and points, from any thread (runs take turns).
class ObjectModel {
public:
    // Opens the two files in `folder` with the runtime at `runtime`. Raises EngineError, one line
    // naming the file, when a file is missing, empty, larger than such a model can be, cut or
    // not this network, or when the runtime cannot be loaded.
    ObjectModel(const std::filesystem::path& folder, const std::filesystem::path& runtime);
    ~ObjectModel();
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    // Encodes `picture` (upright, as it is shown). Raises EngineError when it is empty, when the
    // memory the encoder needs is not there, or when the model fails. Empty when `cancel` turned
    // true before or during the run (the runtime then stops within moments).
    ObjectFeatures Encode(const TBitmap32& picture,
                          const std::atomic<bool>* cancel = nullptr) const;

    // The object under `points` (in the encoded picture's pixels), given the mask of the
    // previous click on the same object (empty for the first): it guides the decoder so that
    // more points refine the object rather than start over. Raises EngineError without a
    // point, for empty features, or when the model fails.
    ObjectMask Decode(const ObjectFeatures& features, const std::vector<ObjectPoint>& points,
                      const ObjectMask& previous = {}) const;

    // How many models were loaded in this process: a batch loads one for all its pictures.
    static std::uint64_t Loads();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The 1024 x 1024 input of the encoder: `picture` resized to it without keeping its proportions
// (each value the mean of the pixels under it), as planes of red, green and blue divided by 255.
std::vector<float> ObjectInput(const TBitmap32& picture);

// The mask as a coverage of `picture` (of the encoded size): each logit's probability as 0..255,
// spread bilinearly and refined along the picture's own edges by the guided filter.
SubjectCoverage ObjectCoverage(const ObjectMask& mask, const TBitmap32& picture,
                               const std::atomic<bool>* cancel = nullptr);

// The object under `points` (pixels of `picture`), clicked in turn, each decode guided by the mask
// before it so that the window's clicks give the same object, as its coverage of `picture`: the
// encoder runs once. Raises EngineError as Encode and Decode do.
SubjectCoverage ObjectUnder(const ObjectModel& model, const TBitmap32& picture,
                            const std::vector<ObjectPoint>& points);

// Where the program looks for the object model's folder and for the runtime, given the folder
// that holds the program's own file: beside it, one and two folders up (the build tree and an
// installed prefix), then the installed folders. The first that exists, else the installed one.
std::filesystem::path FindObjectModel(const std::filesystem::path& programFolder);
std::filesystem::path FindObjectRuntime(const std::filesystem::path& programFolder);

} // namespace tintavo
