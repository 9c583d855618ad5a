// quorvane-sim: the program's core on a simulated Phone Link and telephone line.
//
//   quorvane-sim --helper-mode --relay SOCKET --script FILE --proc NAME --title TEXT
//       the automation helper as the program's helper client starts it (in place of Windows
//       PowerShell): relays the helper's line protocol to the simulated Phone Link of the
//       parent process.
//   quorvane-sim --headless --scenario LIST --number NUMBER [--method auto|click|uri] [--data DIR]
//                [--helper-delay TYPICAL:SPREAD:SLOW] [--at HH:MM[:SS]]
//       one redial series on the simulated line, every log line printed as it is logged.
//   quorvane-sim [--scenario LIST] [--number N] [--data DIR] [--start] [--exit-when-done]
//                [--helper-delay TYPICAL:SPREAD:SLOW]
//       the program with its page served on 127.0.0.1; the page's address is printed on
//       standard output. Ctrl+C or SIGTERM closes it; a line "s" on standard input or SIGUSR1
//       presses the emergency stop.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/headless_run.hpp"
#include "sim/interactive_run.hpp"
#include "sim/relay_child.hpp"

namespace {

using namespace quorvane::sim;
using quorvane::PressQueue;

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

// Ctrl+C and SIGTERM close the window, SIGUSR1 presses the emergency stop. The signals are
// blocked in every thread (the mask is inherited) and taken by this one thread.
void takeSignals(const sigset_t& signals, const std::atomic<bool>& done, PressQueue& keys,
                 WindowCloser& closer) {
    const timespec poll{0, 100'000'000};
    while (!done) {
        const int signal = ::sigtimedwait(&signals, nullptr, &poll);
        if (signal == SIGUSR1) {
            keys.press();
        } else if (signal == SIGINT || signal == SIGTERM) {
            closer.close();
        }
    }
}

// A line "s" on standard input presses the emergency stop; the end of the input changes nothing.
void readConsole(const std::atomic<bool>& done, PressQueue& keys) {
    std::string line;
    while (!done) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) {
            return;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "s" || line == "s\r") {
            keys.press();
        }
        line.clear();
    }
}

int interactiveMode(const std::vector<std::string_view>& args) {
    const auto options = parseInteractiveArgs(args);
    if (!options) {
        std::fprintf(stderr, "quorvane-sim: %s\n%s", options.error().c_str(),
                     kInteractiveUsage.data());
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    PressQueue keys;
    WindowCloser closer;
    std::atomic<bool> done{false};
    std::thread signalThread(takeSignals, std::cref(signals), std::cref(done), std::ref(keys),
                             std::ref(closer));
    std::thread consoleThread(readConsole, std::cref(done), std::ref(keys));
    LinePrinter events(stderr);
    const int status = runInteractive(*options, stdout, events, keys, closer);
    done = true;
    signalThread.join();
    consoleThread.join();
    return status;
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
        if (arg == "--help" || arg == "-h") {
            std::fprintf(stdout, "%s%s", kInteractiveUsage.data(), kHeadlessUsage.data());
            return 0;
        }
    }
    return interactiveMode(args);
}
