// quorvane-sim: the program's core on a simulated Phone Link and telephone line.
//
//   quorvane-sim --helper-mode --relay SOCKET --script FILE --proc NAME --title TEXT
//       the automation helper as the program's helper client starts it (in place of Windows
//       PowerShell): relays the helper's line protocol to the simulated Phone Link of the
//       parent process.
//   quorvane-sim --headless --scenario LIST --number NUMBER [--method auto|click|uri] [--data DIR]
//       one redial series on the simulated line, every log line printed as it is logged.

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/headless_run.hpp"
#include "sim/relay_child.hpp"

namespace {

using namespace quorvane::sim;

constexpr std::string_view kScriptHeader = "# Quorvane UI Automation helper";

// PowerShell refuses to run a script file that is not there; the helper client writes it at
// every start, so a missing or foreign script is a fault worth stopping for.
bool scriptReadable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    if (!std::getline(in, first)) {
        return false;
    }
    if (first.starts_with("\xEF\xBB\xBF")) {
        first.erase(0, 3);
    }
    return first.starts_with(kScriptHeader);
}

int helperMode(const std::vector<std::string_view>& args) {
    std::string relay;
    std::string script;
    RelayHello hello;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string value(args[i + 1]);
        if (args[i] == "--relay") {
            relay = value;
        } else if (args[i] == "--script") {
            script = value;
        } else if (args[i] == "--proc") {
            hello.procName = value;
        } else if (args[i] == "--title") {
            hello.titlePart = value;
        } else {
            std::fprintf(stderr, "quorvane-sim helper: unknown option %s\n", args[i].data());
            return 2;
        }
    }
    if (args.size() % 2 != 0 || relay.empty()) {
        std::fprintf(stderr, "quorvane-sim helper: --relay SOCKET is needed\n");
        return 2;
    }
    if (!scriptReadable(script)) {
        std::fprintf(stderr, "quorvane-sim helper: the helper script %s cannot be read\n",
                     script.c_str());
        return 1;
    }
    return runRelayChild(relay, hello);
}

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int) {
    stopSignal = 1;
}

int headlessMode(const std::vector<std::string_view>& args) {
    const auto options = parseHeadlessArgs(args);
    if (!options) {
        std::fprintf(stderr, "quorvane-sim: %s\n%s", options.error().c_str(),
                     kHeadlessUsage.data());
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    LinePrinter out(stdout);
    return runHeadless(*options, out, [] { return stopSignal != 0; });
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--helper-mode") {
        return helperMode({args.begin() + 1, args.end()});
    }
    for (const std::string_view arg : args) {
        if (arg == "--headless") {
            return headlessMode(args);
        }
    }
    std::fprintf(stderr, "%s", kHeadlessUsage.data());
    return 2;
}
