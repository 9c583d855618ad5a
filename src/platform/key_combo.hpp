#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/input_record.hpp"

namespace quorvane {

// A key combination as written by the user, such as "Ctrl+A" or "alt + F4".
struct KeyCombo {
    std::vector<std::uint16_t> Modifiers;  // virtual keys, in the order written
    std::uint16_t Key = 0;                 // the main key's virtual key
};

// Parts are separated by "+" and trimmed. Modifiers ("ctrl"/"control", "shift", "alt", "win")
// are matched in any letter case and kept in order, repeats included; other parts are key names
// matched exactly as written ("Enter", "Esc", "F5"...) or a single letter or digit. The last main
// key wins and other parts are ignored. No main key: nullopt.
[[nodiscard]] std::optional<KeyCombo> parseCombo(std::string_view text);

// Modifiers down in order, the key down and up, modifiers up in reverse order.
[[nodiscard]] std::vector<input> comboInputs(const KeyCombo& combo);

}  // namespace quorvane
