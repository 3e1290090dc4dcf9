#include "update/ApplicationDescriptor.h"

#include "platform/PathUtils.h"
#include "platform/ProgramPath.h"
#include "update/TextRules.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tintavo {

using namespace tintavo::text;

std::string ReadDescriptorElement(const std::string& path, std::string_view element) {
    const std::string descriptor = platform::ExtractFilePath(path) + "META-INF/AIR/application.xml";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::PathForReading(descriptor), ec)) {
        return {};
    }
    std::ifstream in(descriptor, std::ios::binary);
    const std::string open = "<" + std::string(element) + ">";
    const std::string close = "</" + std::string(element) + ">";
    std::string found;
    for (std::string line; std::getline(in, line);) {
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
