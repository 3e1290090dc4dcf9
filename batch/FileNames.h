#pragma once

// Which names stand for one file: an output must never land on another output or on an input.

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tintavo::cli {

// True when two names would land on one file: the same path once spelled out (a relative and an
// absolute name, "..", a symbolic link on the way or at the end), or two names of one file that
// already exists (a hard link).
bool NameOneFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The input files of a run, each worked out once, so that every output can be held against all
// of them without comparing each pair. Standard input ("-") stands for what it reads from: a
// file redirected into it, known by its device and inode.
class InputFiles {
public:
    explicit InputFiles(const std::vector<std::filesystem::path>& inputs);

    // The input that `output` would write over, if any (as given on the command line): the same
    // existing file (device and inode), or the same name once spelled out for an input that
    // cannot be looked at.
    std::optional<std::filesystem::path> Under(const std::filesystem::path& output) const;

private:
    std::map<std::filesystem::path, std::filesystem::path> byPath_;
    std::map<std::pair<dev_t, ino_t>, std::filesystem::path> byIdentity_;
};

} // namespace tintavo::cli
