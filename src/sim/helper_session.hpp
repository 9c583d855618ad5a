#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/answer_delay.hpp"
#include "sim/phone_link.hpp"
#include "sim/relay_protocol.hpp"

namespace quorvane::sim {

// The automation helper's side of the line protocol, answered from the simulated Phone Link
// the way the PowerShell script answers from the real one: the same commands, the same response
// records and the same error codes. One session per helper process, with that process's two
// arguments (Phone Link's process name and a part of its window title).
class SimHelperSession final : public RelaySession {
  public:
    // The script's waits (after clearing the display, between checks...).
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // A busy program's window (a browser at work) answers each UI Automation question this late.
    static constexpr std::chrono::milliseconds kBusyWindowAnswer{2000};

    // Each answer comes after a delay drawn from `delay` (none by default), slept with `sleep`.
    // `busyWindows` other programs' top-level windows stand on the desktop beside Phone Link's,
    // each answering UI Automation only after kBusyWindowAnswer: the script lists the windows
    // without asking them, so they cost nothing unless a rule asks them something.
    SimHelperSession(std::shared_ptr<SimPhoneLink> phoneLink, std::string procName,
                     std::string titlePart, Sleep sleep, AnswerDelay delay = {},
                     int busyWindows = 0);

    // The one line the helper writes once it has started.
    [[nodiscard]] std::string readyLine() const override;

    // The response line to one request line (pure ASCII JSON, without line end); none for a
    // line that holds only white space.
    [[nodiscard]] std::optional<std::string> answer(std::string_view line) override;

  private:
    using Json = nlohmann::json;
    using Record = nlohmann::ordered_json;

    [[nodiscard]] Record dispatch(const Json& request);
    [[nodiscard]] std::vector<SimWindow> roots(std::string_view extra = {});
    [[nodiscard]] std::optional<std::pair<SimWindow, int>> findElement(const Json& request);

    [[nodiscard]] Record describe(const SimWindow& w, int element) const;

    Record doPoint(const Json& request);
    Record doExists(const Json& request);
    Record doInvoke(const Json& request);
    Record doSetText(const Json& request);
    Record doList();
    Record doRoots();
    Record doPLState(const Json& request);
    Record doPLDial(const Json& request);
    Record doPLCallWin(const Json& request);
    Record doPLMain(const Json& request);

    Record setWindowState(WindowHandle h, std::string_view action);
    [[nodiscard]] std::string accumulator(WindowHandle main) const;
    // Waits up to 1 s for the number display, as the script does after selecting the Calls tab.
    void waitForDisplay(WindowHandle main);
    [[nodiscard]] std::string readTyped(WindowHandle main, std::string_view digits);
    void sleep(std::chrono::milliseconds ms);
    void clearDisplay(WindowHandle site);
    void type(WindowHandle site, std::string_view digits, std::string_view form);

    std::shared_ptr<SimPhoneLink> phoneLink_;
    std::string procName_;
    std::string titlePart_;
    Sleep sleep_;
    AnswerDelays delays_;
    int busyWindows_;
    // The time the request being answered has taken so far.
    std::chrono::milliseconds spent_{0};
    std::chrono::steady_clock::time_point started_;
};

}  // namespace quorvane::sim
