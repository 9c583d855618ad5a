#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

// Shortest decimal text that reads back to the same value: plain notation from 1e-6 up to 1e21,
// exponent notation outside ("1e-7", "1e+21"). 1.0 is "1". A float is written as the shortest
// text of the float itself, so 0.1f is "0.1"; it reads back to the same float through a double.
// The value must be finite.
[[nodiscard]] std::string formatNumber(double value);
[[nodiscard]] std::string formatNumber(float value);

// Appends `text` as a JSON string literal. Besides what JSON requires, <, >, &, U+2028 and U+2029
// are written as \u escapes so that the text is safe inside HTML and page scripts. Bytes that are
// not valid UTF-8 become \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// Writes JSON text in either of two layouts: compact, or one member or element per line indented
// by `indent` spaces per level (empty lists and objects stay "[]" and "{}").
class JsonWriter {
  public:
    explicit JsonWriter(int indent = 0) : indent_(indent) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text);
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    // A non-finite number cannot be written in JSON: it is written as null and marks the text
    // as failed.
    void number(double value);
    void number(float value);
    // Any JSON value, object members in their stored order. Binary values mark it failed.
    void value(const nlohmann::ordered_json& json);

    // True when something could not be written as JSON.
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] const std::string& text() const { return out_; }
    [[nodiscard]] std::string take() { return std::move(out_); }

  private:
    void beforeValue();
    void newline(std::size_t depth);
    void close(char bracket);

    int indent_;
    std::string out_;
    std::vector<std::size_t> open_;  // members or elements written so far, per open level
    bool afterKey_ = false;
    bool failed_ = false;
};

}  // namespace quorvane
