#pragma once

#include "detect/config.hpp"

namespace quorvane::detect::testing {

// The thresholds of DefaultConfig judged by the rules of version 1.2.0, which the tests that use
// it pin exactly: those rules stay selectable, so they must not drift.
inline Config v12Config() {
    Config cfg = DefaultConfig();
    cfg.Rules = RulesV12;
    return cfg;
}

}  // namespace quorvane::detect::testing
