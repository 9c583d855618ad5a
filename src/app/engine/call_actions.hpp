#pragma once

#include <expected>
#include <string>

#include "app/settings/config.hpp"
#include "platform/error.hpp"

namespace quorvane {

// The engine's hands on Phone Link: what one attempt does to place, end and keep a call. The
// program's implementation works on the desktop, the helper and the page; tests fake it.
// Every operation is given the settings copy of the series (or of a page test action).
class CallActions {
  public:
    virtual ~CallActions() = default;

    // Places one call to an already cleaned number.
    [[nodiscard]] virtual std::expected<void, Error> dial(const AppConfig& cfg,
                                                          const std::string& number) = 0;

    // Ends the current call by the configured method; outcomes are logged, not returned.
    virtual void hangup(const AppConfig& cfg) = 0;

    // Whether Phone Link's call window is up: 1 present, 0 absent, -1 cannot tell.
    [[nodiscard]] virtual int callActive(const AppConfig& cfg) = 0;

    // Runs once when a person answered: bring the call forward, flash, tell the page, alert.
    virtual void onConnected(const AppConfig& cfg) = 0;

    // The user has seen the answer (closed the banner): a repeating alert ends.
    virtual void endAlert() = 0;
};

}  // namespace quorvane
