#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/process.hpp"
#include "sim/phone_link.hpp"

namespace quorvane::sim {

// The process launcher of the simulated machine. Windows PowerShell running the helper script
// becomes a real child: the simulation's own program in its helper mode, relaying the line
// protocol to the simulated Phone Link through the relay socket. Explorer opening Phone Link's
// shell address starts the simulated Phone Link. Nothing else can be started.
class SimProcessLauncher final : public ProcessLauncher {
  public:
    SimProcessLauncher(std::shared_ptr<SimPhoneLink> phoneLink, std::filesystem::path simProgram,
                       std::filesystem::path relaySocket,
                       std::unique_ptr<ProcessLauncher> system = systemProcessLauncher());

    std::expected<std::shared_ptr<ChildProcess>, Error> start(
        const ProcessLaunch& invocation) override;

    // From now on PowerShell is missing, as on a PC where it was removed or blocked.
    void losePowerShell() { powerShellMissing_ = true; }

  private:
    std::atomic<bool> powerShellMissing_{false};
    std::shared_ptr<SimPhoneLink> phoneLink_;
    std::filesystem::path simProgram_;
    std::filesystem::path relaySocket_;
    std::unique_ptr<ProcessLauncher> system_;
};

// What Windows PowerShell makes of a helper command line: the script after -File, and the
// script's two parameters bound from the arguments after it the way powershell.exe binds them
// (named "-Name value", "-Name:value" or "-Name:" then the value, else by position). An argument
// that starts with a dash is read as a parameter name unless it is the value of a "-Name:"
// before it. The error is PowerShell's message when it refuses to run the script.
struct HelperCommand {
    std::string script;
    std::string procName = "PhoneExperienceHost";
    std::string titlePart;
};
[[nodiscard]] std::expected<HelperCommand, std::string> helperCommandOf(
    const ProcessLaunch& powershell);

}  // namespace quorvane::sim
