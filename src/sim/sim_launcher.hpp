#pragma once

#include <filesystem>
#include <memory>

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

  private:
    std::shared_ptr<SimPhoneLink> phoneLink_;
    std::filesystem::path simProgram_;
    std::filesystem::path relaySocket_;
    std::unique_ptr<ProcessLauncher> system_;
};

// The arguments of helper mode for a PowerShell command line of the helper client: the script
// after -File, then Phone Link's process name and title part (their defaults when absent).
struct HelperCommand {
    std::string script;
    std::string procName = "PhoneExperienceHost";
    std::string titlePart;
};
[[nodiscard]] HelperCommand helperCommandOf(const ProcessLaunch& powershell);

}  // namespace quorvane::sim
