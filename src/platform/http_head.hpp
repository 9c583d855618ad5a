#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The request line and headers of one HTTP/1.x request.
struct HttpHead {
    std::string method;
    std::string path;                            // the target before '?', not decoded
    std::map<std::string, std::string> query;    // decoded; a repeated name keeps its first value
    std::map<std::string, std::string> headers;  // names in lower case; repeated names are refused
};

// The offset just past the blank line that ends the head, or nullopt while it has not arrived.
[[nodiscard]] std::optional<std::size_t> httpHeadEnd(std::string_view received);

// Parses the head (up to and including its blank line). nullopt for anything malformed: a bad
// request line, a header without a colon, a repeated header, control characters.
[[nodiscard]] std::optional<HttpHead> parseHttpHead(std::string_view head);

// Compares two secrets in time that does not depend on where they differ.
[[nodiscard]] bool sameSecret(std::string_view a, std::string_view b);

}  // namespace quorvane
