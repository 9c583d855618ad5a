/*
 * Turns a written key combination into virtual keys and then into the input records that press it.
 * parseCombo splits the text at "+" and tries each part as a modifier, then as a named key, then
 * as a single letter or digit. comboInputs expands the result into down and up records, releasing
 * everything it pressed. The name tables hold Windows virtual-key codes.
 */
#include "platform/key_combo.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "platform/white_space.hpp"

namespace quorvane {
namespace {

struct namedKey {
    std::string_view Name;
    std::uint16_t Vk;
};

constexpr std::array<namedKey, 20> keyNames{{
    {"Enter", 0x0D}, {"Esc", 0x1B}, {"Backspace", 0x08}, {"Delete", 0x2E}, {"Tab", 0x09},
    {"Space", 0x20}, {"F1", 0x70},  {"F2", 0x71},        {"F3", 0x72},     {"F4", 0x73},
    {"F5", 0x74},    {"F6", 0x75},  {"F7", 0x76},        {"F8", 0x77},     {"F9", 0x78},
    {"F10", 0x79},   {"F11", 0x7A}, {"F12", 0x7B},       {"End", 0x23},    {"Home", 0x24},
}};

// Names here must be lower case: lookup compares exactly, and parseCombo lowers the part only for
// this table.
constexpr std::array<namedKey, 5> modifierNames{{
    {"ctrl", 0x11},
    {"control", 0x11},
    {"shift", 0x10},
    {"alt", 0x12},
    {"win", 0x5B},
}};

// Changes A to Z alone, independent of the locale, and leaves the bytes of UTF-8 characters
// intact.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::optional<std::uint16_t> lookup(std::span<const namedKey> table, std::string_view name) {
    const auto it = std::ranges::find(table, name, &namedKey::Name);
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->Vk;
}

// Letters and digits are their own virtual keys. Other single characters are not: their byte
// values name unrelated keys (".": Delete, ",": Print Screen), so they are not pressed.
std::optional<std::uint16_t> singleCharacterKey(std::string_view part) {
    if (part.size() != 1) {
        return std::nullopt;
    }
    char c = part.front();
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return static_cast<std::uint16_t>(c);
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeyCombo> parseCombo(std::string_view text) {
    text = trimWhiteSpace(text);
    if (text.empty()) {
        return std::nullopt;
    }
    KeyCombo combo;
    std::optional<std::uint16_t> key;
    std::size_t start = 0;
    // "Ctrl+A" has size 6: the first part ends at 4, the second runs from 5 to 6, and start = 7
    // ends the loop. With <=, a trailing "+" yields one more, empty part, which matches nothing.
    // "+" itself cannot be a key, so "Ctrl++" has no main key.
    while (start <= text.size()) {
        const std::size_t plus = std::min(text.find('+', start), text.size());
        const std::string_view part = trimWhiteSpace(text.substr(start, plus - start));
        start = plus + 1;
        if (const auto modifier = lookup(modifierNames, asciiLower(part))) {
            combo.Modifiers.push_back(*modifier);
        } else if (const auto named = lookup(keyNames, part)) {
            // Overwrites an earlier main key, so "A+B" gives B.
            key = named;
        } else if (const auto single = singleCharacterKey(part)) {
            key = single;
        }
    }
    if (!key) {
        return std::nullopt;
    }
    combo.Key = *key;
    return combo;
}

std::vector<input> comboInputs(const KeyCombo& combo) {
    std::vector<input> inputs;
    // Two records for each modifier and two for the key.
    inputs.reserve(2 * combo.Modifiers.size() + 2);
    for (const std::uint16_t modifier : combo.Modifiers) {
        inputs.push_back(virtualKey(modifier, false));
    }
    inputs.push_back(virtualKey(combo.Key, false));
    inputs.push_back(virtualKey(combo.Key, true));
    // Ctrl+Shift+A becomes 0x11, 0x10, 0x41 down, then 0x41, 0x10, 0x11 up, so the modifiers are
    // held for the whole key press.
    for (auto it = combo.Modifiers.rbegin(); it != combo.Modifiers.rend(); ++it) {
        inputs.push_back(virtualKey(*it, true));
    }
    return inputs;
}

}  // namespace quorvane
