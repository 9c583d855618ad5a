#include "sim/sim_launcher.hpp"

#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace quorvane::sim {
namespace {

// Explorer hands the address to the shell and ends at once.
class EndedChild final : public ChildProcess {
  public:
    std::expected<void, Error> writeLine(std::string_view) override {
        return std::unexpected(Error{"パイプは終了しました。"});
    }
    std::expected<std::size_t, Error> read(std::span<char>) override { return 0; }
    void kill() override {}
    int wait() override { return 0; }
};

std::string fileNameOf(const std::string& program) {
    return pathToUtf8(pathFromUtf8(program).filename());
}

}  // namespace

HelperCommand helperCommandOf(const ProcessLaunch& powershell) {
    HelperCommand command;
    const auto& args = powershell.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!equalsIgnoringCase(args[i], "-File") || i + 1 >= args.size()) {
            continue;
        }
        command.script = args[i + 1];
        if (i + 2 < args.size()) {
            command.procName = args[i + 2];
        }
        if (i + 3 < args.size()) {
            command.titlePart = args[i + 3];
        }
        break;
    }
    return command;
}

SimProcessLauncher::SimProcessLauncher(std::shared_ptr<SimPhoneLink> phoneLink,
                                       std::filesystem::path simProgram,
                                       std::filesystem::path relaySocket,
                                       std::unique_ptr<ProcessLauncher> system)
    : phoneLink_(std::move(phoneLink)),
      simProgram_(std::move(simProgram)),
      relaySocket_(std::move(relaySocket)),
      system_(std::move(system)) {}

std::expected<std::shared_ptr<ChildProcess>, Error> SimProcessLauncher::start(
    const ProcessLaunch& invocation) {
    const std::string program = fileNameOf(invocation.program);
    if (equalsIgnoringCase(program, "powershell.exe")) {
        const HelperCommand command = helperCommandOf(invocation);
        return system_->start(ProcessLaunch{
            .program = pathToUtf8(simProgram_),
            .args = {"--helper-mode", "--relay", pathToUtf8(relaySocket_), "--script",
                     command.script, "--proc", command.procName, "--title", command.titlePart}});
    }
    if (equalsIgnoringCase(program, "explorer.exe") && invocation.args.size() == 1 &&
        phoneLink_->open(invocation.args.front())) {
        return std::make_shared<EndedChild>();
    }
    return std::unexpected(Error{"指定されたファイルが見つかりません。"});
}

}  // namespace quorvane::sim
