// The runtime's C API as this program uses it: the library exports one function, which gives a
// table of entry points for an API version. The entries below are the table's slots for the
// calls made here; slots never move between releases (new ones are added at the end).

#include "engine/mask/OnnxRuntime.h"

#include "engine/core/EngineError.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tintavo::onnx {

namespace {

// The runtime's opaque objects, only ever handled through pointers.
struct Status;
// Distinct declared types let each At signature name the kind of handle it takes, so one kind of
// handle cannot be passed where another is expected.
struct Env;
struct Options;
struct Model;
struct Value;
struct MemoryInfo;
struct RunOptions;
struct ShapeInfo;

// The runtime's allocator, as it hands it out: names are freed through it.
struct Allocator {
    // Fields are in the order the runtime lays its allocator out, because Names calls Free through
    // this pointer to release each name the runtime allocated.
    std::uint32_t Version;
    void* (*Alloc)(Allocator*, std::size_t);
    void (*Free)(Allocator*, void*);
    const void* (*Info)(const Allocator*);
};

// What the library's one exported function gives.
struct ApiBase {
    // Fields are in the order of the base the library returns: GetVersionString is read for the
    // release check and GetApi for the table of ApiVersion.
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

// Slots of the function table.
enum Entry : std::size_t {
    // Each value indexes the table GetApi returns; a wrong slot would call another function with
    // these arguments.
    GetErrorMessage = 2,
    CreateEnv = 3,
    CreateSession = 7,
    RunSession = 9,
    CreateSessionOptions = 10,
    DisableMemPattern = 17,
    DisableCpuMemArena = 19,
    SetSessionLogSeverityLevel = 22,
    SetIntraOpNumThreads = 24,
    SetInterOpNumThreads = 25,
    SessionGetInputCount = 30,
    SessionGetOutputCount = 31,
    SessionGetInputName = 36,
    SessionGetOutputName = 37,
    CreateRunOptions = 39,
    RunOptionsSetTerminate = 46,
    CreateTensorWithDataAsOrtValue = 49,
    GetTensorMutableData = 51,
    GetTensorElementType = 60,
    GetDimensionsCount = 61,
    GetDimensions = 62,
    GetTensorTypeAndShape = 65,
    CreateCpuMemoryInfo = 69,
    GetAllocatorWithDefaultOptions = 78,
    ReleaseEnv = 92,
    ReleaseStatus = 93,
    ReleaseMemoryInfo = 94,
    ReleaseSession = 95,
    ReleaseValue = 96,
    ReleaseRunOptions = 97,
    ReleaseTensorTypeAndShapeInfo = 99,
    ReleaseSessionOptions = 100,
};

// The values of the runtime's enumerations used here.
constexpr int LogFatal = 4;
// Passed to the runtime as plain ints; LogFatal sets both the environment's and each session's log
// level.
constexpr int FloatElement = 1;
constexpr int DeviceAllocator = 0;
constexpr int DefaultMemory = 0;

// Set at the end of the first Runtime construction that succeeds and never cleared, so
// RuntimeLoaded stays true after the last session lets the library go.
std::atomic<bool> loaded{false};

// Joins a message of several lines into one: each newline becomes a space and trailing spaces are
// dropped, so "bad model\n" gives "bad model".
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

// The loaded library and its environment, for as long as a session or the process holds them.
struct Runtime {
    using Function = void (*)();

    // The dlopen handle, closed by the destructor after the environment is released.
    void* Library = nullptr;
    // The table GetApi gave for ApiVersion; untyped until At casts one slot to the signature its
    // call site names.
    const Function* Table = nullptr;
    // Created last in the constructor; every session is created in it.
    Env* Environment = nullptr;

    // The signature is given at each call, so it is only as right as the slot's declaration in the
    // runtime's API.
    template <typename Signature> Signature* At(Entry entry) const {
        return reinterpret_cast<Signature*>(Table[entry]);
    }

    // Raises EngineError with `what` and the runtime's message when `status` is an error.
    void Check(Status* status, const std::string& what) const {
        // A null status is the runtime's success; otherwise the message is copied into a string
        // before the status it belongs to is released, then raised.
        if (status == nullptr) {
            return;
        }
        std::string message = At<const char*(const Status*)>(GetErrorMessage)(status);
        At<void(Status*)>(ReleaseStatus)(status);
        throw EngineError(what + " (" + OneLine(message) + ")");
    }

