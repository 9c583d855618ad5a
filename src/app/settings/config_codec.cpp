/*
 * Turns the settings record into JSON text and back, and checks text against the record's field
 * types. The forEachField overloads list each record's members once; write, read and fits walk
 * that same list, so a field added there reaches all three together. Overload resolution picks the
 * function for each member by its C++ type and recurses through nested records and lists. Writing
 * goes straight to a JsonWriter, while reading and checking first parse the whole text into a Json
 * tree, so malformed text is turned away before a field is touched.
 */
#include "app/settings/config_codec.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/settings/json_text.hpp"

namespace quorvane {
namespace {

using Json = nlohmann::ordered_json;

// Each record's members with their JSON keys, in the order they are written.
template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, Preset>
void forEachField(Record& preset, Visit&& visit) {
    // Record is const when write or fits walks a record and plain when read fills one; the
    // constraint strips the const so that one list serves both directions.
    visit("name", preset.Name);
    visit("number", preset.Number);
}

template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, ScreenPoint>
void forEachField(Record& point, Visit&& visit) {
    visit("set", point.Set);
    visit("x", point.X);
    visit("y", point.Y);
    visit("absX", point.AbsX);
    visit("absY", point.AbsY);
    visit("winTitle", point.WinTitle);
    visit("process", point.Process);
    visit("color", point.Color);
    visit("useUia", point.UseUIA);
    visit("uiaName", point.UIAName);
    visit("uiaId", point.UIAId);
    visit("uiaType", point.UIAType);
}

template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, detect::Fingerprint>
void forEachField(Record& fingerprint, Visit&& visit) {
    visit("name", fingerprint.Name);
    visit("frames", fingerprint.Frames);
}

template <typename Record, typename Visit>
requires std::same_as<std::remove_const_t<Record>, AppConfig>
void forEachField(Record& c, Visit&& visit) {
    // Read like any other field: a text without this key leaves whatever the caller put there. The
    // file loader puts 0 there first, which is how normalize recognises the oldest records.
    visit("configVersion", c.ConfigVersion);
    visit("number", c.Number);
    visit("presets", c.Presets);
    visit("minimizePhoneLink", c.MinimizePhoneLink);
    visit("minimizeCallWin", c.MinimizeCallWin);
    visit("autoStartPhoneLink", c.AutoStartPL);
    visit("dialMethod", c.DialMethod);
    visit("uriTemplate", c.URITemplate);
    visit("uriConfirmClick", c.URIConfirmClick);
    visit("processName", c.ProcessName);
    visit("windowTitle", c.WindowTitle);
    visit("numberPos", c.NumberPos);
    visit("callBtnPos", c.CallBtnPos);
    visit("clearBefore", c.ClearBefore);
    visit("typeNumber", c.TypeNumber);
    visit("hangupMethod", c.HangupMethod);
    visit("hangupPos", c.HangupPos);
    visit("hangupKey", c.HangupKey);
    visit("restoreCursor", c.RestoreCursor);
    visit("intervalSec", c.IntervalSec);
    visit("noProgressTimeout", c.NoProgressTimeout);
    visit("ringTimeoutSec", c.RingTimeoutSec);
    visit("maxAttempts", c.MaxAttempts);
    visit("callEndPixelCheck", c.CallEndPixelCheck);
    visit("alertSound", c.AlertSound);
    visit("repeatAlert", c.RepeatAlert);
    visit("historyDays", c.HistoryDays);
    visit("audioDeviceId", c.AudioDeviceID);
    visit("silenceDb", c.SilenceDB);
    visit("tonalRatio", c.TonalRatio);
    visit("voiceMinSec", c.VoiceMinSec);
    visit("fpThreshold", c.FPThreshold);
    visit("voiceBeforeRing", c.VoiceBeforeRing);
    visit("longToneRedial", c.LongToneRedial);
    visit("detectRules", c.DetectRules);
    visit("fingerprints", c.Fingerprints);
}

// Holds for types that have a forEachField list. The record overloads of write, read and fits are
// constrained by it, so they drop out for strings, numbers and lists instead of competing with the
// overloads for those.
template <typename Record>
concept Structured = requires(Record& record) {
    forEachField(record, [](std::string_view, auto&) {});
};

// Writing.

void write(JsonWriter& out, const std::string& value) {
    out.string(value);
}
void write(JsonWriter& out, bool value) {
    out.boolean(value);
}
void write(JsonWriter& out, std::int64_t value) {
    out.integer(value);
}
void write(JsonWriter& out, std::int32_t value) {
    out.integer(value);
}
void write(JsonWriter& out, std::uint32_t value) {
    out.unsignedInteger(value);
}
void write(JsonWriter& out, double value) {
    out.number(value);
}
void write(JsonWriter& out, float value) {
    out.number(value);
}

// Declared ahead because records and lists call each other: the record writer below meets list
// fields, and the list writer meets records as elements.
template <typename T>
void write(JsonWriter& out, const std::vector<T>& items);

template <Structured Record>
void write(JsonWriter& out, const Record& record) {
    out.beginObject();
    forEachField(record, [&](std::string_view key, const auto& value) {
        out.key(key);
        write(out, value);
    });
    out.endObject();
}

template <typename T>
void write(JsonWriter& out, const std::vector<T>& items) {
    out.beginArray();
    for (const T& item : items) {
        write(out, item);
    }
    out.endArray();
}

// Reading: each function replaces `out` only when `json` holds a value of the right type.

bool sameKey(std::string_view a, std::string_view b) {
    // Folds only ASCII letters, independent of the locale, so "ConfigVersion" matches
    // "configVersion" while bytes of non-ASCII text must be equal.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

void read(const Json& json, std::string& out) {
    if (json.is_string()) {
        out = json.get<std::string>();
    }
}

void read(const Json& json, bool& out) {
    if (json.is_boolean()) {
        out = json.get<bool>();
    }
}

// Integers must be written as integers and fit the field.
template <typename T>
requires std::integral<T> &&(!std::same_as<T, bool>)void read(const Json& json, T& out) {
    // Tested first because the library counts unsigned values as integers too, and one above the
    // int64 maximum would turn negative if fetched as int64. For a uint32 field 4294967295 is
    // stored, while 4294967296 and -1 leave the field as it was. 5.0 is parsed as a floating-point
    // number, so neither branch takes it.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (std::in_range<T>(value)) {
            out = static_cast<T>(value);
        }
    } else if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (std::in_range<T>(value)) {
            out = static_cast<T>(value);
        }
    }
}

