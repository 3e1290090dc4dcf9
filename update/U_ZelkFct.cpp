// The version a file declares (U_ZelkFct.h): its version resource read and reconciled, and
// what is shown for it. The product name is in ProductName.cpp, the company in CompanyName.cpp.

#include "update/U_ZelkFct.h"

#include "platform/PathUtils.h"
#include "platform/ProgramPath.h"
#include "update/ApplicationDescriptor.h"
#include "update/TextRules.h"
#include "update/U_Version.h"
#include "update/VersionResource.h"

#include <array>
#include <cstdio>
#include <map>
#include <system_error>

namespace tintavo {

namespace {

namespace fs = std::filesystem;
using namespace tintavo::text;

// The default delimiter for the one-argument RedirectSystemPath.
constexpr char kDelimiter = platform::PathDelim();

// Uses the error_code overload, so an unreadable or missing path gives false instead of throwing;
// directories also give false.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(platform::PathForReading(path), ec);
}

// ".0" appended until the text has four dot-separated parts.
std::string Padded(std::string text) {
    while (PartCount(text, ".") < 4) {
        text += ".0";
    }
    return text;
}

TZelkVersion V(std::string_view text) {
    return TZelkVersion(text);
}

// True only when a version block is read and is not empty.
bool HasVersionInfo(const std::string& path) {
    const auto block = ReadVersionBlock(path);
    return block && !block->empty();
}

} // namespace

std::string GetFileVersionText(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(platform::PathForReading(path.string()), ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) {
        return "File not found";
    }
    const auto info = ReadVersionInfo(path);
    const auto fixed = info ? info->FixedInfo() : std::nullopt;
    if (!fixed) {
        return {};
    }
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%u.%u.%u.%u", fixed->FileVersionMS >> 16,
                  fixed->FileVersionMS & 0xFFFF, fixed->FileVersionLS >> 16,
                  fixed->FileVersionLS & 0xFFFF);
    return buffer.data();
}

// With no 64-bit flag and no system folder, the full overload always returns the path unchanged.
std::string RedirectSystemPath(const std::string& path) {
    // No system folder here: nothing is redirected.
    return RedirectSystemPath(path, false, std::string(), kDelimiter);
}

std::string RedirectSystemPath(const std::string& path, bool is64BitSystem,
                               const std::string& systemFolder, char delimiter) {
    // The folder prefix is compared with case, and the "system32" segment is then looked up
    // without case. With '\' as delimiter, "C:\Windows\system32\drivers\x.sys" becomes
    // "C:\Windows\sysnative\drivers\x.sys"; only the first such segment is replaced.
    if (!is64BitSystem || systemFolder.empty() || !path.starts_with(systemFolder)) {
        return path;
    }
    const std::string from = std::string(1, delimiter) + "system32" + delimiter;
    const std::size_t at = FindNoCase(path, from);
    if (at == std::string::npos) {
        return path;
    }
    return path.substr(0, at) + delimiter + "sysnative" + delimiter + path.substr(at + from.size());
}

FileVersionInfoRec ReadFileVersionInfo(const std::string& originalPath) {
    const std::string path = RedirectSystemPath(originalPath);
    FileVersionInfoRec rec;
    const auto info = FileExists(path) ? ReadVersionInfo(path) : std::nullopt;
    if (info && !info->FirstStringTable().empty()) {
        const std::string table = "\\StringFileInfo\\" + info->FirstStringTable() + "\\";
        const auto read = [&](const char* key) {
            return info->QueryString(table + key).value_or(std::string());
        };
        rec = {read("FileDescription"), read("CompanyName"),    read("FileVersion"),
               read("InternalName"),    read("LegalCopyright"), read("OriginalFilename"),
               read("ProductName"),     read("ProductVersion")};
    }
    // When the first table gives none of these three, every field read from it is dropped, even a
    // product name, and all are read again from the fallback.
    if (rec.FileDescription.empty() && rec.CompanyName.empty() && rec.FileVersion.empty()) {
        // Fallback: the table named by the first translation, or the bare key when the
        // resource lists no translation.
        rec = {};
        if (info) {
            const auto translations = info->Translations();
            std::map<std::string, std::string> found;
            // The found values are keyed in lower case, so get("LegalCopyright") below still finds
            // the value stored under "LegalCopyRight".
            const std::array<const char*, 8> keys = {
                "FileDescription", "CompanyName",      "FileVersion", "InternalName",
                "LegalCopyRight",  "OriginalFileName", "ProductName", "ProductVersion"};
            for (const char* key : keys) {
                std::string subBlock = key;
                if (!translations.empty()) {
                    std::array<char, 64> buffer{};
                    // The first translation's two values become eight hex digits, so 0x1 and 0x2
                    // give "\StringFileInfo\00010002\".
                    std::snprintf(buffer.data(), buffer.size(), "\\StringFileInfo\\%04X%04X\\",
                                  translations.front().first, translations.front().second);
                    subBlock = buffer.data() + subBlock;
                }
                if (const auto value = info->QueryString(subBlock)) {
                    found[Lower(key)] = *value;
                }
            }
            const auto get = [&](const char* key) {
                const auto it = found.find(Lower(key));
                return it == found.end() ? std::string() : it->second;
            };
            rec = {get("FileDescription"), get("CompanyName"),    get("FileVersion"),
                   get("InternalName"),    get("LegalCopyright"), get("OriginalFilename"),
                   get("ProductName"),     get("ProductVersion")};
        }
    }
    rec.FileVersion = ReplaceAll(rec.FileVersion, ", ", ".");
    rec.ProductVersion = ReplaceAll(rec.ProductVersion, ", ", ".");
    return rec;
}

