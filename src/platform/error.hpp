#pragma once

#include <string>

namespace quorvane {

// An error that can reach the user: its message is a complete sentence for them to read.
struct Error {
    std::string message;
};

}  // namespace quorvane
