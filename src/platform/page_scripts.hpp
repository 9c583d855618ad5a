#pragma once

#include <string>

namespace quorvane {

// Receives scripts for the page. The window's host implements it by queueing each script onto
// the window thread; it must return without waiting for the script and keep the order.
class PageScriptSink {
  public:
    virtual ~PageScriptSink() = default;
    virtual void queueScript(std::string script) = 0;
};

}  // namespace quorvane
