/*
 * Builds a phone link model, its sound device and their common manual clock, and gives tests short
 * ways to dial, click and read the windows. The clock exists from construction, while speaker and
 * phoneLink are null until build is called, so build comes first in a test. Input goes in as
 * posted messages or mouse buttons, and the lookups then read the resulting state back from the
 * model.
 */
#pragma once

// A simulated Phone Link on virtual time, with short made-up voices, for the tests of the model,
// the desktop, the helper session and the audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/phone_link.hpp"
#include "sim/phone_link_layout.hpp"
#include "sim/sound_device.hpp"
#include "support/manual_clock.hpp"

namespace quorvane::sim::testing {

// Clips that are easy to recognise in captured samples: constant levels.
inline LineSounds fakeSounds() {
    // The levels are powers of two, up to sign, so they are exact as floats and can be compared
    // with ==. Each level is used once, so a sample tells which clip it came from.
    return makeLineSounds(
        std::vector<float>(kLineRate / 2, 0.25f), std::vector<float>(kLineRate, -0.125f),
        std::vector<float>(kLineRate, 0.0625f), std::vector<float>(kLineRate / 4, 0.5f));
}

inline Scenario scenarioOf(std::string_view text) {
    auto parsed = parseScenario(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    // A scenario that does not parse fails the test, yet the caller still gets a one-step scenario
    // to build with.
    return parsed.value_or(Scenario{{{LineStep{}}}});
}

class SimPhoneLinkTest : public ::testing::Test {
  protected:
    void build(std::string_view scenario, PhoneLinkOptions options = {}) {
        // The speaker is made first because the phone link plays into it, and both take the same
        // clock.
        speaker = std::make_shared<SimSoundDevice>(clock);
        phoneLink = std::make_shared<SimPhoneLink>(scenarioOf(scenario), fakeSounds(), speaker,
                                                   clock, std::move(options));
    }

    // What the helper script posts to the input site to type a number and call it.
    void postNumber(std::string_view digits, bool enter = true) {
        // Thirty backspaces come first, so digits left from an earlier number do not run into the
        // new one.
        for (int i = 0; i < 30; ++i) {
            phoneLink->postMessage(layout::kInputSite, 0x100, 0x08);
        }
        for (const char c : digits) {
            // The cast keeps a byte above 0x7F from turning into a negative message argument.
            phoneLink->postMessage(layout::kInputSite, 0x102, static_cast<unsigned char>(c));
        }
        if (enter) {
            phoneLink->postMessage(layout::kInputSite, 0x100, 0x0D);
        }
    }

    [[nodiscard]] std::string display() const {
        // A missing window or element falls back to the name of a default SimElement.
        return element(layout::kMainWindow, "AccumulatorTextBlock").value_or(SimElement{}).name;
    }

    [[nodiscard]] std::optional<SimElement> element(WindowHandle h, std::string_view aid) const {
        const auto w = phoneLink->window(h);
        if (!w) {
            return std::nullopt;
        }
        for (const SimElement& e : w->elements) {
            if (e.aid == aid) {
                // The caller gets a copy, so it has to ask again to see later changes.
                return e;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] std::vector<WindowHandle> handles() const {
        std::vector<WindowHandle> out;
        for (const SimWindow& w : phoneLink->windows()) {
            out.push_back(w.handle);
        }
        return out;
    }

    [[nodiscard]] WindowHandle callWindow() const {
        const auto call = phoneLink->call();
        return call ? call->window : noWindow;
    }

    [[nodiscard]] point screenCentre(WindowHandle h, std::string_view aid) const {
        const auto e = element(h, aid);
        // A missing element is reported here, and the default bounds then stand in so that no
        // empty optional is read.
        EXPECT_TRUE(e.has_value()) << aid;
        return layout::centre(e.value_or(SimElement{}).bounds);
    }

    void click(point at) {
        phoneLink->mouseButton(at, true);
        phoneLink->mouseButton(at, false);
    }

    std::shared_ptr<quorvane::testing::ManualClock> clock =
        std::make_shared<quorvane::testing::ManualClock>();
    std::shared_ptr<SimSoundDevice> speaker;
    std::shared_ptr<SimPhoneLink> phoneLink;
};

}  // namespace quorvane::sim::testing
