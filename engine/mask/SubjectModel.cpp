// The subject model: its file read and checked here, the network run by the model runtime behind
// SubjectNetwork.

#include "engine/mask/SubjectModel.h"

#include "engine/core/EngineError.h"
#include "engine/mask/SubjectNetwork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#ifndef TINTAVO_MODEL_DIR
#define TINTAVO_MODEL_DIR "/usr/share/tintavo/models"
#endif
#ifndef TINTAVO_MODEL_SHA256
#define TINTAVO_MODEL_SHA256 ""
#endif

namespace tintavo {

const char* const ShippedSubjectModelSha256 = TINTAVO_MODEL_SHA256;

namespace {

std::atomic<std::uint64_t> loads{0};

// The shipped model is 4.6 MB and the largest salient-object networks a few hundred; a file past
// this is refused before a byte of it is read.
constexpr std::uint64_t LargestModel = std::uint64_t{512} << 20;

struct FileDescriptor {
    int Fd = -1;
    ~FileDescriptor() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
};

// The whole file, or EngineError naming it: the runtime is given bytes that are known to be
// there, so that a missing, empty or oversized file is said plainly. The open does not wait on a
// FIFO, and the kind and size are those of the file opened.
std::vector<char> ModelBytes(const std::filesystem::path& path) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat info {};
    if (file.Fd < 0 || ::fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw EngineError(path.string() + ": no subject model there");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > LargestModel) {
        throw EngineError(path.string() + ": not a subject model (" + std::to_string(size) +
                          " bytes, more than any model's " + std::to_string(LargestModel >> 20) +
                          " MiB)");
    }
    std::vector<char> bytes(static_cast<std::size_t>(size));
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t got = ::read(file.Fd, bytes.data() + taken, bytes.size() - taken);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw EngineError(path.string() + ": cannot read the subject model");
        }
        taken += static_cast<std::size_t>(got);
    }
    if (bytes.empty()) {
        throw EngineError(path.string() + ": the subject model is empty");
    }
    return bytes;
}

} // namespace

struct SubjectModel::Impl {
    std::filesystem::path Path;
    std::string Warning;
    // A network runs one input at a time.
    mutable std::mutex Running;
    std::unique_ptr<SubjectNetwork> Network;
};

SubjectModel::SubjectModel(const std::filesystem::path& path, bool shipped)
    : impl_(std::make_unique<Impl>()) {
    impl_->Path = path;
    const std::vector<char> bytes = ModelBytes(path);
    const auto& runtime = LoadModule<OpenCvRuntimeModule>();
    try {
        impl_->Network = runtime.Load(bytes, SubjectModelInput);
    } catch (const EngineError& error) {
        throw EngineError(path.string() + ": " + error.what());
    }
    if (shipped && runtime.Sha256(bytes) != ShippedSubjectModelSha256) {
        impl_->Warning = path.string() +
                         ": not the subject model this version ships (its SHA-256 differs); "
                         "subjects may be found otherwise";
    }
    ++loads;
}

SubjectModel::~SubjectModel() = default;

const std::filesystem::path& SubjectModel::Path() const {
    return impl_->Path;
}

const std::string& SubjectModel::Warning() const {
    return impl_->Warning;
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
    return impl_->Network->Run(input, size);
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
