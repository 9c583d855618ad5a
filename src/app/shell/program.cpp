#include "app/shell/program.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "app/application/log.hpp"
#include "app/helper/uia_protocol.hpp"
#include "app/shell/page_bridge.hpp"
#include "app/shell/page_html.hpp"
#include "app/shell/program_core.hpp"
#include "app/shell/self_check_session.hpp"
#include "app/shell/shell_parts.hpp"
#include "app/util/background_tasks.hpp"
#include "app/util/printf_text.hpp"
#include "app/util/stop_signal.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPingTimeout = 40s;
// A page that has not reported by then never will: its browser control or its bridge is broken.
constexpr std::chrono::milliseconds kPageReportTimeout = 60s;
constexpr std::chrono::milliseconds kBeforePreparationBox = 500ms;

// The runtime's own reason comes first: a runtime that is installed but fails (a broken update,
// a profile folder it cannot use) is not helped by installing it again.
std::string runtimeMissing(const std::string& reason) {
    return (reason.empty() ? std::string() : reason + "\n\n") +
           "画面部品（Microsoft Edge WebView2 ランタイム）を起動できませんでした。\n" +
           std::string(kWebView2DownloadPage) + " からインストールしてください。";
}

// The ports outlive the run, so the parts that share ownership of a port may simply borrow it.
template <typename T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

bool preparesPhoneLink(const AppConfig& cfg) {
    return cfg.AutoStartPL && cfg.DialMethod == "auto";
}

// Starts the helper beside the window, so that the window never waits for it, then gets Phone
// Link ready when the settings ask for it.
void automationStartup(App& app, UIA& uia, PhoneLinkPreparation& preparation, Clock& clock,
                       const StopSignal& stop, bool selfCheck) {
    // A self-check looks at Phone Link as it finds it.
    const bool prepares = !selfCheck && preparesPhoneLink(app.Config());
    if (prepares) {
        if (!clock.sleep(kBeforePreparationBox, &stop)) {
            return;
        }
        preparation.plStartup("starting",
                              "自動操作の準備をしています…（初回は数十秒かかることがあります）");
    }

    const auto began = clock.now();
    if (auto pinged = uia.Call(uiaRequest{{"cmd", "ping"}}, kPingTimeout); !pinged) {
        app.log("UI オートメーション補助を起動できません（座標クリック方式で動作します）: " +
                pinged.error().message);
    }
    // A restricted PowerShell names its mode in the ready line and may end right after it, so
    // the mode is the reason to show even when the ping then failed.
    if (const std::string lang = uia.Status().lang; !lang.empty() && lang != "FullLanguage") {
        app.log("注意: PowerShell が制限モード（" + lang +
                "）のため UI オートメーションが使えない可能性があります");
    }
    const double seconds = std::chrono::duration<double>(clock.now() - began).count();
    const std::string at = formatLocalDateTime(app.clock().now());
    const std::string timing = uia.StartInfo();
    app.writeToLogFile(printfText("%s    (UI 自動操作の準備 %.1f 秒 / %s)\n", at.c_str(), seconds,
                                  timing.c_str()));

    // Read again: the helper's first start can take long enough for the user to change it.
    if (!stop.fired() && !selfCheck && preparesPhoneLink(app.Config())) {
        preparation.preparePhoneLink();
    }
}

SelfCheckParts selfCheckParts(ProgramPorts& ports, ProgramCore& core) {
    UIA& uia = core.uia;
    return SelfCheckParts{
        .helper = core.helperClient,
        .helperReadiness =
            [&uia] {
                const UIA::StatusInfo status = uia.Status();
                return HelperReadiness{status.ps, status.lang, uia.StartInfo()};
            },
        .audio = ports.audio,
        .playTone = [&audio = ports.audio](
                        const std::string& device) { return playTestTone(audio, device); },
        .dataFolder = ports.dataFolder,
        .deviceId = "",
        .localClock = ports.localClock,
        .clock = *ports.clock,
        .version = std::string(kVersion),
    };
}

// The self-check of `--self-check FILE`: the report is written whatever the checks found.
int writeReport(App& app, const std::filesystem::path& file, const SelfCheckReport& report) {
    if (auto written = writeSelfCheckFile(file, report); !written) {
        app.log(written.error().message);
        return 1;
    }
    app.log("動作チェックの結果を書き込みました: " + pathToUtf8(file));
    return 0;
}

}  // namespace

