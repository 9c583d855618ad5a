#pragma once

#include <functional>

#include "sim/headless_options.hpp"
#include "sim/headless_output.hpp"

namespace quorvane::sim {

// Runs one series of the real engine on the simulated world, at once or, with `options.at`, at
// that time of the PC's clock through the program's scheduled start, and prints its log lines
// and the simulation's events ("sim: …") as they come. `stopRequested` is polled while the
// schedule waits and the series runs; when it turns true both end as on closing the program.
// Returns the exit status: 0 a person answered, 1 the series ended any other way.
[[nodiscard]] int runHeadless(const HeadlessOptions& options, LinePrinter& out,
                              const std::function<bool()>& stopRequested);

}  // namespace quorvane::sim
