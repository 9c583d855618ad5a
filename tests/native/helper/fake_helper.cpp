// A stand-in for the PowerShell automation helper: speaks the same line protocol on standard
// input and output, and misbehaves on request so that the client's failure handling can be tested
// against a real child process.
//
// fake_helper [options] -- <the helper's own arguments>
//   --ready=ok|fail|exit|silent   the first line: a ready line, a failed start, none (exit), none
//                                 (hang)
//   --lang=MODE                   the language mode in the ready line
//   --before=TEXT                 written before the first line (repeatable)
//   --reply=CMD=TEXT              the answer to the next request CMD (repeatable, used in order;
//                                 the last one stays); TEXT is written as it is and may hold
//                                 several lines; $REQ in it stands for the request line as a
//                                 JSON string
// Commands it knows itself:
//   ping                  {"ok":true,"acc":"<pid>","windows":[<proc>,<title>],"callText":<script>}
//   echo                  {"ok":true,"acc":<the request line as received>}
//   tag {"id","ms"}       {"ok":true,"acc":<id>} after ms milliseconds
//   exit                  ends without an answer
//   closein               closes its standard input, answers and waits for ever
//   flood {"bytes"}       one line of that many bytes starting with "{", then carries on
//   deaf                  answers, then never reads its input again
//   junk {"bytes"}        that many bytes of binary noise (no line of it starts with "{"), then
//                         {"ok":true,"acc":"after junk"}
//   chatter               answers, then writes {"ok":true,"acc":"chatter"} lines without end
//                         while it goes on answering requests
//   anything else         {"ok":false,"error":"unknown command"}
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

void writeLine(const std::string& text) {
    std::cout << text << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ready = "ok";
    std::string lang = "FullLanguage";
    std::vector<std::string> before;
    std::map<std::string, std::vector<std::string>> replies;
    std::vector<std::string> helperArgs;

    bool own = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (own && arg == "--") {
            own = false;
        } else if (!own) {
            helperArgs.push_back(arg);
        } else if (arg.starts_with("--ready=")) {
            ready = arg.substr(8);
        } else if (arg.starts_with("--lang=")) {
            lang = arg.substr(7);
        } else if (arg.starts_with("--before=")) {
            before.push_back(arg.substr(9));
        } else if (arg.starts_with("--reply=")) {
            const auto rest = arg.substr(8);
            const auto eq = rest.find('=');
            replies[rest.substr(0, eq)].push_back(rest.substr(eq + 1));
        }
    }

    // The helper's arguments end with: -File <script> -ProcName: <name> -TitlePart: <text>.
    std::string script;
    std::string proc;
    std::string title;
    const auto argAt = [&helperArgs](std::size_t i) {
        return i < helperArgs.size() ? helperArgs[i] : std::string();
    };
    for (std::size_t i = 0; i < helperArgs.size(); ++i) {
        if (helperArgs[i] == "-File") {
            script = argAt(i + 1);
            for (std::size_t j = i + 2; j < helperArgs.size(); j += 2) {
                if (helperArgs[j] == "-ProcName:") {
                    proc = argAt(j + 1);
                } else if (helperArgs[j] == "-TitlePart:") {
                    title = argAt(j + 1);
                }
            }
            break;
        }
    }

    for (const auto& text : before) {
        writeLine(text);
    }
    if (ready == "exit") {
        return 2;
    }
    if (ready == "silent") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    if (ready == "fail") {
        writeLine(R"({"ok":false,"ready":false,"error":"Add-Type failed"})");
    } else {
        writeLine(json{
            {"ok", true},
            {"ready", true},
            {"timing", "asm=5ms native=7ms total=9ms"},
            {"ps", "5.1.19041.1"},
            {"lang",
             lang}}.dump());
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const json request = json::parse(line, nullptr, false);
        const std::string cmd =
            request.is_object() && request.contains("cmd") && request["cmd"].is_string()
                ? request["cmd"].get<std::string>()
                : "";
        if (auto it = replies.find(cmd); it != replies.end() && !it->second.empty()) {
            std::string reply = it->second.front();
            if (const auto at = reply.find("$REQ"); at != std::string::npos) {
                reply.replace(at, 4, json(line).dump());
            }
            writeLine(reply);
            if (it->second.size() > 1) {
                it->second.erase(it->second.begin());
            }
            continue;
        }
        if (cmd == "ping") {
            writeLine(json{
                {"ok", true},
                {"acc", std::to_string(::getpid())},
                {"windows", {proc, title}},
                {"callText",
                 script}}.dump());
        } else if (cmd == "echo") {
            writeLine(json{{"ok", true}, {"acc", line}}.dump());
        } else if (cmd == "tag") {
            std::this_thread::sleep_for(std::chrono::milliseconds(request.value("ms", 0)));
            writeLine(json{{"ok", true}, {"acc", request.value("id", "")}}.dump());
        } else if (cmd == "exit") {
            return 3;
        } else if (cmd == "closein") {
            ::close(STDIN_FILENO);
            writeLine(R"({"ok":true})");
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        } else if (cmd == "deaf") {
            writeLine(R"({"ok":true})");
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        } else if (cmd == "junk") {
            std::string noise(request.value("bytes", std::size_t{0}), '\0');
            std::uint32_t state = 12345;
            for (auto& c : noise) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
                if (c == '{') {
                    c = '[';
                }
            }
            std::cout << noise << '\n';
            writeLine(R"({"ok":true,"acc":"after junk"})");
        } else if (cmd == "chatter") {
            writeLine(R"({"ok":true})");
            std::thread([] {
                for (;;) {
                    writeLine(R"({"ok":true,"acc":"chatter"})");
                }
            }).detach();
        } else if (cmd == "flood") {
            std::string huge(request.value("bytes", std::size_t{0}), 'x');
            if (!huge.empty()) {
                huge.front() = '{';
            }
            writeLine(huge);
        } else {
            writeLine(R"({"ok":false,"error":"unknown command"})");
        }
    }
    return 0;
}
