#pragma once

// A Phone Link desktop, a scripted helper and virtual time around PhoneLinkActions. The desktop's
// log is the one trace of everything the actions do: desktop operations, helper requests
// ("helper {...} 4s") and waits ("wait 150").

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application/app.hpp"
#include "app/helper/helper_client.hpp"
#include "app/helper/uia.hpp"
#include "app/phone_link/phone_link_actions.hpp"
#include "support/fake_clock.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_page.hpp"
#include "support/temp_folder.hpp"
#include "unit/platform/fake_desktop.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

inline std::string milliseconds(std::chrono::nanoseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Virtual time whose waits are written into the trace.
class TracingClock final : public Clock {
  public:
    explicit TracingClock(std::vector<std::string>& trace) : trace_(trace) {}

    // Runs at every wait before time moves on, on the waiting thread, so that a test can hold a
    // task at a chosen wait. Set it before any task starts.
    std::function<void(std::chrono::nanoseconds, const StopSignal*)> beforeSleep;

    time_point now() const override { return time_.now(); }
    bool sleep(std::chrono::nanoseconds duration, const StopSignal* stop) override {
        trace_.push_back("wait " + milliseconds(duration));
        if (beforeSleep) {
            beforeSleep(duration, stop);
        }
        return time_.sleep(duration, stop);
    }
    [[nodiscard]] std::chrono::nanoseconds elapsed() const { return time_.elapsed(); }

  private:
    std::vector<std::string>& trace_;
    ManualClock time_;
};

// Windows with a client-area origin, so that client coordinates differ from screen ones, and
// one window under the cursor wherever it is.
class PhoneLinkDesktop : public FakeDesktop {
  public:
    std::map<WindowHandle, point> origins;
    std::optional<Error> openFails;
    WindowHandle underCursor = noWindow;

    WindowHandle rootWindowAt(std::int32_t, std::int32_t) override { return underCursor; }
    std::optional<point> screenToClient(WindowHandle h, point p) override {
        const auto it = origins.find(h);
        if (it == origins.end()) {
            return std::nullopt;
        }
        return point{p.X - it->second.X, p.Y - it->second.Y};
    }

    std::optional<point> clientToScreen(WindowHandle h, point p) override {
        const auto it = origins.find(h);
        if (it == origins.end()) {
            return std::nullopt;
        }
        return point{it->second.X + p.X, it->second.Y + p.Y};
    }
    std::expected<void, Error> shellOpen(std::string_view target) override {
        log.push_back("open " + std::string(target));
        if (openFails) {
            return std::unexpected(*openFails);
        }
        return {};
    }
};

// A helper that answers each command from a script: the answers given for a command are used in
// order and the last one repeats. Answers for "exists CallButton" (command and automation id) or
// "pl_callwin show" (command and action) go before those for the command alone. A command
// without answers fails the way a dead helper does.
// Exists, Invoke, SetText and Point build their requests (and read the answers) as UIA does;
// Configure is written into the trace.
class FakeHelper final : public HelperClient {
  public:
    using Answer = std::expected<uiaResp, Error>;

    struct Request {
        uiaRequest json;
        std::chrono::milliseconds timeout;
        std::chrono::nanoseconds at;  // virtual time when it was sent
    };

    FakeHelper(std::vector<std::string>& trace, const TracingClock& clock)
        : trace_(trace), clock_(clock) {}

    void answer(const std::string& cmd, std::vector<Answer> answers) {
        std::lock_guard lock(mu_);
        answers_[cmd] = std::deque<Answer>(answers.begin(), answers.end());
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

    std::expected<uiaResp, Error> Call(const uiaRequest& request,
                                       std::chrono::milliseconds timeout) override {
        std::lock_guard lock(mu_);
        trace_.push_back("helper " + request.dump() + " " + std::to_string(timeout.count() / 1000) +
                         "s");
        requests_.push_back(Request{request, timeout, clock_.elapsed()});
        auto it = answers_.end();
        for (const char* detail : {"aid", "action"}) {
            if (it == answers_.end() && request.contains(detail)) {
                it = answers_.find(request.value("cmd", "") + " " + request.value(detail, ""));
            }
        }
        if (it == answers_.end()) {
            it = answers_.find(request.value("cmd", ""));
        }
        if (it == answers_.end() || it->second.empty()) {
            return std::unexpected(Error{"UI オートメーションが応答しません"});
        }
        Answer answer = it->second.front();
        if (it->second.size() > 1) {
            it->second.pop_front();
        }
        return answer;
    }

    std::expected<bool, Error> Exists(const ScreenPoint& point) override {
        auto resp = Call(specReq("exists", point), 4s);
        if (!resp) {
            return std::unexpected(resp.error());
        }
        if (resp->OK) {
            return resp->Found;
        }
        return std::unexpected(Error{resp->Error});
    }
    std::expected<uiaResp, Error> Invoke(const ScreenPoint& point) override {
        return Call(specReq("invoke", point), 6s);
    }
    std::expected<uiaResp, Error> SetText(std::string_view text,
                                          const ScreenPoint& point) override {
        auto request = specReq("settext", point);
        request["text"] = std::string(text);
        return Call(request, 6s);
    }
    std::expected<uiaEl, Error> Point(int x, int y) override {
        auto resp = Call(uiaRequest{{"cmd", "point"}, {"x", x}, {"y", y}}, 8s);
        if (!resp) {
            return std::unexpected(resp.error());
        }
        if (resp->OK && resp->El) {
            return *resp->El;
        }
        return std::unexpected(Error{"要素なし: " + resp->Error});
    }
    void Configure(std::string_view proc, std::string_view title) override {
        std::lock_guard lock(mu_);
        trace_.push_back("configure " + std::string(proc) + " " + std::string(title));
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string>& trace_;
    const TracingClock& clock_;
    std::map<std::string, std::deque<Answer>> answers_;
    std::vector<Request> requests_;
};

// Answers as the helper writes them.
inline uiaResp ok() {
    uiaResp resp;
    resp.OK = true;
    return resp;
}
inline uiaResp found(bool yes) {
    uiaResp resp = ok();
    resp.Found = yes;
    return resp;
}
inline uiaResp failed(std::string code) {
    uiaResp resp;
    resp.Error = std::move(code);
    return resp;
}
inline uiaResp withElementAt(uiaResp resp, std::int32_t x, std::int32_t y) {
    uiaEl el;
    el.X = x;
    el.Y = y;
    resp.El = el;
    return resp;
}
inline FakeHelper::Answer helperDown() {
    return std::unexpected(Error{"UI オートメーションが応答しません"});
}

// Points as the recording or the element picker leaves them.
inline ScreenPoint element(std::string aid) {
    ScreenPoint p;
    p.UseUIA = true;
    p.UIAId = std::move(aid);
    return p;
}
inline ScreenPoint recordedAt(std::int32_t x, std::int32_t y, std::int32_t absX, std::int32_t absY,
                              std::string title) {
    ScreenPoint p;
    p.Set = true;
    p.X = x;
    p.Y = y;
    p.AbsX = absX;
    p.AbsY = absY;
    p.WinTitle = std::move(title);
    p.Process = "PhoneExperienceHost.exe";
    return p;
}

// The trace of one focusWindow that brings `to` forward over `from`.
inline std::vector<std::string> focusLines(WindowHandle from, WindowHandle to) {
    return {"attach to " + FakeDesktop::name(from),   "send mouse move",
            "top " + FakeDesktop::name(to),           "foreground " + FakeDesktop::name(to),
            "detach from " + FakeDesktop::name(from), "pause 120"};
}

// The trace of one clickAt with the cursor put back to (0, 0).
inline std::vector<std::string> clickLines(std::int32_t x, std::int32_t y) {
    return {"cursor " + std::to_string(x) + "," + std::to_string(y),
            "pause 40",
            "send mouse left down",
            "pause 30",
            "send mouse left up",
            "pause 40",
            "cursor 0,0"};
}

// The trace of typing digits on a US layout.
inline std::vector<std::string> typedLines(std::string_view digits) {
    std::vector<std::string> lines;
    for (const char c : digits) {
        const std::string vk = hex(static_cast<unsigned>(c), 2);
        lines.push_back("send vk " + vk + " down, vk " + vk + " up");
        lines.push_back("pause 25");
    }
    return lines;
}

inline const std::string ctrlA = "send vk 11 down, vk 41 down, vk 41 up, vk 11 up";
inline const std::string backspace = "send vk 08 down, vk 08 up";
inline const std::string enterKey = "send vk 0D down, vk 0D up";

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PhoneLinkFixture : public ::testing::Test {
  public:
    static constexpr WindowHandle other = static_cast<WindowHandle>(1);
    static constexpr WindowHandle phoneLink = static_cast<WindowHandle>(7);
    static constexpr WindowHandle callWindow = static_cast<WindowHandle>(8);
    static constexpr WindowHandle ownWindow = static_cast<WindowHandle>(9);

  protected:
    PhoneLinkFixture() {
        app.setPage(page);
        desktop.layout = usLayout();
        desktop.foreground = other;
        desktop.windows = {
            {other, "メモ帳", "notepad.exe", 900'000},
            {phoneLink, "スマートフォン連携", "PhoneExperienceHost.exe", 500'000},
        };
        desktop.origins = {{phoneLink, point{100, 50}}};
    }

    // The log lines without their time stamps.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        for (const std::string& line : app.logLines()) {
            lines.push_back(line.substr(std::string_view("HH:MM:SS  ").size()));
        }
        return lines;
    }

    TempFolder folder;
    FakeLocalClock localClock{{2025, 1, 2, 3, 4, 5}};
    App app{LoadedConfig{}, folder.path() / "config.json", localClock};
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    PhoneLinkDesktop desktop;
    TracingClock clock{desktop.log};
    FakeHelper helper{desktop.log, clock};
    WindowHandle programWindow = ownWindow;
    AppConfig cfg;
    // Last: its background tasks end before the fakes go.
    PhoneLinkActions actions{app, desktop, helper, clock, [this] { return programWindow; }};
};

}  // namespace quorvane::testing
