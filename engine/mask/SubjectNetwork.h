#pragma once

#include "engine/core/Modules.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {

// A salient-object network as the model runtime holds it: what SubjectModel needs of the
// runtime, so that the runtime's own types stay behind it (and out of the program until a
// subject is asked for).
class SubjectNetwork {
public:
    virtual ~SubjectNetwork() = default;

    // The network's map of `input` (3 planes of `size` x `size`): `size` squared values. Raises
    // EngineError when the network fails on it or gives a map of another size.
    virtual std::vector<float> Run(const std::vector<float>& input, std::int32_t size) = 0;
};

// The entry table of a module that runs subject networks: the runtime and its libraries are
// loaded only when a subject is asked for. Load makes the network in `bytes` (an ONNX file's)
// ready to run on inputs of 3 x `size` x `size`; it raises EngineError with the reason, without
// the file's name (the caller names it), when the runtime cannot load it or its map would not be
// `size` x `size`. Sha256 gives the SHA-256 of `bytes` in hex, for the check of the shipped model
// (ModelDigest.cpp, which each model module holds, so that the program maps no hash library).
struct OpenCvRuntimeModule {
    static constexpr const char* Name = "opencv";
    static constexpr std::uint32_t Version = 1;
    static constexpr const char* What = "The subject model's runtime";

    ModuleHeader Header;
    std::unique_ptr<SubjectNetwork> (*Load)(const std::vector<char>& bytes, std::int32_t size);
    std::string (*Sha256)(const std::vector<char>& bytes);
};

// The SHA-256 of `bytes`, in lower-case hex.
std::string ModelSha256(const std::vector<char>& bytes);

} // namespace tintavo
