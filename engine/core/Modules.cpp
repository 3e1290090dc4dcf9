/*
 * Loads module shared objects the first time they are asked for and keeps their entry tables for
 * the rest of the process. LoadModule holds the lock of the one registry from LoadedModules and
 * returns a table already recorded under the name. Otherwise it finds the module folder, opens
 * tintavo-NAME.so through Open, and checks the header before recording the table. A table that
 * fails the check is not recorded, so a later call tries the file again.
 */
#include "engine/core/Modules.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#ifndef TINTAVO_MODULE_SUBDIR
#define TINTAVO_MODULE_SUBDIR "lib/tintavo"
#endif
#ifndef TINTAVO_MODULE_DIR
#define TINTAVO_MODULE_DIR "/usr/lib/tintavo"
#endif
#ifndef TINTAVO_VERSION
#define TINTAVO_VERSION "unknown"
#endif

namespace tintavo {

namespace {

// The modules loaded so far, by name. Their handles are kept for the whole process: the tables,
// the row sources and the networks they made all point into them.
struct Loaded {
    std::mutex Lock;
    std::map<std::string, const ModuleHeader*> Tables;
};

Loaded& LoadedModules() {
    // A function-local static, so it is built on first use, even when the first use comes from
    // several threads at once.
    static Loaded loaded;
    return loaded;
}

const ModuleHeader* Open(const std::filesystem::path& file) {
    // RTLD_NOW resolves every symbol at load, so a module with a missing dependency fails here.
    // RTLD_LOCAL keeps its symbols out of other modules' lookups.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    const void* table = ::dlsym(handle, ModuleEntry);
    // A library without the entry symbol is closed again and gives nullptr, the same as a file
    // that is not there.
    if (table == nullptr) {
        ::dlclose(handle);
    }
    return static_cast<const ModuleHeader*>(table);
}

} // namespace

std::vector<std::filesystem::path> ModuleFolders(const std::filesystem::path& programFolder) {
    std::vector<std::filesystem::path> folders;
    if (!programFolder.empty()) {
        // For a program in /opt/x/bin this gives /opt/x/bin/lib/tintavo, then /opt/x/lib/tintavo,
        // then /opt/lib/tintavo.
        for (const char* up : {".", "..", "../.."}) {
            folders.push_back((programFolder / up / TINTAVO_MODULE_SUBDIR).lexically_normal());
        }
    }
    folders.emplace_back(TINTAVO_MODULE_DIR);
    return folders;
}

std::filesystem::path ModuleFolder() {
    std::error_code ec;
    // When the link cannot be read, ec is set and the path is empty, so only the installed folder
    // is tried.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const std::filesystem::path& folder : ModuleFolders(program.parent_path())) {
        if (std::filesystem::is_directory(folder, ec)) {
            return folder;
        }
    }
    return {};
}

const ModuleHeader& LoadModule(const char* name, std::uint32_t version, std::uint32_t size,
                               const char* what) {
    Loaded& loaded = LoadedModules();
    // The lock is held through the whole load, so two threads asking for one module open it only
    // once.
    const std::lock_guard lock(loaded.Lock);
    const auto known = loaded.Tables.find(name);
    if (known != loaded.Tables.end()) {
        return *known->second;
    }
    const std::filesystem::path folder = ModuleFolder();
    const ModuleHeader* table =
        folder.empty() ? nullptr : Open(folder / ("tintavo-" + std::string(name) + ".so"));
    if (table == nullptr) {
        throw ModuleMissing(std::string(what) + " is not installed");
    }
    if (table->Magic != ModuleMagic || table->Version != version || table->Size != size ||
        table->Build == nullptr || std::strcmp(table->Build, TINTAVO_VERSION) != 0) {
        throw ModuleMissing(std::string(what) + " is of another version than the program");
    }
    loaded.Tables.emplace(name, table);
    return *table;
}

} // namespace tintavo
