#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/core/EngineError.h"

namespace tintavo {

// The heavy parts of the program (the codecs of some formats, the model runtime) are shared
// objects of its own, modules, loaded the first time a picture or an option needs one: a run that
// never needs one never maps its libraries nor runs their start-up code.
//
// A module is the file tintavo-NAME.so in the program's module folder. It exports one symbol,
// ModuleEntry, its entry table: a struct of its own kind that starts with a ModuleHeader and then
// holds the module's functions.

inline constexpr std::uint32_t ModuleMagic = 0x54564D31; // "TVM1"
inline constexpr const char* ModuleEntry = "tintavo_module_table";

struct ModuleHeader {
    std::uint32_t Magic;   // ModuleMagic
    std::uint32_t Version; // the table's version: a table that changes takes the next
    std::uint32_t Size;    // the whole table's size
    // The program version the module was built with: the types its functions take are the
    // program's own, so a module of another build is not used.
    const char* Build;
};

// Raised when a module cannot be had: its text says which support is missing, in one line.
class ModuleMissing : public EngineError {
public:
    using EngineError::EngineError;
};

// The places where the module folder is looked for, in order, given the folder that holds the
// program's file: a LIBDIR/tintavo folder beside it, one and two folders up (the build tree and
// an installed prefix), then the installed one.
std::vector<std::filesystem::path> ModuleFolders(const std::filesystem::path& programFolder);

// The first of ModuleFolders (from the running program's folder) that is a folder; empty when
// none is.
std::filesystem::path ModuleFolder();

// The entry table of module `name`, loaded once for the whole process and kept. Raises
// ModuleMissing ("<what> is not installed") when the module is not there or cannot be loaded,
// and ("<what> is of another version than the program") when its header does not match.
const ModuleHeader& LoadModule(const char* name, std::uint32_t version, std::uint32_t size,
                               const char* what);

// The table of the module a Table describes: Table starts with its ModuleHeader and names
// itself with the static members Name, Version and What.
template <class Table> const Table& LoadModule() {
    return reinterpret_cast<const Table&>(
        LoadModule(Table::Name, Table::Version, sizeof(Table), Table::What));
}

} // namespace tintavo