    explicit Runtime(const std::filesystem::path& library);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
};

// RTLD_NOW resolves the library's symbols here, so a broken library fails at load; RTLD_LOCAL
// keeps its symbols out of the global namespace.
Runtime::Runtime(const std::filesystem::path& library) {
    const std::string name = library.string();
    Library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Library == nullptr) {
        const char* why = ::dlerror();
        throw EngineError(name + ": cannot load the inference runtime (" +
                          OneLine(why != nullptr ? why : "unknown reason") + ")");
    }
    // A destructor does not run for a constructor that throws, so every failure after dlopen
    // closes the library here before the error goes on.
    try {
        using GetBase = const ApiBase*();
        void* symbol = ::dlsym(Library, "OrtGetApiBase");
        const ApiBase* base = symbol != nullptr ? reinterpret_cast<GetBase*>(symbol)() : nullptr;
        if (base == nullptr) {
            throw EngineError(name + ": not the inference runtime (no API entry point)");
        }
        const char* version = base->GetVersionString();
        // Only the prefix is compared: with RuntimeRelease "1.31." a version "1.31.2" passes,
        // while "1.3" and "1.310" fail.
        if (version == nullptr ||
            std::strncmp(version, RuntimeRelease, std::strlen(RuntimeRelease)) != 0) {
            throw EngineError(name + ": the inference runtime is release " +
                              (version != nullptr ? version : "unknown") + ", not " +
                              RuntimeRelease + "x");
        }
        Table = static_cast<const Function*>(base->GetApi(ApiVersion));
        if (Table == nullptr) {
            throw EngineError(name + ": the inference runtime does not serve API version " +
                              std::to_string(ApiVersion));
        }
        Check(At<Status*(int, const char*, Env**)>(CreateEnv)(LogFatal, "tintavo", &Environment),
              name + ": the inference runtime cannot start");
    } catch (...) {
        ::dlclose(Library);
        throw;
    }
    // Reached only after every step above succeeded.
    loaded = true;
}

// The environment is released before dlclose, since the release call lives in the library.
Runtime::~Runtime() {
    if (Environment != nullptr) {
        At<void(Env*)>(ReleaseEnv)(Environment);
    }
    ::dlclose(Library);
}

namespace {

// The runtime of `library`, loaded on the first call and kept while anything holds it.
std::shared_ptr<Runtime> Load(const std::filesystem::path& library) {
    // The weak pointer keeps nothing alive by itself: sessions share one Runtime while any exists,
    // and once the last is gone the next call loads afresh. While one is held, `library` is not
    // looked at. The mutex makes two first calls on different threads share one load.
    static std::mutex guard;
    static std::weak_ptr<Runtime> current;
    const std::lock_guard lock(guard);
    std::shared_ptr<Runtime> runtime = current.lock();
    if (!runtime) {
        runtime = std::make_shared<Runtime>(library);
        current = runtime;
    }
    return runtime;
}

// Session options as the class comment says, released when done.
struct SessionOptions {
    const Runtime& Owner;
    Options* Handle = nullptr;

    // Each setting is checked in turn with `what`, so any failure reads as the model named in it
    // being refused.
    SessionOptions(const Runtime& runtime, int threads, const std::string& what) : Owner(runtime) {
        Owner.Check(Owner.At<Status*(Options**)>(CreateSessionOptions)(&Handle), what);
        Owner.Check(Owner.At<Status*(Options*, int)>(SetSessionLogSeverityLevel)(Handle, LogFatal),
                    what);
        Owner.Check(Owner.At<Status*(Options*)>(DisableCpuMemArena)(Handle), what);
        Owner.Check(Owner.At<Status*(Options*)>(DisableMemPattern)(Handle), what);
        // `threads` is at least 1 here (Session raises 0 or below to 1); operators themselves run
        // one after another on a single thread.
        Owner.Check(Owner.At<Status*(Options*, int)>(SetIntraOpNumThreads)(Handle, threads), what);
        Owner.Check(Owner.At<Status*(Options*, int)>(SetInterOpNumThreads)(Handle, 1), what);
    }
    ~SessionOptions() { Owner.At<void(Options*)>(ReleaseSessionOptions)(Handle); }
    SessionOptions(const SessionOptions&) = delete;
    SessionOptions& operator=(const SessionOptions&) = delete;
};

// The names of a session's inputs or outputs (`count` and `name` entries).
std::vector<std::string> Names(const Runtime& runtime, const Model* model, Entry count, Entry name,
                               const std::string& what) {
    // The runtime allocates each name through this default allocator; the name is copied into a
    // string and freed through the same allocator at once.
    Allocator* allocator = nullptr;
    runtime.Check(runtime.At<Status*(Allocator**)>(GetAllocatorWithDefaultOptions)(&allocator),
                  what);
    std::size_t n = 0;
    // `count` and `name` are slots, so the same code reads either the inputs or the outputs.
    runtime.Check(runtime.At<Status*(const Model*, std::size_t*)>(count)(model, &n), what);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        char* text = nullptr;
        runtime.Check(runtime.At<Status*(const Model*, std::size_t, Allocator*, char**)>(name)(
                          model, i, allocator, &text),
                      what);
        names.emplace_back(text);
        allocator->Free(allocator, text);
    }
    return names;
}

} // namespace

