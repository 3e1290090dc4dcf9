#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/mask/RegionFilter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {

// How much of each pixel of a picture belongs to its subject, the salient object a viewer's eye
// goes to: 0 (background) to 255 (subject), one byte a pixel, row after row, the picture's size.
struct SubjectCoverage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Levels;

    bool IsEmpty() const { return Levels.empty(); }
    std::uint8_t At(std::int32_t x, std::int32_t y) const {
        return Levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
};

// The file name of the model shipped with the program: a salient-object network that takes a
// 320 x 320 RGB picture normalised by the ImageNet mean and deviation and gives one map.
inline constexpr const char* SubjectModelFileName = "u2netp.onnx";
inline constexpr std::int32_t SubjectModelInput = 320;
// The SHA-256 of the shipped model's file, as the build fetched and checked it.
extern const char* const ShippedSubjectModelSha256;

// A salient-object model (ONNX), loaded once and run on the CPU for any number of pictures, from
// any thread: the runs take turns.
class SubjectModel {
public:
    // Loads the model in `path`. Raises EngineError, one line starting with the path, when the
    // file is missing, empty, far larger than any model, not a model the runtime can load, or
    // one whose map is not of the input's size. `shipped` says that `path` is where the program's
    // own model is installed (FindSubjectModel): one whose bytes are not the shipped ones loads,
    // with a Warning.
    explicit SubjectModel(const std::filesystem::path& path, bool shipped = false);
    ~SubjectModel();
    SubjectModel(const SubjectModel&) = delete;
    SubjectModel& operator=(const SubjectModel&) = delete;

    const std::filesystem::path& Path() const;

    // One line naming the file when the model loaded in place of the shipped one is not it;
    // empty otherwise.
    const std::string& Warning() const;

    // The subject coverage of `picture` (upright, as it is shown): the picture reduced to the
    // model's input, the model's map stretched to 0..255 and brought back to the picture's size
    // along the picture's own edges. Raises EngineError when the model fails on it or the picture
    // is empty. When `cancel` turns true the work stops early and the result is empty.
    SubjectCoverage Find(const TBitmap32& picture, const std::atomic<bool>* cancel = nullptr) const;

    // Find's middle step, for a caller that lets go of the picture while the model runs: the
    // model's map (SubjectModelInput squared values) of an input made by ModelInput. Empty when
    // `cancel` turned true before the run. Raises EngineError when the model fails on it.
    std::vector<float> Map(const std::vector<float>& input,
                           const std::atomic<bool>* cancel = nullptr) const;

    // How many models were loaded in this process: a batch loads one for all its pictures.
    static std::uint64_t Loads();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the program looks for the shipped model, in order, given the folder that holds the
// program's own file: a share/tintavo/models folder beside it, one and two folders up (the build
// tree and an installed prefix), then the installed data folder.
std::vector<std::filesystem::path> SubjectModelPlaces(const std::filesystem::path& programFolder);

// The first of SubjectModelPlaces that exists, else the installed one (for a message naming it).
std::filesystem::path FindSubjectModel(const std::filesystem::path& programFolder);

// ---- The steps around the model, also used alone --------------------------------------------

// The model's map (`size` x `size` values, any range, row after row) as a coverage of a picture
// of width x height: stretched so that its lowest value is 0 and its highest 255 (a flat map is
// all 0), spread bilinearly and refined along the edges of `picture` (of that size) by the
// guided filter. Raises EngineError when the sizes do not fit.
SubjectCoverage CoverageFromMap(const std::vector<float>& map, std::int32_t size,
                                const TBitmap32& picture,
                                const std::atomic<bool>* cancel = nullptr);

// CoverageFromMap for a map already in coverage levels (0 to 255), not stretched.
SubjectCoverage CoverageFromLevels(const std::vector<float>& levels, std::int32_t size,
                                   const TBitmap32& picture,
                                   const std::atomic<bool>* cancel = nullptr);

// `picture` reduced (or enlarged) to `size` x `size`, each value the mean of the pixels under it
// (the nearest one when enlarged) over 255, as planes of red, green and blue: what both models
// take before their own scaling.
std::vector<float> AveragedPlanes(const TBitmap32& picture, std::int32_t size);

// The averaged planes with each value (v - mean) / deviation, the ImageNet mean and deviation.
std::vector<float> ModelInput(const TBitmap32& picture, std::int32_t size);

// The subjects that hold a seed: the parts of `subject` at 128 or more joined (8 neighbours) to a
// seed, with their soft edge (the lower levels reached from them through lower levels within
// four cells of the model's map). Every other level becomes 0. With no seed the coverage stays
// whole.
SubjectCoverage PickedSubjects(const SubjectCoverage& subject,
                               const std::vector<RegionSeed>& seeds);

// Multiplies a coverage mask (GreyPixel(coverage, 255)) by the subject's levels, rounded:
// (coverage * level + 127) / 255. Raises EngineError when the sizes differ.
void MultiplyBySubject(TBitmap32& mask, const SubjectCoverage& subject);

} // namespace tintavo
