#pragma once

#include <string>

namespace quorvane {

// A failure that may reach the user. The message is a complete sentence in the user's language,
// or a system's own error text that the caller wraps into one.
struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace quorvane
