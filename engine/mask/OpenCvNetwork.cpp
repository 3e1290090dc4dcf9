// The subject network run by OpenCV's DNN module: Debian packages it, and its ONNX importer reads
// the salient-object network as it ships.

#include "engine/core/EngineError.h"
#include "engine/mask/SubjectNetwork.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <mutex>

namespace tintavo {

namespace {

// OpenCV logs what goes wrong on the terminal before raising it; the program says it in one line
// of its own instead.
void SilenceTheRuntime() {
    static std::once_flag silenced;
    std::call_once(silenced,
                   [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

class OpenCvNetwork final : public SubjectNetwork {
public:
    OpenCvNetwork(cv::dnn::Net net, std::string output)
        : net_(std::move(net)), output_(std::move(output)) {}

    std::vector<float> Run(const std::vector<float>& input, std::int32_t size) override {
        const std::size_t plane = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
        try {
            const int shape[] = {1, 3, size, size};
            // The network reads the input without changing it.
            net_.setInput(cv::Mat(4, shape, CV_32F, const_cast<float*>(input.data())));
            const cv::Mat out = net_.forward(output_);
            if (out.type() != CV_32F || out.total() != plane || !out.isContinuous()) {
                throw EngineError("The subject model gave a map of another size");
            }
            const auto* values = out.ptr<float>();
            return std::vector<float>(values, values + plane);
        } catch (const cv::Exception& error) {
            throw EngineError("The subject model failed on this picture (" + OneLine(error.err) +
                              ")");
        }
    }

private:
    cv::dnn::Net net_;
    std::string output_;
};

// The number of values the network's output `name` holds for an input of 1 x 3 x size x size,
// worked out from the layers' shapes without running it: a map far larger than the picture's
// would otherwise be allocated before it could be refused.
std::size_t OutputValues(cv::dnn::Net& net, const std::string& name, std::int32_t size) {
    std::vector<cv::dnn::MatShape> inputs;
    std::vector<cv::dnn::MatShape> outputs;
    net.getLayerShapes(cv::dnn::MatShape{1, 3, size, size}, net.getLayerId(name), inputs, outputs);
    if (outputs.empty()) {
        return 0;
    }
    std::size_t values = 1;
    for (const int side : outputs.front()) {
        if (side <= 0) {
            return 0;
        }
        values *= static_cast<std::size_t>(side);
    }
    return values;
}

std::unique_ptr<SubjectNetwork> LoadOpenCvNetwork(const std::vector<char>& bytes,
                                                  std::int32_t size) {
    SilenceTheRuntime();
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        const std::vector<cv::String> outputs = net.getUnconnectedOutLayersNames();
        if (net.empty() || outputs.empty()) {
            throw EngineError("not a subject model (it has no output)");
        }
        // Its first output is the fused map; the others are the side maps it was trained with.
        if (OutputValues(net, outputs.front(), size) !=
            static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
            throw EngineError("not a subject model (it gives a map of another size)");
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::make_unique<OpenCvNetwork>(std::move(net), outputs.front());
    } catch (const cv::Exception& error) {
        throw EngineError("not a subject model the runtime can load (" + OneLine(error.err) + ")");
    }
}

} // namespace
} // namespace tintavo

// Built into tintavo-opencv.so.
extern "C" __attribute__((visibility("default")))
const tintavo::OpenCvRuntimeModule tintavo_module_table;
const tintavo::OpenCvRuntimeModule tintavo_module_table = {
    {tintavo::ModuleMagic, tintavo::OpenCvRuntimeModule::Version,
     sizeof(tintavo::OpenCvRuntimeModule), TINTAVO_VERSION},
    &tintavo::LoadOpenCvNetwork,
    &tintavo::ModelSha256,
};
