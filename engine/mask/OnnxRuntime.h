#pragma once

// ONNX Runtime's CPU library, loaded with dlopen the first time a model is opened, so that a run
// that uses no such model loads nothing. The library is shipped beside the program (no package
// here carries it or its C header): the few entries used are declared in OnnxRuntime.cpp, against
// the pinned API version, and the library's version is checked when it is loaded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::onnx {

// The runtime's release this program was written against: its C API version (the function
// table only grows at its end, so a later release serves this one too) and the release prefix
// the library's version string must start with.
inline constexpr std::uint32_t ApiVersion = 31;
inline constexpr const char* RuntimeRelease = "1.31.";

// A tensor of 32-bit floats: its shape and its values, row after row.
struct Tensor {
    std::vector<std::int64_t> Shape;
    std::vector<float> Values;
};

// An input of a run: its name, shape and values, read in place (the caller keeps them).
struct Input {
    std::string Name;
    std::span<const std::int64_t> Shape;
    std::span<const float> Values;

    Input(std::string name, const Tensor& tensor)
        : Name(std::move(name)), Shape(tensor.Shape), Values(tensor.Values) {}
    Input(std::string name, std::span<const std::int64_t> shape, std::span<const float> values)
        : Name(std::move(name)), Shape(shape), Values(values) {}
};

struct Runtime;

// One model (ONNX or the runtime's own .ort format) opened for the CPU: the runtime's log quiet
// below fatal errors, its memory arena and memory pattern off (they hold the largest run's
// memory for good), `threads` threads within an operator and the operators run in turn.
class Session {
public:
    // Loads the runtime from `library` when it is not loaded yet, then the model in `model`.
    // Raises EngineError, one line, naming the library when it cannot be loaded or is not the
    // release expected, and the model when the runtime refuses it.
    Session(const std::filesystem::path& library, const std::filesystem::path& model, int threads);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::vector<std::string>& InputNames() const;
    const std::vector<std::string>& OutputNames() const;

    // Runs the model on `inputs` (each named as one of InputNames) and gives its outputs, in the
    // order of OutputNames. Raises EngineError, one line, when the runtime fails or an output is
    // not a float tensor. One run at a time per session. When `stop` turns true the runtime ends
    // the run early and the result is empty.
    std::vector<Tensor> Run(const std::vector<Input>& inputs,
                            const std::atomic<bool>* stop = nullptr) const;

private:
    std::shared_ptr<Runtime> runtime_;
    void* session_ = nullptr;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
};

// Whether this process has loaded the runtime.
bool RuntimeLoaded();

} // namespace tintavo::onnx
