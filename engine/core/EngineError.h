#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tintavo {

// The one error type the engine raises: a picture that cannot be read or written, a buffer
// that cannot be allocated, inputs that do not fit together. The text is meant for the user.
// Reading errors do not name the file (the caller knows it); writing errors do.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A library's message made fit for an error line: the line breaks and spaces that end it
// trimmed (libheif ends some with two newlines), any break inside it a space. Every error is
// one line.
inline std::string OneLine(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    std::string line(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

// The error of a write to a result file that failed: "cannot write the file", and the system's
// reason when it gave one (errno's value then: a full disk, a file past the size limit), so
// that the one line says why.
inline EngineError WriteFailure(int systemError) {
    std::string text = "cannot write the file";
    if (systemError != 0) {
        text += std::string(": ") + std::strerror(systemError);
    }
    return EngineError(text);
}

} // namespace tintavo