// Keeps digits and dots, turns commas into dots, skips spaces and stops at the first other
// character: "1, 2, 3 beta" gives "1.2.3".
std::string NormalizeVersionText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') {
            out.push_back(c);
        } else if (c == ',') {
            out.push_back('.');
        } else if (c != ' ') {
            break;
        }
    }
    return out;
}

// An empty text counts as digits and dots.
bool IsDigitsAndDots(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.')) {
            return false;
        }
    }
    return true;
}

// Cuts the length of the extension that ExtractFileExt reports from the end of the bare file name.
std::string FileNameWithoutExt(const std::string& path) {
    const std::string name = platform::ExtractFileName(path);
    return name.substr(0, name.size() - platform::ExtractFileExt(name).size());
}

std::string GetProductVersion(const std::string& originalPath) {
    const std::string path = RedirectSystemPath(originalPath);
    // Starts from the fixed version numbers; the steps below may replace them with a string value
    // only while the resource has a block.
    std::string r = GetFileVersionText(path);
    if (HasVersionInfo(path)) {
        const FileVersionInfoRec rec = ReadFileVersionInfo(path);
        const std::string& fv = rec.FileVersion;
        const std::string& pv = rec.ProductVersion;
        // 1. Same major and minor, newer string.
        if (!fv.empty() && IsDigitsAndDots(fv)) {
            const std::string t = Padded(fv);
            if (V(t).NewerThan(V(r)) && V(t).HighValue() == V(r).HighValue()) {
                r = t;
            }
        }
        // 2. Newer product version within the same major; "1.2.3" is not taken for "1.23".
        if (r.find('.') != std::string::npos && pv.find('.') != std::string::npos) {
            const std::string t = NormalizeVersionText(pv);
            if (V(t).HighValue() > V(r).HighValue() && Part(r, ".", 0) == Part(t, ".", 0) &&
                Part(r, ".", 1) + Part(r, ".", 2) != Part(t, ".", 1)) {
                r = t;
            }
            // This check runs even when the step above left r unchanged.
            if (r == "0.0.0.0" && V(t).HighValue() > 0) {
                r = t;
            }
        }
        // 3. Agreeing strings.
        {
            const std::string t = NormalizeVersionText(pv);
            const std::string u = NormalizeVersionText(fv);
            if (V(t).HighValue() == V(u).HighValue() && V(t).NewerThan(V(r)) && V(t).IsSet() &&
                V(u).IsSet()) {
                // Of the two agreeing strings, the longer one is kept, and on equal length the
                // normalized FileVersion.
                r = t.size() > u.size() ? t : u;
            }
        }
        // 4. Placeholder 1.0.0.0.
        if ((r == "1.0.0.0" || r == "1.0.0.1") && !fv.empty() && IsDigitsAndDots(fv)) {
            r = Padded(NormalizeVersionText(fv));
        }
        // Whether or not the FileVersion had a say, a placeholder left standing gives way to a
        // newer product version.
        if (r == "1.0.0.0" || r == "1.0.0.1") {
            const std::string t = NormalizeVersionText(pv);
            if (V(t).NewerThan(V(r))) {
                r = t;
            }
        }
        // 5. Zero version.
        if (r.starts_with("0.0.0")) {
            const std::string t = NormalizeVersionText(pv);
            if (V(t).NewerThan(V(r))) {
                r = t;
            }
        }
    } else if (r.empty()) {
        // Reached only for an existing file without fixed version info; a missing file keeps "File
        // not found".
        r = ReadDescriptorElement(path, "versionNumber");
    }
    return r;
}

bool Is64BitImage(const std::string& path) {
    return IsPe64Image(path);
}

TDisplayedFileInfo GetDisplayedFileInfo(const std::string& originalPath) {
    const std::string path = RedirectSystemPath(originalPath);
    TDisplayedFileInfo info{GetProductName(path), GetCompanyName(path)};
    // The file name is used only when a company was found, so a file with neither name nor company
    // keeps an empty product.
    if (info.Product.empty() && !info.Company.empty()) {
        info.Product = FileNameWithoutExt(path);
    }
    return info;
}

} // namespace tintavo
