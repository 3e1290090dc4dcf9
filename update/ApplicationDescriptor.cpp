#include "update/ApplicationDescriptor.h"

#include "platform/PathUtils.h"
#include "platform/PosixIo.h"
#include "update/TextRules.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace tintavo {

using namespace tintavo::text;

std::string ReadDescriptorElement(const std::string& path, std::string_view element) {
    const std::string descriptor = platform::ExtractFilePath(path) + "META-INF/AIR/application.xml";
    // Opened as every user's file is, so that a FIFO in its place cannot hold the window up; a
    // descriptor is a few lines, and one far past them is read only as far as the limit.
    constexpr std::size_t MaxDescriptorBytes = 16 << 20;
    const std::optional<std::string> text = platform::ReadFileUpTo(descriptor, MaxDescriptorBytes);
    if (!text) {
        return {};
    }
    const std::string open = "<" + std::string(element) + ">";
    const std::string close = "</" + std::string(element) + ">";
    std::string found;
    for (std::string_view rest = *text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (ContainsNoCase(line, open)) {
            found = line;
        }
    }
    if (found.empty()) {
        return {};
    }
    found = ReplaceAll(ReplaceAll(found, "<!--", ""), "-->", "");
    const std::size_t start = FindNoCase(found, open) + open.size();
    const std::size_t end = FindNoCase(found, close, start);
    return Trim(
        std::string_view(found).substr(start, end == std::string::npos ? end : end - start));
}

} // namespace tintavo
