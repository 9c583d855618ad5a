#include "app/phone_link/point_recording.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/letter_case.hpp"

namespace quorvane {

using namespace std::chrono_literals;

namespace {

// The recording's hold on busyOp: given back by the task when it ends, or when the task is
// dropped without running because the recorder is stopping.
class BusyOp {
  public:
    explicit BusyOp(App& app) : app_(app) {}
    ~BusyOp() { release(); }
    BusyOp(const BusyOp&) = delete;
    BusyOp& operator=(const BusyOp&) = delete;

    void release() {
        if (held_.exchange(false)) {
            app_.endBusyOp();
        }
    }

  private:
    App& app_;
    std::atomic<bool> held_{true};
};

std::string colorText(Color color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(bgr2rgb(color)));
    return text;
}

// Looks for the UI element under the point and takes it into the point when it can be found
// again later (it has a name or an automation id). Returns the note for the log line.
std::string probeElement(HelperClient& helper, point at, ScreenPoint& p) {
    const auto el = helper.Point(at.X, at.Y);
    if (!el) {
        return " / UI 要素は取得できず（座標で操作します）: " + el.error().message;
    }
    if (el->Name.empty() && el->AID.empty()) {
        return " / UI 要素に名前がないため座標で操作します";
    }
    p.UseUIA = true;
    p.UIAName = el->Name;
    p.UIAId = el->AID;
    p.UIAType = el->Type;
    return " / UI 要素: " + el->Type + "「" + el->Name + "」";
}

}  // namespace

PointRecorder::PointRecorder(App& app, Desktop& desktop, HelperClient& helper, Clock& clock,
                             std::string ownProcess)
    : app_(app),
      desktop_(desktop),
      helper_(helper),
      clock_(clock),
      ownProcess_(std::move(ownProcess)) {}

PointRecorder::~PointRecorder() {
    tasks_.stop();
}

void PointRecorder::waitForTasks() {
    tasks_.wait();
}

void PointRecorder::recordPoint(std::string kind) {
    if (!app_.tryBeginBusyOp()) {
        return;
    }
    auto busy = std::make_shared<BusyOp>(app_);
    tasks_.start([this, kind = std::move(kind), busy](const StopSignal& stop) {
        record(kind, stop);
        busy->release();
    });
}

void PointRecorder::countdown(const std::string& kind, int secondsLeft) {
    app_.eval("window.countdown && countdown(" + jsArg(kind) + "," + std::to_string(secondsLeft) +
              ")");
}

void PointRecorder::record(const std::string& kind, const StopSignal& stop) {
    for (int n = 3; n >= 1; --n) {
        countdown(kind, n);
        if (!clock_.sleep(1s, &stop)) {
            countdown(kind, 0);
            return;
        }
    }

    const bool isWindow = kind == "window";
    const std::optional<point> cursor = desktop_.cursorPos();
    WindowHandle target = noWindow;
    if (isWindow) {
        target = desktop_.foregroundWindow();
    } else if (cursor) {
        target = desktop_.rootWindowAt(cursor->X, cursor->Y);
    }
    if (target == noWindow) {
        app_.toast("ウィンドウを取得できませんでした");
        countdown(kind, 0);
        return;
    }

    const std::string title = desktop_.windowText(target);
    const std::string process = desktop_.windowProcessName(target);
    if (equalsIgnoringCase(process, ownProcess_)) {
        app_.toast("このアプリ自身が選択されました。スマートフォン連携の画面上で操作してください");
        countdown(kind, 0);
        return;
    }

    const point at = cursor.value_or(point{});
    const std::optional<point> client = desktop_.screenToClient(target, at);
    // A target that closed before its client area could be read is no target; a "window"
    // stores no point and needs none.
    if (!client && !isWindow) {
        app_.toast("ウィンドウを取得できませんでした");
        countdown(kind, 0);
        return;
    }

    ScreenPoint p;
    p.Set = true;
    p.X = client.value_or(point{}).X;
    p.Y = client.value_or(point{}).Y;
    p.AbsX = at.X;
    p.AbsY = at.Y;
    p.WinTitle = title;
    p.Process = process;
    p.Color = desktop_.pixelAt(at.X, at.Y);

    const std::string note = isWindow ? std::string() : probeElement(helper_, at, p);

    app_.updateConfig([&](AppConfig& cfg) {
        if (kind == "call") {
            cfg.CallBtnPos = p;
        } else if (kind == "hangup") {
            cfg.HangupPos = p;
        } else if (kind == "number") {
            cfg.NumberPos = p;
        } else if (isWindow) {
            cfg.ProcessName = process;
            cfg.WindowTitle = title;
            // Under App's lock: the helper's lock always comes after it.
            helper_.Configure(process, title);
        }
        if (cfg.ProcessName.empty()) {
            cfg.ProcessName = process;
        }
    });

    if (isWindow) {
        app_.log("対象ウィンドウを記録: 「" + title + "」(" + process + ")");
    } else {
        app_.log("位置を記録 [" + kind + "]: ウィンドウ「" + title + "」内 (" +
                 std::to_string(p.X) + "," + std::to_string(p.Y) + ") / 色 " + colorText(p.Color) +
                 note);
    }
    countdown(kind, 0);
    app_.pushConfig();
}

}  // namespace quorvane
