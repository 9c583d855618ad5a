/*
 * Builds the table of named functions the page can call and binds them to the web host. Each gets
 * a JSON array, has its length checked by a common wrapper, checks argument types in its body, and
 * returns a JSON value or an error with a message. Settings are changed inside updateConfig on the
 * live record; edits to points and fingerprints are then pushed back to the page's side with
 * pushConfig. Test calls and the self check run as tasks, so their outcome arrives through the log
 * or a script, not through the reply. The functions and their tasks share one copy of the parts.
 */
#include "app/shell/page_bridge.hpp"

#include <cstdio>
#include <optional>

#include "app/audio/audio_devices.hpp"
#include "app/helper/uia_protocol.hpp"
#include "app/history/attempt_history.hpp"
#include "app/phone_link/phone_link_preparation.hpp"
#include "app/settings/config_codec.hpp"
#include "app/settings/dial_uri.hpp"
#include "platform/durable_file.hpp"

namespace quorvane {
namespace {

using Args = nlohmann::json;
using ordered = nlohmann::ordered_json;

const Error wrongCount{"引数の数が正しくありません"};
const Error wrongType{"引数の型が正しくありません"};
const Error notSettings{"設定の形式が正しくありません"};

// Both ways of registering a sound, from the last attempt and from the live detector, pass this
// same limit to Capture.
constexpr double kFingerprintMaxSec = 12;

// Wraps a function body with the check of the argument count.
PageFunction takes(std::size_t count, std::function<PageResult(const Args&)> body) {
    // The bodies index args without a check of their own, and indexing a const JSON array past its
    // end is undefined, so the count has to be settled here. A function without arguments still
    // needs an empty array; null is refused.
    return [count, body = std::move(body)](const Args& args) -> PageResult {
        if (!args.is_array() || args.size() != count) {
            return std::unexpected(wrongCount);
        }
        return body(args);
    };
}

// Does not convert: a number or null gives nullopt, which callers answer with wrongType. Testing
// first also keeps get() from throwing on another type.
std::optional<std::string> stringArg(const Args& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<std::int64_t> integerArg(const Args& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // JavaScript has only doubles; a whole number sent as 2.0 is still an index.
    if (value.is_number_float()) {
        // The range first: converting a double beyond int64 is undefined.
        const double d = value.get<double>();
        // 9e15 is just below 2^53, so whole numbers in this range are exact as doubles. 2.0 passes
        // and becomes 2; 2.5 is cut to 2, compares unequal and is refused. NaN fails the first
        // comparison.
        if (d > -9e15 && d < 9e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// The result points into `config`, so use it only while that record is held, as inside an
// updateConfig callback. An unknown kind gives nullptr, and callers then leave the record as it
// is.
ScreenPoint* pointOf(AppConfig& config, std::string_view kind) {
    if (kind == "number")
        return &config.NumberPos;
    if (kind == "call")
        return &config.CallBtnPos;
    if (kind == "hangup")
        return &config.HangupPos;
    return nullptr;
}

// Goes through the codec's text and parses it again, so the page sees the same field names as the
// encoded settings, in the same order. If encoding fails the page gets null.
ordered configJson(const AppConfig& config) {
    const auto text = encodeConfig(config, 0);
    return text ? ordered::parse(*text) : ordered();
}

// A settings record whose every field holds its zero value, for decoding the page's whole record.
AppConfig zeroConfig() {
    // The fields are reset one by one. A new setting whose default is not zero needs a line here
    // too, or decoding would start from that default instead of zero.
    AppConfig c;
    c.ConfigVersion = 0;
    c.MinimizePhoneLink = false;
    c.MinimizeCallWin = false;
    c.AutoStartPL = false;
    c.DialMethod.clear();
    c.URITemplate.clear();
    c.URIConfirmClick = false;
    c.ProcessName.clear();
    c.WindowTitle.clear();
    c.ClearBefore = false;
    c.HangupMethod.clear();
    c.HangupPos = ScreenPoint{};
    c.RestoreCursor = false;
    c.IntervalSec = 0;
    c.NoProgressTimeout = 0;
    c.CallEndPixelCheck = false;
    c.AlertSound = false;
    c.SilenceDB = 0;
    c.TonalRatio = 0;
    c.VoiceMinSec = 0;
    c.FPThreshold = 0;
    c.VoiceBeforeRing = false;
    c.LongToneRedial = false;
    c.DetectRules = 0;
    return c;
}

// Strips ASCII white space, the no-break space and the ideographic space U+3000 from both ends.
// The result is a view into the caller's text and must not outlive it.
std::string_view trimSpace(std::string_view text) {
    static constexpr std::string_view spaces[] = {" ",  "\t", "\n",       "\r",
                                                  "\v", "\f", "\xC2\xA0", "\xE3\x80\x80"};
    // Each pass tries the spaces in a fixed order, so mixed runs may need several. With U+3000
    // followed by " " in front, the first pass removes the wide space, the second the plain one,
    // and the third finds nothing and ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto space : spaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Success with nothing to tell: the page gets JSON null, which is distinct from an error.
PageResult none() {
    return ordered();
}

// {"day", "days" (newest first), "records"} of the day asked for ("YYYY-MM-DD"; "" today).
PageResult historyOfDay(App& app, const Args& value) {
    const auto text = stringArg(value);
    if (!text) {
        return std::unexpected(wrongType);
    }
    // Stays at today when the text is empty. The reply carries the day actually used, so the page
    // learns which date "" stood for.
    LocalDateTime day = app.clock().now();
    if (!text->empty()) {
        const auto asked = parseHistoryDay(*text);
        if (!asked) {
            return std::unexpected(Error{"日付は「2026-12-16」の形で指定してください"});
        }
        day = *asked;
    }
    // Made as arrays from the start: with no history, or no records on that day, the page gets []
    // and not null.
    ordered days = ordered::array();
    ordered records = ordered::array();
    if (const auto history = app.history()) {
        for (const LocalDateTime& d : history->days()) {
            days.push_back(historyDayText(d));
        }
        for (const AttemptRecord& r : history->readDay(day)) {
            records.push_back(toJson(r));
        }
    }
    return ordered{
        {"day", historyDayText(day)}, {"days", std::move(days)}, {"records", std::move(records)}};
}

// Saves the records of a day as CSV where the user chooses: {"saved": path}, "" when cancelled.
PageResult exportHistory(const BridgeParts& p, const Args& value) {
    const auto text = stringArg(value);
    if (!text) {
        return std::unexpected(wrongType);
    }
    const auto day = parseHistoryDay(*text);
    if (!day) {
        return std::unexpected(Error{"日付は「2026-12-16」の形で指定してください"});
    }
    const auto history = p.app.history();
    // A missing history is treated like a day without records, so both end in the same message,
    // and the save dialog is not opened for an empty file.
    const auto records = history ? history->readDay(*day) : std::vector<AttemptRecord>{};
    if (records.empty()) {
        return std::unexpected(Error{"この日の発信履歴はありません"});
    }
    const std::string name = "発信履歴_" + historyFileName(*day).substr(0, 8) + ".csv";
    // chooseSavePath may be unset; that counts as a cancelled dialog.
    const auto path = p.chooseSavePath ? p.chooseSavePath(name) : std::nullopt;
    if (!path) {
        // Cancelling is a success with an empty path, so the page can tell it from a failed write.
        return ordered{{"saved", ""}};
    }
    if (const auto error = writeFileDurably(*path, historyCsv(records))) {
        return std::unexpected(
            Error{"「" + pathToUtf8(*path) + "」に書き出せませんでした: " + error.message()});
    }
    p.app.log("発信履歴を書き出しました: " + pathToUtf8(*path) + "（" +
              std::to_string(records.size()) + " 件）");
    return ordered{{"saved", pathToUtf8(*path)}};
}

// Takes the page's whole record in stages: decode, refuse bad types and templates, merge with the
// live record, then pass the result on to the helper and the sound capture. The refusals come
// before the first change, so a refused record leaves the settings untouched.
PageResult saveSettings(const BridgeParts& p, const Args& value) {
    AppConfig decoded = zeroConfig();
    const std::string text = value.dump();
    if (!value.is_object() || !decodeConfig(text, decoded)) {
        return std::unexpected(notSettings);
    }
    // Decoding alone would take a wrongly typed value as zero: 2.5 attempts would be unlimited.
    if (const auto field = mistypedField(text)) {
        return std::unexpected(Error{"設定「" + *field + "」の値の型が正しくありません"});
    }
    // A template that could open something other than a telephone link is never stored.
    if (decoded.DialMethod == "uri") {
        // The template is checked only when the dial method is "uri"; with another method it is
        // stored as sent.
        if (auto checked = checkUriTemplate(decoded.URITemplate); !checked) {
            return std::unexpected(checked.error());
        }
    }
    // Kept for the comparison below, which decides whether the capture has to restart.
    const AppConfig before = p.app.Config();
    p.app.updateConfig([&](AppConfig& live) {
        // The points and fingerprints are taken from the live record, not from the page, whose
        // copy may be older than a point recorded or a sound registered in the meantime. The merge
        // works on a copy, and `live` is replaced in one assignment at the end.
        AppConfig next = decoded;
        next.NumberPos = live.NumberPos;
        next.CallBtnPos = live.CallBtnPos;
        next.HangupPos = live.HangupPos;
        next.Fingerprints = live.Fingerprints;
        if (next.IntervalSec < kMinIntervalSec) {
            next.IntervalSec = kMinIntervalSec;
        }
        // The page's own version number is not kept; the stored record is marked with the current
        // one.
        next.ConfigVersion = kCurrentConfigVersion;
        next.normalize();
        live = std::move(next);
    });
    // Read again because the interval limit and normalize() may have changed what the page sent;
    // the helper and the capture must get the stored values.
    const AppConfig after = p.app.Config();
    p.helper.Configure(trimExe(after.ProcessName), after.WindowTitle);
    // The capture is started anew only for another device or other detection settings. A save that
    // changes neither leaves the running one alone.
    if (after.AudioDeviceID == before.AudioDeviceID &&
        after.detectConfig() == before.detectConfig()) {
        return none();
    }
    p.startCapture(after.AudioDeviceID, after.detectConfig());
    return none();
}

// Common end of both register functions. An empty capture means too little sound, and each caller
// supplies its own wording for that.
PageResult registerFrom(const BridgeParts& p, std::optional<detect::Fingerprint> captured,
                        const Error& tooShort) {
    if (!captured) {
        return std::unexpected(tooShort);
    }
    addFingerprint(p.app, std::move(captured->Name), std::move(captured->Frames));
    return none();
}

}  // namespace

// A name made only of spaces is replaced by one built from the clock: on 16 December at 09:05:07
// it is "アナウンス1216-090507". Any other name is stored as given, with its outer spaces.
void addFingerprint(App& app, std::string name, std::vector<std::vector<float>> frames) {
    if (trimSpace(name).empty()) {
        const LocalDateTime now = app.clock().now();
        name = "アナウンス" + twoDigits(now.month) + twoDigits(now.day) + "-" +
               twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second);
    }
    // Each frame stands for 0.02 s, so 150 frames are 3.0 seconds. This has to be worked out
    // before the frames are moved into the settings below.
    const double seconds = static_cast<double>(frames.size()) * 0.02;
    app.updateConfig([&](AppConfig& live) {
        // The name is copied, not moved, because the log line still needs it.
        live.Fingerprints.push_back(detect::Fingerprint{name, std::move(frames)});
    });
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", seconds);
    app.log("音声「" + name + "」を登録しました（" + length + " 秒）");
    app.pushConfig();
}

// The lambdas hold the shared pointer by value, so they stay usable after this function returns
// and the caller's parts are gone. What the references inside the parts refer to is not kept alive
// by this and must outlast the functions and their tasks.
std::vector<std::pair<std::string, PageFunction>> pageFunctions(BridgeParts parts) {
    // Every function keeps its own copy of the parts (references and small functions).
    const auto p = std::make_shared<const BridgeParts>(std::move(parts));
    std::vector<std::pair<std::string, PageFunction>> f;

    f.emplace_back("goGetConfig", takes(0, [p](const Args&) -> PageResult {
                       return configJson(p->app.Config());
                   }));
    f.emplace_back("goGetLogs", takes(0, [p](const Args&) -> PageResult {
                       const auto lines = p->app.logLines();
                       // An empty log is sent as null, not as [].
                       return lines.empty() ? ordered() : ordered(lines);
                   }));
    f.emplace_back("goVersion", takes(0, [](const Args&) -> PageResult {
                       return ordered(std::string(kVersion));
                   }));
    f.emplace_back("goSaveSettings",
                   takes(1, [p](const Args& a) -> PageResult { return saveSettings(*p, a[0]); }));
    f.emplace_back("goStart", takes(0, [p](const Args&) -> PageResult {
                       if (auto started = p->engine.Start(); !started) {
                           return std::unexpected(started.error());
                       }
                       return none();
                   }));
    f.emplace_back("goStop", takes(0, [p](const Args&) -> PageResult {
                       p->engine.Stop("停止ボタン");
                       return none();
                   }));
    f.emplace_back("goRecord", takes(1, [p](const Args& a) -> PageResult {
                       auto kind = stringArg(a[0]);
                       if (!kind) {
                           return std::unexpected(wrongType);
                       }
                       // The kind is only checked to be a string here; which kinds exist is left
                       // to the recorder.
                       p->recording.recordPoint(std::move(*kind));
                       return none();
                   }));
    f.emplace_back("goClearPoint", takes(1, [p](const Args& a) -> PageResult {
                       const auto kind = stringArg(a[0]);
                       if (!kind) {
                           return std::unexpected(wrongType);
                       }
                       // An unknown kind changes nothing, but the settings are still pushed and
                       // the call succeeds.
                       p->app.updateConfig([&](AppConfig& live) {
                           // With no recorded hang-up button the end-call element is the target
                           // again, as it is for a record loaded without one.
                           if (ScreenPoint* point = pointOf(live, *kind)) {
                               *point = *kind == "hangup" ? endCallPoint() : ScreenPoint{};
                           }
                       });
                       p->app.pushConfig();
                       return none();
                   }));
    f.emplace_back("goTestDial", takes(0, [p](const Args&) -> PageResult {
                       // A copy taken at the press: the task dials with these settings even if
                       // they are edited before it runs.
                       AppConfig cfg = p->app.Config();
                       // A list is tried on its first number. One digit is enough here: the
                       // three a series needs guard against an unfinished number, and a test
                       // is one call the user asked for.
                       std::string number = firstNumberDigits(cfg.Number);
                       // Checked before the task starts, so that a missing number is answered in
                       // the reply and not only in the log.
                       if (number.empty()) {
                           return std::unexpected(Error{"電話番号を入力してください"});
                       }
                       // The reply goes out without waiting for the dialling, so a failure can
                       // only show up as a log line. The captured pointer keeps the parts alive
                       // until the task is done.
                       p->runTask([p, cfg = std::move(cfg), number = std::move(number)] {
                           if (auto dialed = p->actions.dial(cfg, number); !dialed) {
                               p->app.log("テスト発信失敗: " + dialed.error().message);
                           } else {
                               p->app.log("テスト発信の操作を行いました（1 回のみ）");
                           }
                       });
                       return none();
                   }));
    f.emplace_back("goTestHangup", takes(0, [p](const Args&) -> PageResult {
                       // As in the test dial, the settings are those at the moment of the press.
                       p->runTask([p, cfg = p->app.Config()] {
                           p->actions.hangup(cfg);
                           p->app.log("テスト切断の操作を行いました");
                       });
                       return none();
                   }));
    f.emplace_back("goListDevices", takes(0, [p](const Args&) -> PageResult {
                       auto devices = listRenderDevices(p->audioPort);
                       if (!devices) {
                           // The device list has an error type of its own; only its message is
                           // carried over to the page.
                           return std::unexpected(Error{devices.error().message});
                       }
                       ordered list = ordered::array();
                       for (const auto& d : *devices) {
                           list.push_back(ordered{{"id", d.ID}, {"name", d.Name}});
                       }
                       return list;
                   }));
    f.emplace_back("goRegisterLast", takes(1, [p](const Args& a) -> PageResult {
                       auto name = stringArg(a[0]);
                       if (!name) {
                           return std::unexpected(wrongType);
                       }
                       // Two refusals are kept apart: no snapshot means there is no sound from a
                       // previous attempt, while a snapshot whose Capture yields nothing held too
                       // little of it.
                       const auto snap = p->engine.lastSnap();
                       if (!snap) {
                           return std::unexpected(Error{"直前の発信の音声がありません"});
                       }
                       return registerFrom(*p, snap->Capture(std::move(*name), kFingerprintMaxSec),
                                           Error{"直前の発信に十分な長さの音声がありませんでした"});
                   }));
    f.emplace_back("goRegisterLive", takes(1, [p](const Args& a) -> PageResult {
                       auto name = stringArg(a[0]);
                       if (!name) {
                           return std::unexpected(wrongType);
                       }
                       std::optional<detect::Fingerprint> captured;
                       // Only the capture happens inside the callback, where the detector is at
                       // hand. The result is carried out in `captured`, so the settings update,
                       // the log and the push in addFingerprint come after With has returned.
                       p->audio.With([&](detect::Detector& det) {
                           captured = det.Capture(*name, kFingerprintMaxSec);
                       });
                       return registerFrom(*p, std::move(captured),
                                           Error{"直近 15 秒に十分な長さの音声がありません"});
                   }));
    f.emplace_back("goDeleteFingerprint", takes(1, [p](const Args& a) -> PageResult {
                       const auto index = integerArg(a[0]);
                       if (!index) {
                           return std::unexpected(wrongType);
                       }
                       p->app.updateConfig([&](AppConfig& live) {
                           auto& list = live.Fingerprints;
                           // Tested inside the update, against the list as it is then, since it
                           // may have changed after the page drew it. An index outside the list,
                           // such as 3 with three entries, deletes nothing and is no error.
                           if (*index >= 0 && static_cast<std::uint64_t>(*index) < list.size()) {
                               list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
                           }
                       });
                       p->app.pushConfig();
                       return none();
                   }));
    f.emplace_back("goOpenFolder", takes(0, [p](const Args&) -> PageResult {
                       (void)p->desktop.shellOpen(pathToUtf8(p->dataFolder));
                       return none();
                   }));
    f.emplace_back("goOpenPhoneLink", takes(0, [p](const Args&) -> PageResult {
                       p->startProgram(phoneLinkLaunch());
                       return none();
                   }));
    f.emplace_back("goUIAList", takes(0, [p](const Args&) -> PageResult {
                       auto list = p->helperStatus.List();
                       if (!list) {
                           return std::unexpected(list.error());
                       }
                       return toJson(*list);
                   }));
    f.emplace_back(
        "goUseUIA", takes(2, [p](const Args& a) -> PageResult {
            const auto kind = stringArg(a[0]);
            // Both arguments are checked before decoding, so a wrong one leaves the settings
            // untouched.
            if (!kind || !a[1].is_object()) {
                return std::unexpected(wrongType);
            }
            const uiaEl el = decodeUiaEl(a[1]);
            p->app.updateConfig([&](AppConfig& live) {
                // Only the switch to UI Automation and the element's name, id and type are
                // written; the other fields of the point keep their values.
                if (ScreenPoint* point = pointOf(live, *kind)) {
                    point->UseUIA = true;
                    point->UIAName = el.Name;
                    point->UIAId = el.AID;
                    point->UIAType = el.Type;
                }
            });
            p->app.log("UI 要素を設定 [" + *kind + "]: " + el.Type + "「" + el.Name + "」");
            p->app.pushConfig();
            return none();
        }));
    f.emplace_back(
        "goPLCheck", takes(0, [p](const Args&) -> PageResult {
            // Asked within the call and not in a task, because the helper's answer is itself the
            // reply. The 20 seconds go along as the time allowed for it.
            auto r = p->helper.Call(uiaRequest{{"cmd", "pl_state"}}, std::chrono::seconds(20));
            if (!r) {
                return std::unexpected(r.error());
            }
            return ordered{{"main", r->Main},     {"iconic", r->Iconic}, {"site", r->Site},
                           {"keypad", r->Keypad}, {"inCall", r->InCall}, {"callText", r->CallText}};
        }));
    f.emplace_back("goPreparePhoneLink", takes(0, [p](const Args&) -> PageResult {
                       p->preparation.startPreparation();
                       return none();
                   }));
    // The notice offers this button when Phone Link was closed, so with no window to bring
    // forward it starts the app instead.
    f.emplace_back("goShowPhoneLink", takes(0, [p](const Args&) -> PageResult {
                       // The reply does not wait for the helper. The program is started in two
                       // cases: the call itself failed, or the helper answered but without OK.
                       p->runTask([p] {
                           const auto shown =
                               p->helper.Call(uiaRequest{{"cmd", "pl_main"}, {"action", "show"}},
                                              std::chrono::seconds(10));
                           if (!shown || !shown->OK) {
                               p->startProgram(phoneLinkLaunch());
                           }
                       });
                       return none();
                   }));
    f.emplace_back(
        "goUIATest", takes(0, [p](const Args&) -> PageResult {
            auto r = p->helper.Call(uiaRequest{{"cmd", "roots"}}, std::chrono::seconds(15));
            if (!r) {
                return std::unexpected(r.error());
            }
            return toJson(*r);
        }));
    f.emplace_back("goDismissAlert", takes(0, [p](const Args&) -> PageResult {
                       p->actions.endAlert();
                       return none();
                   }));
    f.emplace_back(
        "goOpenManual", takes(0, [p](const Args&) -> PageResult {
            std::error_code error;
            // With an error_code, is_regular_file reports a file system failure as "not a file"
            // instead of throwing. An empty path is tested first, and the message then leaves out
            // the path.
            if (p->manual.empty() || !std::filesystem::is_regular_file(p->manual, error)) {
                return std::unexpected(Error{
                    "利用マニュアルが見つかりません" +
                    (p->manual.empty() ? std::string() : "（" + pathToUtf8(p->manual) + "）")});
            }
            // A manual that exists but cannot be opened gets a different message, with the reason
            // from the shell.
            if (auto opened = p->desktop.shellOpen(pathToUtf8(p->manual)); !opened) {
                return std::unexpected(
                    Error{"利用マニュアルを開けません: " + opened.error().message});
            }
            return none();
        }));
    f.emplace_back("goSchedule", takes(1, [p](const Args& a) -> PageResult {
                       const auto time = stringArg(a[0]);
                       if (!time) {
                           return std::unexpected(wrongType);
                       }
                       // The time is passed on as text; a refusal by the scheduler reaches the
                       // page with its own message.
                       if (auto set = p->schedule.schedule(*time); !set) {
                           return std::unexpected(set.error());
                       }
                       return none();
                   }));
    f.emplace_back("goCancelSchedule", takes(0, [p](const Args&) -> PageResult {
                       p->schedule.cancel("取り消しボタン");
                       return none();
                   }));
    f.emplace_back("goHistory", takes(1, [p](const Args& a) -> PageResult {
                       return historyOfDay(p->app, a[0]);
                   }));
    f.emplace_back("goExportHistory",
                   takes(1, [p](const Args& a) -> PageResult { return exportHistory(*p, a[0]); }));
    f.emplace_back("goPageReady", takes(1, [p](const Args& a) -> PageResult {
                       const auto& facts = a[0];
                       // The order matters: value() throws on anything but an object. A missing
                       // member reads as null and so fails its type test, which means both members
                       // are known to exist when they are indexed below. Whole and fractional
                       // round trips are both accepted.
                       if (!facts.is_object() || !facts.value("userAgent", Args()).is_string() ||
                           !facts.value("roundTripMs", Args()).is_number()) {
                           return std::unexpected(wrongType);
                       }
                       p->selfCheck.pageReady(PageFacts{facts["userAgent"].get<std::string>(),
                                                        facts["roundTripMs"].get<double>()});
                       return none();
                   }));
    // The checks take seconds (the helper's start, the test tone), so they run beside the window
    // and tick their lines off on the page as each is known.
    f.emplace_back(
        "goSelfCheck", takes(0, [p](const Args&) -> PageResult {
            // Claims the run before the task is queued, so a second press during a check is
            // refused at once and does not queue another.
            if (!p->selfCheck.tryBegin()) {
                return std::unexpected(Error{"動作チェックを実行しています"});
            }
            p->runTask([p] {
                // The callback runs once an item is known and sends it to the page by script,
                // ahead of the final report.
                const SelfCheckReport report = p->selfCheck.run("", [p](const CheckItem& item) {
                    p->app.eval("onSelfCheckItem(" + jsArg(toJson(item)) + ")");
                });
                p->app.log(report.ok() ? "動作チェック: すべて正常です"
                                       : "動作チェック: 確認が必要な項目があります");
                p->app.eval(
                    "onSelfCheckDone(" +
                    jsArg(ordered{{"report", toJson(report)}, {"text", reportText(report)}}) + ")");
                // Releases the claim made by tryBegin. It comes after the final script, so the
                // lines of a following run cannot mix with this report; leaving it out would keep
                // later checks refused.
                p->selfCheck.end();
            });
            return none();
        }));
    return f;
}

// The temporary list lives until the loop ends, so the functions can be moved out of it into the
// host.
void bind(WebHost& host, const BridgeParts& parts) {
    for (auto& [name, function] : pageFunctions(parts)) {
        host.bind(name, std::move(function));
    }
}

}  // namespace quorvane