int runProgram(ProgramPorts& ports) {
    ports.desktop.setDPIAware();
    if (!ports.singleInstance()) {
        if (!ports.showFirstInstance || !ports.showFirstInstance()) {
            ports.desktop.messageBox(kWindowTitle, kAlreadyRunning, kMessageBoxInformation);
        }
        return 0;
    }
    const auto releaseInstance = [&ports] {
        if (ports.releaseInstance) {
            ports.releaseInstance();
        }
    };

    const std::filesystem::path configFile = ports.dataFolder / "config.json";
    ProgramCore core(CorePorts{.audio = borrowed(ports.audio),
                               .launcher = ports.launcher,
                               .uiaEnvironment = ports.uiaEnvironment,
                               .desktop = ports.desktop,
                               .clock = ports.clock,
                               .localClock = ports.localClock,
                               .wallClock = ports.wallClock,
                               .ownProcess = ports.ownProcess,
                               .captureClock = ports.captureClock},
                     loadConfigFile(configFile), configFile);
    App& app = core.app;
    UIA& uia = core.uia;
    Engine& engine = core.engine;
    AudioMonitor& monitor = *core.monitor;

    if (auto logFile = openDayLog(ports.dataFolder, ports.localClock.now())) {
        app.setLogFile(std::move(*logFile));
    }
    openAttemptHistory(app, ports.dataFolder);
    const bool selfCheckRun = !ports.selfCheckReport.empty();
    SelfCheckSession selfCheck(selfCheckParts(ports, core),
                               [&app] { return app.Config().AudioDeviceID; });

    // Filled in once the parts it stops exist; a session that ends while the browser control is
    // still being made finds nothing to stop yet.
    std::function<void()> endingSession;
    const WindowSize defaultSize = scaledWindowSize(ports.desktop, 980, 760);
    const WindowSize minimumSize = scaledWindowSize(ports.desktop, 860, 640);
    auto created = ports.createWindow(WebHostOptions{
        .title = std::string(kWindowTitle),
        .size = defaultSize,
        .dataFolder = ports.browserDataFolder,
        .log = [&app](const std::string& line) { app.log(line); },
        .endingSession =
            [&endingSession] {
                if (endingSession) {
                    endingSession();
                }
            },
    });
    if (!created || *created == nullptr) {
        releaseInstance();
        if (selfCheckRun) {
            const int status = writeReport(
                app, ports.selfCheckReport,
                selfCheck.run(created ? "ウィンドウが閉じられました" : created.error().message));
            app.setLogFile(std::nullopt);
            uia.Close();
            return status;
        }
        if (!created) {
            ports.desktop.messageBox(kWindowTitle, runtimeMissing(created.error().message),
                                     kMessageBoxError);
        }
        app.setLogFile(std::nullopt);
        uia.Close();
        return 0;
    }
    const std::shared_ptr<WebHost> window = std::move(*created);
    if (ports.windowHandle) {
        core.setProgramWindow(ports.windowHandle(*window));
    }
    window->setMinSize(minimumSize);
    app.setPage(window);

    RedialEngineControl engineControl(engine, core.schedule);
    StartScheduleControl scheduleControl(core.schedule);
    UiaHelperStatus helperStatus(uia);
    PhoneLinkPreparationControl preparationControl(core.preparation);
    PointRecorderControl recordingControl(core.recorder);
    // Declared before the tasks that it outlives: the page's short tasks use the parts above.
    BackgroundTasks pageTasks;
    bind(*window,
         BridgeParts{
             .app = app,
             .audio = monitor,
             .audioPort = ports.audio,
             .engine = engineControl,
             .actions = core.actions,
             .helper = core.helperClient,
             .helperStatus = helperStatus,
             .preparation = preparationControl,
             .recording = recordingControl,
             .desktop = ports.desktop,
             .dataFolder = ports.dataFolder,
             .manual = ports.manual,
             .startCapture = [&monitor](const std::string& device,
                                        const detect::Config& cfg) { monitor.Start(device, cfg); },
             .startProgram =
                 [&ports](const ProcessLaunch& launch) { (void)ports.launcher.start(launch); },
             .runTask =
                 [&pageTasks](std::function<void()> task) {
                     pageTasks.start([task = std::move(task)](const StopSignal&) { task(); });
                 },
             .schedule = scheduleControl,
             .chooseSavePath = ports.chooseSavePath,
             .selfCheck = selfCheck,
         });
    window->setHtml(std::string(pageHtml()));

    {
        const AppConfig cfg = app.Config();
        monitor.Start(cfg.AudioDeviceID, cfg.detectConfig());
    }

    // The real process ends its background threads by ending; here they are stopped and joined
    // after shutdown, so that the run leaves nothing behind.
    StopSignal exiting;
    StatusPush status(app, engineControl, monitor, helperStatus, ports.desktop, *ports.clock);
    std::thread statusTask([&] { status.statusLoop(exiting); });
    std::thread hotkeyThread([&] { hotkeyLoop(app, engineControl, ports.hotKeys); });
    app.log("クオルヴェイン v" + std::string(kVersion) + " を起動しました");
    app.logLoadRepairs();
    std::thread automationTask([&] {
        automationStartup(app, uia, core.preparation, *ports.clock, exiting, selfCheckRun);
    });

    // The stop path, the same for a closed window and for the end of the Windows session: first
    // nothing may start a series, a preparation or a page task any more, then the series ends as
    // the stop button ends it, then the helper is ended, which ends a request still waiting on it
    // at once, and only then is anything else waited for. Runs once.
    std::once_flag stopped;
    const auto stopEverything = [&](std::string_view reason) {
        std::call_once(stopped, [&] {
            exiting.fire();
            // Before the series, so that no scheduled start fires into the shutdown.
            core.schedule.close();
            engine.Stop(reason);
            core.preparation.cancel();
            pageTasks.cancel();
            engine.wait();
            uia.Close();
            core.preparation.stop();
            pageTasks.stop();
        });
    };
    endingSession = [&] {
        stopEverything("Windows の終了");
        app.log("Windows の終了に合わせて停止しました");
        app.setLogFile(std::nullopt);
    };

    int exitStatus = 0;
    std::thread selfCheckTask;
    if (selfCheckRun) {
        selfCheckTask = std::thread([&] {
            (void)selfCheck.waitForPage(kPageReportTimeout);
            exitStatus = writeReport(app, ports.selfCheckReport, selfCheck.run(""));
            window->close();
        });
    }

    if (ports.windowOpened) {
        ports.windowOpened(*window);
    }
    window->run();
    if (selfCheckTask.joinable()) {
        selfCheckTask.join();
    }

    stopEverything("アプリ終了");
    monitor.Stop();
    app.setPage(nullptr);
    // Waits for a page call under way, which the helper's end has cut short.
    window->destroy();
    releaseInstance();

    ports.hotKeys.end();
    hotkeyThread.join();
    statusTask.join();
    automationTask.join();
    engine.wait();
    app.setLogFile(std::nullopt);
    // The rest ends with the parts' destructors.
    return exitStatus;
}

}  // namespace quorvane
