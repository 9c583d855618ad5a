/*
 * Defines input records with the binary layout of the Windows INPUT structure, plus small
 * constexpr builders for them. Each builder sets Type together with the matching union member and
 * leaves the remaining fields zero. A key press takes two records, one down and one up.
 */
#pragma once

#include <cstdint>

namespace quorvane {

// The system's synthetic input record (INPUT), laid out as SendInput expects it.
struct mouseInput {
    std::int32_t Dx = 0;
    std::int32_t Dy = 0;
    std::uint32_t MouseData = 0;
    std::uint32_t Flags = 0;
    std::uint32_t Time = 0;
    std::uintptr_t ExtraInfo = 0;
};

struct keybdInput {
    std::uint16_t Vk = 0;
    std::uint16_t Scan = 0;
    std::uint32_t Flags = 0;
    std::uint32_t Time = 0;
    std::uintptr_t ExtraInfo = 0;
};

union inputData {
    mouseInput Mouse;
    keybdInput Keyboard;
};

struct input {
    // Says which member of Data is in use, so the two must be set together.
    std::uint32_t Type = 0;
    inputData Data{};
};

// On 64-bit, mouseInput is 20 bytes, 4 of padding and an 8-byte ExtraInfo, 32 in all; Type and its
// padding add 8.
static_assert(sizeof(void*) != 8 || sizeof(input) == 40, "SendInput takes 40-byte records");

inline constexpr std::uint32_t inputMouse = 0;
inline constexpr std::uint32_t inputKeyboard = 1;

inline constexpr std::uint32_t keyEventKeyUp = 0x2;
inline constexpr std::uint32_t keyEventUnicode = 0x4;

inline constexpr std::uint32_t mouseEventMove = 0x1;
inline constexpr std::uint32_t mouseEventLeftDown = 0x2;
inline constexpr std::uint32_t mouseEventLeftUp = 0x4;

[[nodiscard]] constexpr input virtualKey(std::uint16_t vk, bool up) {
    return {.Type = inputKeyboard,
            .Data = {.Keyboard = {.Vk = vk, .Flags = up ? keyEventKeyUp : 0u}}};
}

// The character goes in Scan and Vk stays 0. A character outside the BMP needs records for both of
// its surrogates.
[[nodiscard]] constexpr input unicodeKey(char16_t unit, bool up) {
    return {.Type = inputKeyboard,
            .Data = {.Keyboard = {.Scan = static_cast<std::uint16_t>(unit),
                                  .Flags = keyEventUnicode | (up ? keyEventKeyUp : 0u)}}};
}

// Mouse events carry no coordinates: they act where the cursor is.
[[nodiscard]] constexpr input mouseEvent(std::uint32_t flags) {
    return {.Type = inputMouse, .Data = {.Mouse = {.Flags = flags}}};
}

}  // namespace quorvane
