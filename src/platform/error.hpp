#pragma once

#include <string>

namespace quorvane {

// A failure that may reach the user: `message` is a complete Japanese sentence.
struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace quorvane
