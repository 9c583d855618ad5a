/*
 * Builds the long-lived parts on the caller's ports and joins them through callbacks. The
 * preparation and the schedule ask the engine for its state when they need it, and the window
 * handle is read at each call, so a window set after construction is still found. The log hooks go
 * in last, in the constructor's body, when the application object they write to exists.
 */
#include "app/shell/program_core.hpp"

namespace quorvane {

ProgramCore::ProgramCore(const CorePorts& ports, LoadedConfig loaded,
                         std::filesystem::path configFile)
    : monitor(newAudioMonitor(ports.audio, ports.captureClock)),
      uia(ports.launcher, ports.uiaEnvironment),
      app(std::move(loaded), std::move(configFile), ports.localClock),
      helperClient(uia),
      actions(app, ports.desktop, helperClient, *ports.clock, [this] { return ownWindow_.load(); }),
      engine(app, *monitor, helperClient, actions, ports.clock),
      preparation(
          app, ports.desktop, helperClient, ports.launcher, *ports.clock,
          [this] { return ownWindow_.load(); }, [this] { return engine.State().Running; }),
      schedule(
          app,
          ScheduledSeries{.start = [this] { return engine.Start(); },
                          .running = [this] { return engine.State().Running; },
                          .stop = [this](std::string_view reason) { engine.Stop(reason); }},
          ports.clock, ports.wallClock,
          // The same preparation as at start-up, for the method that needs Phone Link's keypad.
          [this] {
              // Read when the callback runs, so a method changed after scheduling counts.
              if (app.Config().DialMethod == "auto") {
                  preparation.startPreparation();
              }
          }),
      recorder(app, ports.desktop, helperClient, *ports.clock, ports.ownProcess) {
    const AppConfig cfg = app.Config();
    uia.Configure(cfg.ProcessName, cfg.WindowTitle);
    uia.SetLog([this](const std::string& line) { app.log(line); });
    monitor->setNotice([this](const std::string& line) { app.log(line); });
}

ProgramCore::~ProgramCore() {
    // The monitor is declared before app and so destroyed after it.
    monitor->Stop();
}

}  // namespace quorvane
