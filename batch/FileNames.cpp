#include "FileNames.h"
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace tintavo::cli {
namespace {

// The file a name stands for: made absolute, with every symbolic link on the way followed, the
// last one's too even where it points at no file yet; nullopt when that cannot be worked out.
std::optional<fs::path> FileNamed(fs::path path) {
    std::error_code ec;
    for (int links = 0; links < 40; ++links) {
        path = fs::weakly_canonical(fs::absolute(path, ec), ec);
        if (ec) {
            return std::nullopt;
        }
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            return path;
        }
        path = path.parent_path() / fs::read_symlink(path, ec);
        if (ec) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The name to compare by: the file it stands for, or the name tidied when that is unknown.
fs::path ComparedName(const fs::path& name) {
    return FileNamed(name).value_or(name.lexically_normal());
}

// The device and inode of an existing file (through symbolic links), for hard links.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const fs::path& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace

bool NameOneFile(const fs::path& a, const fs::path& b) {
    const auto fileA = FileNamed(a);
    const auto fileB = FileNamed(b);
    if (!fileA || !fileB) {
        return a.lexically_normal() == b.lexically_normal();
    }
    std::error_code ec;
    return *fileA == *fileB || (fs::equivalent(*fileA, *fileB, ec) && !ec);
}

// An existing input is known by its device and inode, which every other name of it (another
// spelling, a symbolic or a hard link) leads to as well; only an input that cannot be looked at
// is compared by its name spelled out, which costs more.
InputFiles::InputFiles(const std::vector<fs::path>& inputs) {
    for (const fs::path& input : inputs) {
        if (input == StandardStream) {
            // What standard input reads from: a file redirected into it is an input as much as
            // one named.
            struct stat info {};
            if (::fstat(STDIN_FILENO, &info) == 0) {
                byIdentity_.emplace(std::pair{info.st_dev, info.st_ino}, input);
            }
            continue;
        }
        if (const auto identity = IdentityOf(input)) {
            byIdentity_.emplace(*identity, input);
        } else {
            byPath_.emplace(ComparedName(input), input);
        }
    }
}

std::optional<fs::path> InputFiles::Under(const fs::path& output) const {
    if (output == StandardStream) {
        return std::nullopt;
    }
    if (const auto identity = IdentityOf(output)) {
        if (const auto found = byIdentity_.find(*identity); found != byIdentity_.end()) {
            return found->second;
        }
    }
    if (!byPath_.empty()) {
        if (const auto found = byPath_.find(ComparedName(output)); found != byPath_.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

} // namespace tintavo::cli
