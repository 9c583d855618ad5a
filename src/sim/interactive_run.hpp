#pragma once

#include <memory>
#include <mutex>

#include "app/shell/press_queue.hpp"
#include "platform/web_host.hpp"
#include "sim/headless_output.hpp"
#include "sim/interactive_options.hpp"

namespace quorvane::sim {

// Closes the window for the console (Ctrl+C, SIGTERM): at once when it is open, as soon as it
// opens when it is not yet, and not at all once it is gone.
class WindowCloser {
  public:
    void attach(std::shared_ptr<WebHost> window);
    void detach();
    void close();

  private:
    std::mutex mu_;
    std::shared_ptr<WebHost> window_;
    bool requested_ = false;
};

// The program on the simulated world with its page served on 127.0.0.1: prints the page's
// address as one line on `address`, the log lines and simulation events on `events`, and
// returns when the window
// is closed (through `closer`, or when the series ends with exitWhenDone). `keys` is the
// emergency stop. Returns the exit status: 0, or 1 when the simulation cannot be set up.
[[nodiscard]] int runInteractive(const InteractiveOptions& options, std::FILE* address,
                                 LinePrinter& events, PressQueue& keys, WindowCloser& closer);

}  // namespace quorvane::sim
