#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace quorvane::win {

// The system's own sentence for an error code, without its closing full stop or line break; the
// code in hexadecimal where the system has no text for it.
[[nodiscard]] Error systemError(std::uint32_t code);

// systemError of the calling thread's last error.
[[nodiscard]] Error lastSystemError();

}  // namespace quorvane::win
