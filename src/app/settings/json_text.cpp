/*
 * Builds JSON text by appending to a single string. The writer keeps a stack with one counter per
 * open object or array; the counter on top decides whether a comma goes before the next key or
 * element. Scalars pass through the number and string formatters, and a whole nlohmann value is
 * written by recursion over the same begin, key, value and end calls. Nothing here checks the
 * order of calls, so the caller must match each begin with its end, and follow each key with one
 * value.
 */
#include "app/settings/json_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvane {
namespace {

// The value, its magnitude and the limits share the type T, so to_chars picks the fewest digits
// that identify a float as a float, not as the double it would widen to.
template <typename T>
std::string shortestText(T value, T magnitude, T lowLimit, T highLimit) {
    // Zero is below lowLimit but must stay in plain notation; without the first test it would come
    // out as "0e+00".
    const bool exponent = magnitude != 0 && (magnitude < lowLimit || magnitude >= highLimit);
    // Plain notation is used only below 1e21 and from 1e-6 up, so the longest text is a few dozen
    // characters and fits.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // to_chars writes at least two exponent digits; one is enough ("1e-7").
    const std::size_t n = text.size();
    // For "1e-07", n is 5: 'e' is at index 1, '-' at 2 and '0' at 3, and erasing index 3 leaves
    // "1e-7". "1e-10" has '1' there and stays. Positive exponents start at 21, so they have no
    // leading zero.
    if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
        text.erase(n - 2, 1);
    }
    return text;
}

// Length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when invalid.
std::size_t utf8Sequence(std::string_view text, char32_t& codePoint) {
    // Plain char may be signed, which would make the comparisons with 0xC2 and above fail.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // `text` must not be empty. An ASCII lead byte also gives 0, so the caller deals with those
    // bytes first.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only code points past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // `minimum` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are not
    // valid in UTF-8 either, and F4 90 80 80 would be 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex[(value >> shift) & 0xF];
    }
}

}  // namespace

std::string formatNumber(double value) {
    return shortestText(value, std::fabs(value), 1e-6, 1e21);
}

std::string formatNumber(float value) {
    std::string text = shortestText(value, std::fabs(value), 1e-6f, 1e21f);
    // Readers take every number as a double and round that to float. For a few values (such as
    // 7.038531e-26) the two roundings land on the neighbouring float; those are written as the
    // float's exact value instead, which a double holds without rounding.
    double parsed = 0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (static_cast<float>(parsed) != value) {
        // The cast picks the double overload, so this is not a recursion.
        text = formatNumber(static_cast<double>(value));
    }
    return text;
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '<':
                case '>':
                case '&':
                    appendUnicodeEscape(out, c);
                    break;
                default:
                    if (c < 0x20) {
                        appendUnicodeEscape(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(text.substr(i), codePoint);
        if (length == 0) {
            appendUnicodeEscape(out, 0xFFFD);
            ++i;
        } else if (codePoint == 0x2028 || codePoint == 0x2029) {
            appendUnicodeEscape(out, static_cast<unsigned>(codePoint));
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
}

void JsonWriter::newline(std::size_t depth) {
    if (indent_ <= 0) {
        return;
    }
    out_ += '\n';
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

// Must run before any value is written. After a key it only clears the flag, because key() has
// already counted the member and written its comma and line break. At the top level there is no
// counter and nothing to separate.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!open_.empty()) {
        if (open_.back()++ > 0) {
            out_ += ',';
        }
        newline(open_.size());
    }
}

// Needs an open level. The count is read before the pop and the line break made after it, so the
// bracket lines up with the parent's members, and an empty list stays "[]".
void JsonWriter::close(char bracket) {
    const std::size_t written = open_.back();
    open_.pop_back();
    if (written > 0) {
        newline(open_.size());
    }
    out_ += bracket;
}

void JsonWriter::beginObject() {
    // Runs before the push, so that the object counts as an element of its parent and not of
    // itself.
    beforeValue();
    out_ += '{';
    open_.push_back(0);
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    open_.push_back(0);
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    if (open_.back()++ > 0) {
        out_ += ',';
    }
    newline(open_.size());
    appendJsonString(out_, name);
    out_ += indent_ > 0 ? ": " : ":";
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    appendJsonString(out_, text);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::number(double value) {
    beforeValue();
    if (!std::isfinite(value)) {
        // The null keeps the text well formed; the flag is what tells the caller that a value was
        // lost.
        failed_ = true;
        out_ += "null";
        return;
    }
    out_ += formatNumber(value);
}

void JsonWriter::number(float value) {
    beforeValue();
    if (!std::isfinite(value)) {
        failed_ = true;
        out_ += "null";
        return;
    }
    out_ += formatNumber(value);
}

void JsonWriter::value(const nlohmann::ordered_json& json) {
    using Type = nlohmann::ordered_json::value_t;
    switch (json.type()) {
        case Type::object:
            beginObject();
            for (const auto& member : json.items()) {
                key(member.key());
                value(member.value());
            }
            endObject();
            break;
        case Type::array:
            beginArray();
            for (const auto& element : json) {
                value(element);
            }
            endArray();
            break;
        case Type::string:
            string(json.get_ref<const std::string&>());
            break;
        case Type::boolean:
            boolean(json.get<bool>());
            break;
        case Type::number_integer:
            integer(json.get<std::int64_t>());
            break;
        // Kept apart from the signed case so that numbers above the int64 maximum keep their
        // value.
        case Type::number_unsigned:
            unsignedInteger(json.get<std::uint64_t>());
            break;
        case Type::number_float:
            number(json.get<double>());
            break;
        case Type::null:
            beforeValue();
            out_ += "null";
            break;
        case Type::binary:
        case Type::discarded:
            beforeValue();
            failed_ = true;
            out_ += "null";
            break;
    }
}

}  // namespace quorvane
