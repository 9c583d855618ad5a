#pragma once

#include <chrono>
#include <expected>
#include <random>
#include <string>
#include <string_view>

namespace quorvane::sim {

// How long the simulated helper takes to answer a command. On a real PC, Windows PowerShell
// searching Phone Link's windows through UI Automation takes a few hundred milliseconds per
// command, and now and then (the PC busy with something else) well over a second; the program's
// time-outs, restarts and polls must hold up under that.
struct AnswerDelay {
    std::chrono::milliseconds typical{0};
    // Each answer takes `typical` plus or minus up to this, evenly spread.
    std::chrono::milliseconds spread{0};
    // One answer in `slowEvery` on average takes `slow` (plus or minus `spread`) instead; 0: none.
    std::chrono::milliseconds slow{0};
    int slowEvery = 8;

    friend bool operator==(const AnswerDelay&, const AnswerDelay&) = default;
};

// The delay of quorvane-sim unless told otherwise.
inline constexpr AnswerDelay kSlowPcDelay{std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(200),
                                          std::chrono::milliseconds(1300), 8};

// "TYPICAL:SPREAD:SLOW" in milliseconds ("300:200:1300"); "0" for answers without delay. The
// error says what is wrong.
[[nodiscard]] std::expected<AnswerDelay, std::string> parseAnswerDelay(std::string_view text);

// Draws the delay of each answer.
class AnswerDelays {
  public:
    explicit AnswerDelays(AnswerDelay delay, std::uint32_t seed = std::random_device{}());
    [[nodiscard]] std::chrono::milliseconds next();

  private:
    AnswerDelay delay_;
    std::mt19937 random_;
};

}  // namespace quorvane::sim
