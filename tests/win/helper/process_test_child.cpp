// A child for the Windows process tests. First line: what it received, as pure-ASCII JSON:
// {"crt": arguments as the C runtime split them, "shell": as CommandLineToArgvW split them,
//  "showWindow": the show command of its start-up information or -1}.
// Then, per input line: "exit N" ends with code N, "hang" stops reading for ever, anything else
// is answered with "echo:" and the line. It also writes to standard error, which must vanish.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    }
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    nlohmann::json report;
    report["crt"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) {
        report["crt"].push_back(narrow(argv[i]));
    }
    report["shell"] = nlohmann::json::array();
    int count = 0;
    if (wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            report["shell"].push_back(narrow(split[i]));
        }
        LocalFree(split);
    }
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    report["showWindow"] =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? static_cast<int>(startup.wShowWindow) : -1;

    std::cerr << "noise on standard error" << std::endl;
    std::cout << report.dump(-1, ' ', true) << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("exit ")) {
            return std::stoi(line.substr(5));
        }
        if (line == "hang") {
            Sleep(INFINITE);
        }
        std::cout << "echo:" << line << std::endl;
    }
    return 0;
}
