#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Lower-cases UTF-8 text for comparisons "without regard to letter case". Covers the scripts
// that have letter case and turn up in window titles and executable names here: Latin (with
// Latin-1 and Latin Extended-A), Greek, Cyrillic and the full-width Latin letters of Japanese
// text. Japanese itself has no case and passes unchanged.
[[nodiscard]] std::string lowerCase(std::string_view utf8);

[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);
[[nodiscard]] bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace quorvane
