#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/page_scripts.hpp"

namespace quorvane::testing {

// A page that records the scripts queued for it.
class RecordingPage : public PageScriptSink {
  public:
    void queueScript(std::string script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

}  // namespace quorvane::testing
