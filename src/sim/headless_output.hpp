#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/page_scripts.hpp"

namespace quorvane::sim {

// Whole lines to one stream, never interleaved however many threads write.
class LinePrinter {
  public:
    explicit LinePrinter(std::FILE* stream) : stream_(stream) {}
    void print(std::string_view line);

  private:
    std::mutex mu_;
    std::FILE* stream_;
};

// The page of a run without a window: of all the scripts the program has for its page, it takes
// the log lines and prints each as it comes.
class HeadlessPage final : public PageScriptSink {
  public:
    explicit HeadlessPage(LinePrinter& printer) : printer_(printer) {}
    void queueScript(std::string script) override;

  private:
    LinePrinter& printer_;
};

}  // namespace quorvane::sim