Session::Session(const std::filesystem::path& library, const std::filesystem::path& model,
                 int threads)
    : runtime_(Load(library)) {
    // One message serves every failure below, so each error names the model file.
    const std::string what = model.string() + ": the inference runtime cannot load this model";
    {
        // The options are only needed until CreateSession returns, so this block releases them
        // right after.
        const SessionOptions options(*runtime_, std::max(threads, 1), what);
        Model* handle = nullptr;
        runtime_->Check(
            runtime_->At<Status*(Env*, const char*, const Options*, Model**)>(CreateSession)(
                runtime_->Environment, model.c_str(), options.Handle, &handle),
            what);
        session_ = handle;
    }
    // Once the session exists, a failure while reading its names releases it here, since the
    // destructor does not run for a throwing constructor.
    try {
        const auto* handle = static_cast<const Model*>(session_);
        inputs_ = Names(*runtime_, handle, SessionGetInputCount, SessionGetInputName, what);
        outputs_ = Names(*runtime_, handle, SessionGetOutputCount, SessionGetOutputName, what);
    } catch (...) {
        runtime_->At<void(Model*)>(ReleaseSession)(static_cast<Model*>(session_));
        throw;
    }
}

// The body runs before the member runtime_ is destroyed, so the release call is made while the
// library is still loaded.
Session::~Session() {
    runtime_->At<void(Model*)>(ReleaseSession)(static_cast<Model*>(session_));
}

const std::vector<std::string>& Session::InputNames() const {
    return inputs_;
}

const std::vector<std::string>& Session::OutputNames() const {
    return outputs_;
}

namespace {

// Values made or returned by a run, released when it ends.
struct Values {
    // Items start null, and a null slot (an input never created, an output a failed run left
    // empty) is skipped on release.
    const Runtime& Owner;
    std::vector<Value*> Items;

