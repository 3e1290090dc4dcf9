#pragma once

#include <string>
#include <string_view>

// A program without a version resource may say what it is in the application descriptor
// beside it, META-INF/AIR/application.xml in its folder.
namespace tintavo {

// An element of the descriptor beside the file at `path`: the last line holding the opening
// tag wins, a comment marker around it is removed, the text between the tags is kept, trimmed.
// Empty without a descriptor or without the element.
std::string ReadDescriptorElement(const std::string& path, std::string_view element);

} // namespace tintavo
