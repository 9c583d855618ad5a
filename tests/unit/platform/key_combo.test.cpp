#include "platform/key_combo.hpp"

#include <gtest/gtest.h>

#include "platform/synthetic_input.hpp"
#include "unit/platform/fake_desktop.hpp"

namespace quorvane {
namespace {

using testing::FakeDesktop;

struct ComboCase {
    const char* combo;
    const char* sent;  // the one batch sent; nullptr when nothing may be sent
};

// Names the case in test listings; bytes outside ASCII are escaped to keep the names plain.
void PrintTo(const ComboCase& c, std::ostream* os) {
    *os << '"';
    for (const char ch : std::string_view(c.combo)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            *os << ch;
        } else {
            *os << "\\x" << testing::hex(byte, 2);
        }
    }
    *os << '"';
}

class PressCombo : public ::testing::TestWithParam<ComboCase> {};

TEST_P(PressCombo, SendsOneBatchOrNothing) {
    const ComboCase& c = GetParam();
    FakeDesktop desktop;
    const bool pressed = pressCombo(desktop, c.combo);
    if (c.sent == nullptr) {
        EXPECT_FALSE(pressed);
        EXPECT_TRUE(desktop.log.empty());
    } else {
        EXPECT_TRUE(pressed);
        EXPECT_EQ(desktop.log, std::vector<std::string>{c.sent});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PressCombo,
    ::testing::Values(
        ComboCase{"Ctrl+A", "send vk 11 down, vk 41 down, vk 41 up, vk 11 up"},
        // Modifiers in any letter case, spaces around the parts, modifier order kept.
        ComboCase{"  cTRL +  SHIFT + F5 ",
                  "send vk 11 down, vk 10 down, vk 74 down, vk 74 up, vk 10 up, vk 11 up"},
        ComboCase{"Control+Enter", "send vk 11 down, vk 0D down, vk 0D up, vk 11 up"},
        ComboCase{"CONTROL+Enter", "send vk 11 down, vk 0D down, vk 0D up, vk 11 up"},
        ComboCase{"win+d", "send vk 5B down, vk 44 down, vk 44 up, vk 5B up"},
        // Modifiers go down first whatever their place in the text.
        ComboCase{"alt+F4", "send vk 12 down, vk 73 down, vk 73 up, vk 12 up"},
        ComboCase{"F4+alt", "send vk 12 down, vk 73 down, vk 73 up, vk 12 up"},
        // A repeated modifier is pressed again.
        ComboCase{"Ctrl+ctrl+A",
                  "send vk 11 down, vk 11 down, vk 41 down, vk 41 up, vk 11 up, vk 11 up"},
        // Single letters (either case) and digits are their own keys; the last main key wins.
        ComboCase{"a", "send vk 41 down, vk 41 up"}, ComboCase{"1", "send vk 31 down, vk 31 up"},
        ComboCase{"Ctrl+A+B", "send vk 11 down, vk 42 down, vk 42 up, vk 11 up"},
        ComboCase{"Esc+Ctrl+Home", "send vk 11 down, vk 24 down, vk 24 up, vk 11 up"},
        ComboCase{"Ctrl+A+", "send vk 11 down, vk 41 down, vk 41 up, vk 11 up"},
        ComboCase{"Esc", "send vk 1B down, vk 1B up"},
        // Typed with the Japanese input method on: full-width spaces around the parts.
        ComboCase{"Esc\u3000", "send vk 1B down, vk 1B up"},
        ComboCase{"\u3000Ctrl\u3000+\u00A0A", "send vk 11 down, vk 41 down, vk 41 up, vk 11 up"},
        ComboCase{"Backspace", "send vk 08 down, vk 08 up"},
        ComboCase{"Delete", "send vk 2E down, vk 2E up"},
        ComboCase{"Tab", "send vk 09 down, vk 09 up"},
        ComboCase{"Space", "send vk 20 down, vk 20 up"},
        ComboCase{"F1", "send vk 70 down, vk 70 up"}, ComboCase{"F12", "send vk 7B down, vk 7B up"},
        ComboCase{"End", "send vk 23 down, vk 23 up"},
        // Unknown parts are ignored, the known ones still count.
        ComboCase{"Ctrl+Foo+A", "send vk 11 down, vk 41 down, vk 41 up, vk 11 up"},
        // Key names count only as written: lower case is no key name and too long for a letter.
        ComboCase{"Ctrl+enter", nullptr}, ComboCase{"ESC", nullptr}, ComboCase{"f5", nullptr},
        // Nothing after the last "+": no main key.
        ComboCase{"Ctrl+", nullptr}, ComboCase{"Ctrl+Shift+", nullptr}, ComboCase{"+", nullptr},
        ComboCase{"Ctrl+Alt", nullptr}, ComboCase{"", nullptr}, ComboCase{"   ", nullptr},
        // Single characters other than letters and digits would press unrelated keys
        // ("." has the value of Delete): they are no keys.
        ComboCase{"Ctrl+.", nullptr}, ComboCase{"Ctrl+,", nullptr}, ComboCase{"Ctrl+-", nullptr},
        ComboCase{"Ctrl+あ", nullptr}));

TEST(ParseCombo, KeepsModifiersInWrittenOrder) {
    const auto combo = parseCombo("shift+alt+ctrl+win+Tab");
    ASSERT_TRUE(combo.has_value());
    EXPECT_EQ(combo->Modifiers, (std::vector<std::uint16_t>{0x10, 0x12, 0x11, 0x5B}));
    EXPECT_EQ(combo->Key, 0x09);
}

}  // namespace
}  // namespace quorvane
