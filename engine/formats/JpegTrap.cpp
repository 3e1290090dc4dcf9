/*
 * Routes libjpeg's fatal errors into a JpegTrap: the exit records errno, formats the message and
 * longjmps to the trap's jump buffer. Warnings and traces are dropped.
 */
#include "engine/formats/JpegTrap.h"

#include <cerrno>
#include <cstring>

namespace tintavo::detail {

namespace {

[[noreturn]] void OnJpegError(j_common_ptr info) {
    // `err` points at `manager`, the trap's first member, so the cast recovers the trap.
    auto* trap = reinterpret_cast<JpegTrap*>(info->err);
    trap->systemError = errno;
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

void OnJpegMessage(j_common_ptr /*info*/, int /*level*/) {}

} // namespace

jpeg_error_mgr* ArmJpegTrap(JpegTrap& trap) {
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    manager->error_exit = OnJpegError;
    manager->emit_message = OnJpegMessage;
    std::strcpy(trap.message, "Unknown JPEG error");
    trap.systemError = 0;
    return manager;
}

} // namespace tintavo::detail