void read(const Json& json, double& out) {
    // Whole numbers are accepted as well: 15 for a seconds field reads as 15.0.
    if (json.is_number()) {
        const auto value = json.get<double>();
        if (std::isfinite(value)) {
            out = value;
        }
    }
}

void read(const Json& json, float& out) {
    if (json.is_number()) {
        // Checked after narrowing: 1e39 is finite as a double but becomes infinite as a float, and
        // is then left out.
        const auto value = static_cast<float>(json.get<double>());
        if (std::isfinite(value)) {
            out = value;
        }
    }
}

template <typename T>
void read(const Json& json, std::vector<T>& out);

template <Structured Record>
void read(const Json& json, Record& out) {
    if (!json.is_object()) {
        return;
    }
    for (const auto& member : json.items()) {
        // The outer loop follows the text, so if two keys differ only in letter case, the later
        // one wins. A nested record is filled in place: {"hangupPos":{"set":true}} changes that
        // one flag and keeps the rest of the point already in the record.
        forEachField(out, [&](std::string_view key, auto& field) {
            if (sameKey(key, member.key())) {
                read(member.value(), field);
            }
        });
    }
}

// A list is replaced as a whole; each element starts from its own default.
template <typename T>
void read(const Json& json, std::vector<T>& out) {
    if (json.is_null()) {
        out.clear();
        return;
    }
    if (!json.is_array()) {
        return;
    }
    // Built aside at full length, so nothing of the old list survives. An element of the wrong
    // type keeps its place as a default: [1, {"name":"A"}] read as presets gives an empty preset
    // followed by one named A.
    std::vector<T> items(json.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        read(json[i], items[i]);
    }
    out = std::move(items);
}