    explicit Values(const Runtime& runtime, std::size_t count) : Owner(runtime), Items(count) {}
    ~Values() {
        for (Value* value : Items) {
            if (value != nullptr) {
                Owner.At<void(Value*)>(ReleaseValue)(value);
            }
        }
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
};

// The shape and values of a run's output, which must be a float tensor.
Tensor Copied(const Runtime& runtime, Value* value, const std::string& what) {
    // `held` releases the shape info on every path, including the throws below.
    ShapeInfo* info = nullptr;
    runtime.Check(
        runtime.At<Status*(const Value*, ShapeInfo**)>(GetTensorTypeAndShape)(value, &info), what);
    const std::unique_ptr<ShapeInfo, void (*)(ShapeInfo*)> held(
        info, runtime.At<void(ShapeInfo*)>(ReleaseTensorTypeAndShapeInfo));
    int type = 0;
    runtime.Check(runtime.At<Status*(const ShapeInfo*, int*)>(GetTensorElementType)(info, &type),
                  what);
    std::size_t rank = 0;
    runtime.Check(
        runtime.At<Status*(const ShapeInfo*, std::size_t*)>(GetDimensionsCount)(info, &rank), what);
    Tensor out;
    out.Shape.resize(rank);
    runtime.Check(runtime.At<Status*(const ShapeInfo*, std::int64_t*, std::size_t)>(GetDimensions)(
                      info, out.Shape.data(), rank),
                  what);
    // A negative side (a dimension of no fixed size) or one above 2^32 is refused before it is
    // multiplied in; a shape 1 x 256 x 256 gives 65536 values, and a rank of 0 gives one.
    std::size_t count = 1;
    for (const std::int64_t side : out.Shape) {
        if (side < 0 || side > (std::int64_t{1} << 32)) {
            throw EngineError(what + " (an output of no definite size)");
        }
        count *= static_cast<std::size_t>(side);
    }
    if (type != FloatElement) {
        throw EngineError(what + " (an output is not of floats)");
    }
    // The values are copied out because the output value holding them is released when Run
    // returns.
    void* data = nullptr;
    runtime.Check(runtime.At<Status*(Value*, void**)>(GetTensorMutableData)(value, &data), what);
    const auto* first = static_cast<const float*>(data);
    out.Values.assign(first, first + count);
    return out;
}

} // namespace

namespace {

// While a run lasts, a thread that tells the runtime to end it as soon as `stop` turns true.
class StopWatch {
public:
    // Without `stop` no thread starts. Otherwise the thread checks it every 10 ms, asks the
    // runtime once to terminate the run when it turns true, and exits. The jthread's destructor
    // requests stop and joins, so the thread has ended before Run releases the run options it
    // uses.
    StopWatch(const Runtime& runtime, RunOptions* options, const std::atomic<bool>* stop) {
        if (stop == nullptr) {
            return;
        }
        watcher_ = std::jthread([&runtime, options, stop](const std::stop_token& done) {
            while (!done.stop_requested()) {
                if (stop->load()) {
                    Status* status =
                        runtime.At<Status*(RunOptions*)>(RunOptionsSetTerminate)(options);
                    if (status != nullptr) {
                        runtime.At<void(Status*)>(ReleaseStatus)(status);
                    }
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

private:
    std::jthread watcher_;
};

} // namespace

// Each call creates and releases its own memory info, input values and run options; only the
// session is shared between calls.
std::vector<Tensor> Session::Run(const std::vector<Input>& inputs,
                                 const std::atomic<bool>* stop) const {
    const Runtime& runtime = *runtime_;
    const std::string what = "The inference runtime failed";
    MemoryInfo* memory = nullptr;
    // The memory info marks the inputs as CPU memory, since they are wrapped in place rather than
    // copied.
    runtime.Check(runtime.At<Status*(int, int, MemoryInfo**)>(CreateCpuMemoryInfo)(
                      DeviceAllocator, DefaultMemory, &memory),
                  what);
    const std::unique_ptr<MemoryInfo, void (*)(MemoryInfo*)> heldMemory(
        memory, runtime.At<void(MemoryInfo*)>(ReleaseMemoryInfo));
    // `in` releases the wrapped inputs on every exit; the callers' buffers must stay alive until
    // Run returns.
    Values in(runtime, inputs.size());
    std::vector<const char*> inNames;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        // The runtime reads an input without changing it.
        auto* data = const_cast<float*>(input.Values.data());
        runtime.Check(
            runtime.At<Status*(const MemoryInfo*, void*, std::size_t, const std::int64_t*,
                               std::size_t, int, Value**)>(CreateTensorWithDataAsOrtValue)(
                memory, data, input.Values.size() * sizeof(float), input.Shape.data(),
                input.Shape.size(), FloatElement, &in.Items[i]),
            what);
        // The names point into `inputs`, which the caller keeps for the whole call.
        inNames.push_back(input.Name.c_str());
    }
    std::vector<const char*> outNames;
    for (const std::string& name : outputs_) {
        outNames.push_back(name.c_str());
    }
    // One output slot per name in outputs_, filled by the run in that order, so results follow
    // OutputNames.
    Values out(runtime, outputs_.size());
    RunOptions* options = nullptr;
    runtime.Check(runtime.At<Status*(RunOptions**)>(CreateRunOptions)(&options), what);
    const std::unique_ptr<RunOptions, void (*)(RunOptions*)> heldOptions(
        options, runtime.At<void(RunOptions*)>(ReleaseRunOptions));
    using RunFunction = Status*(Model*, const RunOptions*, const char* const*, const Value* const*,
                                std::size_t, const char* const*, std::size_t, Value**);
    Status* failed = nullptr;
    {
        const StopWatch watch(runtime, options, stop);
        failed = runtime.At<RunFunction>(RunSession)(
            static_cast<Model*>(session_), options, inNames.data(), in.Items.data(), inNames.size(),
            outNames.data(), outNames.size(), out.Items.data());
    }
    // Stop is checked again after the run, so a stop that came just as the run finished still
    // gives the empty result.
    if (stop != nullptr && stop->load()) {
        // Stopped: whatever the run gave is dropped.
        if (failed != nullptr) {
            runtime.At<void(Status*)>(ReleaseStatus)(failed);
        }
        return {};
    }
    runtime.Check(failed, what);
    std::vector<Tensor> results;
    // Each output is checked to be a float tensor and copied; the first one that is not raises,
    // and nothing is returned.
    for (Value* value : out.Items) {
        results.push_back(Copied(runtime, value, what));
    }
    return results;
}

// True from the first successful load of the library onward, even after every session has ended.
bool RuntimeLoaded() {
    return loaded.load();
}

} // namespace tintavo::onnx
