#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/config.hpp"
#include "platform/error.hpp"

namespace quorvane {

// The record as JSON text: members in field order, `indent` spaces per level (0 gives the compact
// one-line form). Fails only for a number that JSON cannot hold (infinite or NaN).
[[nodiscard]] std::expected<std::string, Error> encodeConfig(const AppConfig& config, int indent);

// Reads JSON text on top of `config`: members present replace fields, absent ones keep them,
// unknown keys are ignored, keys match without regard to letter case, null gives an empty list,
// and a value of the wrong type leaves only its own field unchanged. Returns false, leaving
// `config` unchanged, when the text is not a JSON object.
[[nodiscard]] bool decodeConfig(std::string_view text, AppConfig& config);

// The key of the first member of a JSON object whose value is of the wrong type for its field
// (a fraction for an integer, text for a switch, an integer out of the field's range, also inside
// lists and points); nothing when every known field fits or the text is not an object.
[[nodiscard]] std::optional<std::string> mistypedField(std::string_view text);

}  // namespace quorvane
