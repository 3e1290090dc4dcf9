// The subject model run by OpenCV's DNN module: Debian packages it, and its ONNX importer reads
// the salient-object network as it ships.

#include "engine/mask/SubjectModel.h"

#include "engine/core/EngineError.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#ifndef TINTAVO_MODEL_DIR
#define TINTAVO_MODEL_DIR "/usr/share/tintavo/models"
#endif

namespace tintavo {

namespace {

std::atomic<std::uint64_t> loads{0};

// The runtime's own words, on one line: they end a line of ours.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The whole file, or EngineError naming it: the importer is given bytes that are known to be
// there, so that a missing or empty file is said plainly.
std::vector<char> ModelBytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw EngineError(path.string() + ": no subject model there");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        throw EngineError(path.string() + ": cannot read the subject model");
    }
    if (bytes.empty()) {
        throw EngineError(path.string() + ": the subject model is empty");
    }
    return bytes;
}

} // namespace

struct SubjectModel::Impl {
    std::filesystem::path Path;
    // A network runs one input at a time.
    mutable std::mutex Running;
    mutable cv::dnn::Net Net;
    // Its first output is the fused map; the others are the side maps it was trained with.
    std::string Output;
};

SubjectModel::SubjectModel(const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
    impl_->Path = path;
    const std::vector<char> bytes = ModelBytes(path);
    try {
        impl_->Net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        const std::vector<cv::String> outputs = impl_->Net.getUnconnectedOutLayersNames();
        if (impl_->Net.empty() || outputs.empty()) {
            throw EngineError(path.string() + ": not a subject model (it has no output)");
        }
        impl_->Output = outputs.front();
    } catch (const cv::Exception& error) {
        throw EngineError(path.string() + ": not a subject model the runtime can load (" +
                          OneLine(error.err) + ")");
    }
    impl_->Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    impl_->Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    ++loads;
}

SubjectModel::~SubjectModel() = default;

const std::filesystem::path& SubjectModel::Path() const {
    return impl_->Path;
}

std::uint64_t SubjectModel::Loads() {
    return loads.load();
}

SubjectCoverage SubjectModel::Find(const TBitmap32& picture,
                                   const std::atomic<bool>* cancel) const {
    if (picture.IsEmpty()) {
        throw EngineError("There is no picture to find a subject in");
    }
    const std::vector<float> map = Map(ModelInput(picture, SubjectModelInput), cancel);
    if (map.empty()) {
        return {};
    }
    return CoverageFromMap(map, SubjectModelInput, picture, cancel);
}

std::vector<float> SubjectModel::Map(const std::vector<float>& input,
                                     const std::atomic<bool>* cancel) const {
    constexpr std::int32_t size = SubjectModelInput;
    constexpr std::size_t plane = static_cast<std::size_t>(size) * size;
    if (input.size() != 3 * plane) {
        throw EngineError("The subject model's input is not of its size");
    }
    const std::lock_guard lock(impl_->Running);
    if (cancel != nullptr && cancel->load()) {
        return {};
    }
    try {
        const int shape[] = {1, 3, size, size};
        // The network reads the input without changing it.
        impl_->Net.setInput(cv::Mat(4, shape, CV_32F, const_cast<float*>(input.data())));
        const cv::Mat out = impl_->Net.forward(impl_->Output);
        if (out.type() != CV_32F || out.total() != plane || !out.isContinuous()) {
            throw EngineError("The subject model gave a map of another size");
        }
        const auto* values = out.ptr<float>();
        return std::vector<float>(values, values + plane);
    } catch (const cv::Exception& error) {
        throw EngineError("The subject model failed on this picture (" + OneLine(error.err) + ")");
    }
}

std::vector<std::filesystem::path> SubjectModelPlaces(const std::filesystem::path& programFolder) {
    const std::filesystem::path inShare =
        std::filesystem::path("share") / "tintavo" / "models" / SubjectModelFileName;
    std::vector<std::filesystem::path> places;
    if (!programFolder.empty()) {
        places.push_back((programFolder / inShare).lexically_normal());
        places.push_back((programFolder / ".." / inShare).lexically_normal());
        places.push_back((programFolder / ".." / ".." / inShare).lexically_normal());
    }
    places.push_back(std::filesystem::path(TINTAVO_MODEL_DIR) / SubjectModelFileName);
    return places;
}

std::filesystem::path FindSubjectModel(const std::filesystem::path& programFolder) {
    const std::vector<std::filesystem::path> places = SubjectModelPlaces(programFolder);
    for (const std::filesystem::path& place : places) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(place, ec)) {
            return place;
        }
    }
    return places.back();
}

} // namespace tintavo
