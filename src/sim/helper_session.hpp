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

    // Each answer comes after a delay drawn from `delay` (none by default), slept with `sleep`.
    SimHelperSession(std::shared_ptr<SimPhoneLink> phoneLink, std::string procName,
                     std::string titlePart, Sleep sleep, AnswerDelay delay = {});

    // The one line the helper writes once it has started.
    [[nodiscard]] std::string readyLine() const override;

    // The response line to one request line (pure ASCII JSON, without line end); none for a
    // line that holds only white space.
    [[nodiscard]] std::optional<std::string> answer(std::string_view line) override;

  private:
    using Json = nlohmann::json;
    using Record = nlohmann::ordered_json;

    [[nodiscard]] Record dispatch(const Json& request);
    [[nodiscard]] std::vector<SimWindow> roots(std::string_view extra = {}) const;
    [[nodiscard]] std::optional<std::pair<SimWindow, int>> findElement(const Json& request) const;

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

    void setWindowState(WindowHandle h, std::string_view action);
    [[nodiscard]] std::string accumulator(WindowHandle main) const;
    void clearDisplay(WindowHandle site);
    void type(WindowHandle site, std::string_view digits);

    std::shared_ptr<SimPhoneLink> phoneLink_;
    std::string procName_;
    std::string titlePart_;
    Sleep sleep_;
    AnswerDelays delays_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace quorvane::sim
