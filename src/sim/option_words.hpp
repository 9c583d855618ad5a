#pragma once

#include <expected>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sim {

// The program's arguments sorted into switches and options with a value, each at most once.
struct OptionWords {
    std::set<std::string, std::less<>> switches;
    std::map<std::string, std::string, std::less<>> values;
};

// A value follows its option as the next argument or after "=". The error names the argument
// that is unknown, repeated, missing its value or given one it does not take.
[[nodiscard]] std::expected<OptionWords, std::string> splitOptionWords(
    const std::vector<std::string_view>& args, std::initializer_list<std::string_view> switches,
    std::initializer_list<std::string_view> valued);

}  // namespace quorvane::sim