// Whether a JSON value has the type `read` takes for a field like `field`: what the page sends
// must, where a file from an older version only should.
bool fits(const Json& json, const std::string&) {
    return json.is_string();
}

bool fits(const Json& json, const bool&) {
    return json.is_boolean();
}

template <typename T>
requires std::integral<T> &&(!std::same_as<T, bool>)bool fits(const Json& json, const T&) {
    // Follows the same order and limits as the integer read, so that a value passes here exactly
    // when read would store it. A change to one needs the same change in the other.
    if (json.is_number_unsigned()) {
        return std::in_range<T>(json.get<std::uint64_t>());
    }
    return json.is_number_integer() && std::in_range<T>(json.get<std::int64_t>());
}

template <std::floating_point T>
bool fits(const Json& json, const T&) {
    return json.is_number() && std::isfinite(static_cast<T>(json.get<double>()));
}

template <typename T>
bool fits(const Json& json, const std::vector<T>& list);

// Both forward declarations are needed by memberFits, which may meet a list or a nested record
// before their definitions.
template <Structured Record>
bool fits(const Json& json, const Record& record);

// One member of a JSON object against the record's field of the same key; unknown keys fit.
template <Structured Record, typename Member>
bool memberFits(const Record& record, const Member& member) {
    // Stays true when no field has this key, which is how unknown keys pass.
    bool ok = true;
    forEachField(record, [&](std::string_view key, const auto& field) {
        if (sameKey(key, member.key())) {
            ok = ok && fits(member.value(), field);
        }
    });
    return ok;
}

template <Structured Record>
bool fits(const Json& json, const Record& record) {
    return json.is_object() && std::ranges::all_of(json.items(), [&](const auto& member) {
               return memberFits(record, member);
           });
}

template <typename T>
bool fits(const Json& json, const std::vector<T>&) {
    // Null passes because read takes it as an empty list. Each element is compared with a fresh T,
    // since only the type matters; the list in the record may well be empty and have no element to
    // offer.
    return json.is_null() || (json.is_array() && std::ranges::all_of(json, [](const Json& item) {
                                  return fits(item, T{});
                              }));
}

}  // namespace

// Checks only the outermost members by name, so a bad "x" inside "hangupPos" is reported as
// "hangupPos", spelled as in the text. Text that does not parse also gives nothing; decodeConfig
// is what tells that case apart.
std::optional<std::string> mistypedField(std::string_view text) {
    const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // Serves only to supply the field types; its values are not looked at.
    const AppConfig shape;
    for (const auto& member : json.items()) {
        if (!memberFits(shape, member)) {
            return member.key();
        }
    }
    return std::nullopt;
}

std::expected<std::string, Error> encodeConfig(const AppConfig& config, int indent) {
    JsonWriter out(indent);
    write(out, config);
    // Asked once after the whole record, which covers numbers in nested records and lists too, and
    // before the text is taken, so a partial text is not handed out.
    if (out.failed()) {
        return std::unexpected(Error{
            "設定に数値として書けない値（無限大または非数）が含まれているため、保存できません。"});
    }
    return out.take();
}

bool decodeConfig(std::string_view text, AppConfig& config) {
    // Without exceptions a syntax error yields a discarded value, which is not an object, so one
    // test covers both malformed text and a top-level list, number or null.
    const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return false;
    }
    read(json, config);
    return true;
}

}  // namespace quorvane
