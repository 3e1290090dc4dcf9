/*
 * Builds the text of a batch's progress line. Clock turns a duration into whole-second "m:ss" or
 * "h:mm:ss" text, and ProgressLine puts that after the "[finished/total]" count, adding an
 * estimate of the time left.
 */
#include "ProgressLine.h"

#include <cstdio>

namespace tintavo::cli {

std::string Clock(std::chrono::steady_clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

std::string ProgressLine(std::size_t finished, std::size_t total, std::size_t work,
                         std::chrono::steady_clock::duration elapsed) {
    std::string line = "[" + std::to_string(finished) + "/" + std::to_string(total) + "] " +
                       Clock(elapsed) + " elapsed";
    // Inputs that failed before the run count in `finished` but took no time. For example, total
    // 10, work 8 and finished 5 give done 3.
    const std::size_t done = finished - (total - work);
    if (done > 0) {
        // The time left is the mean per run input times those left. For example, 90 s elapsed,
        // work 8 and done 3 give 90·5/3 = 150 s, shown as "2:30".
        line += ", about " + Clock(elapsed * (work - done) / done) + " left";
    }
    return line;
}

} // namespace tintavo::cli
