#include "app/phone_link/phone_link_preparation.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/window_lookup.hpp"

namespace quorvane {

using namespace std::chrono_literals;

namespace {

// Undoes a step on every way out of a scope.
template <typename F>
class AtExit {
  public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

  private:
    F f_;
};

bool keypadShown(const std::expected<uiaResp, Error>& state) {
    return state && state->Main && state->Keypad;
}

}  // namespace

PhoneLinkPreparation::PhoneLinkPreparation(App& app, Desktop& desktop, HelperClient& helper,
                                           ProcessLauncher& launcher, Clock& clock,
                                           std::function<WindowHandle()> programWindow,
                                           std::function<bool()> seriesRunning)
    : app_(app),
      desktop_(desktop),
      helper_(helper),
      launcher_(launcher),
      clock_(clock),
      programWindow_(std::move(programWindow)),
      seriesRunning_(std::move(seriesRunning)) {}

PhoneLinkPreparation::~PhoneLinkPreparation() {
    stop();
}

void PhoneLinkPreparation::cancel() {
    {
        // Fired under the lock, so that no run can begin unnoticed after a later wait.
        std::lock_guard lock(runsMu_);
        stopping_.fire();
    }
    tasks_.cancel();
}

void PhoneLinkPreparation::stop() {
    cancel();
    tasks_.stop();
    std::unique_lock lock(runsMu_);
    runsDone_.wait(lock, [this] { return runs_ == 0; });
}

bool PhoneLinkPreparation::beginRun() {
    std::lock_guard lock(runsMu_);
    if (stopping_.fired()) {
        return false;
    }
    ++runs_;
    return true;
}

void PhoneLinkPreparation::endRun() {
    std::lock_guard lock(runsMu_);
    --runs_;
    runsDone_.notify_all();
}

bool PhoneLinkPreparation::wait(std::chrono::nanoseconds duration) {
    return clock_.sleep(duration, &stopping_);
}

void PhoneLinkPreparation::plStartup(std::string_view stage, std::string_view message) {
    app_.eval("window.onPLStartup && onPLStartup(" + jsArg(stage) + "," + jsArg(message) + ")");
}

std::expected<uiaResp, Error> PhoneLinkPreparation::plState() {
    return helper_.Call(uiaRequest{{"cmd", "pl_state"}, {"selectCalls", true}}, 20s);
}

void PhoneLinkPreparation::focusSelf() {
    const WindowHandle self = programWindow_ ? programWindow_() : noWindow;
    if (self != noWindow) {
        focusWindow(desktop_, self);
    }
}

void PhoneLinkPreparation::minimizePhoneLinkAndFocus(std::string_view message) {
    // A Phone Link that cannot be minimised is left as it is.
    (void)helper_.Call(uiaRequest{{"cmd", "pl_main"}, {"action", "min"}}, 10s);
    if (!wait(300ms)) {
        return;
    }
    focusSelf();
    app_.log(message);
    plStartup("ready", message);
}

void PhoneLinkPreparation::startPreparation() {
    tasks_.start([this](const StopSignal&) { preparePhoneLink(); });
}

void PhoneLinkPreparation::preparePhoneLink() {
    if (!beginRun()) {
        return;
    }
    AtExit running([this] { endRun(); });
    if (!app_.tryBeginPLPreparing()) {
        return;
    }
    AtExit preparing([this] { app_.endPLPreparing(); });
    prepare();
}

void PhoneLinkPreparation::launchPhoneLink() {
    plStartup("starting", "スマートフォン連携を起動しています…");
    app_.log("スマートフォン連携を起動します");
    // Not waited for, and a failure is not reported by itself: the polls that follow run out
    // and say that Phone Link did not come up.
    auto started = launcher_.start(phoneLinkLaunch());
    (void)started;
}

void PhoneLinkPreparation::prepare() {
    plStartup("starting", "スマートフォン連携を確認しています…");
    const auto first = plState();
    if (!first) {
        plStartup("error", "UI 自動操作を開始できません: " + first.error().message);
        return;
    }

    Clock::time_point deadline = clock_.now() + 20s;
    if (!first->Window) {
        launchPhoneLink();
        deadline = clock_.now() + 60s;
    }

    std::optional<std::expected<uiaResp, Error>> last;
    while (clock_.now() < deadline) {
        last = plState();
        if (keypadShown(*last)) {
            break;
        }
        if (!wait(1s)) {
            return;
        }
    }

    // The main window is up but its keypad not yet: it usually follows within seconds.
    if (last && *last && (*last)->Main && !(*last)->Keypad) {
        for (int extra = 0; extra < 5; ++extra) {
            if (!wait(1s)) {
                return;
            }
            last = plState();
            if (*last && (*last)->Keypad) {
                break;
            }
        }
    }

    if (last && keypadShown(*last)) {
        minimizePhoneLinkAndFocus("スマートフォン連携の準備ができました（最小化しました）");
        return;
    }
    if (last && *last && (*last)->Window) {
        awaitLinkedPhone();
        return;
    }
    plStartup("error",
              "スマートフォン連携を起動できませんでした。スタートメニューから起動してください");
    app_.log("スマートフォン連携を起動できませんでした");
}

void PhoneLinkPreparation::awaitLinkedPhone() {
    app_.log("スマートフォンが連携されていません。スマートフォン連携の画面で連携してください");
    const auto askToLink = [this] {
        plStartup(
            "needlink",
            "スマートフォンとの連携が必要です。前面に表示したスマートフォン連携の案内に従って、"
            "スマートフォンを連携してください。完了すると自動で最小化します。");
    };
    askToLink();
    (void)helper_.Call(uiaRequest{{"cmd", "pl_main"}, {"action", "show"}}, 10s);

    // Linking is up to the user and may take any time; a redial series takes precedence. The
    // notice changes only when Phone Link is closed or opened again, so that the page does not
    // repeat the same words every few seconds.
    bool windowOpen = true;
    for (;;) {
        if (!wait(3s)) {
            return;
        }
        if (seriesRunning_ && seriesRunning_()) {
            return;
        }
        const auto state = plState();
        if (state && state->Window != windowOpen) {
            windowOpen = state->Window;
            if (windowOpen) {
                askToLink();
            } else {
                plStartup(
                    "needlink",
                    "スマートフォン連携が閉じられました。［スマートフォン連携を開く］を押して、"
                    "もう一度連携してください。");
            }
        }
        if (state && !state->Window) {
            continue;
        }
        if (keypadShown(state)) {
            break;
        }
    }
    if (!wait(2s)) {
        return;
    }
    minimizePhoneLinkAndFocus(
        "スマートフォンとの連携を確認しました（スマートフォン連携を最小化しました）");
}

}  // namespace quorvane
