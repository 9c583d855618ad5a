/*
 * Places a call in one of three ways and tells whether a call is up. The link way opens a tel:
 * link and presses the recorded call button only when no call is seen by itself. The automatic way
 * leaves the work to one helper request and carries over the form of digits that a former dial
 * found to work. The click way fills the number field, then presses the button or Enter. Failures
 * come back as an Error with a text for the user, while minimising the call window goes on in a
 * background task after the dial has returned.
 */
#include <array>
#include <chrono>
#include <utility>

#include "app/helper/uia_protocol.hpp"
#include "app/phone_link/phone_link_actions.hpp"
#include "app/phone_link/screen_points.hpp"
#include "app/settings/dial_uri.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"

namespace quorvane {

using namespace std::chrono_literals;

namespace {

// What the helper's automatic dial reports, in the user's words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> dialErrors{{
    {"nowindow",
     "スマートフォン連携が起動していないか、［通話］画面が見つかりません。"
     "スマートフォン連携を起動してください"},
    {"nosite",
     "スマートフォン連携の入力先が見つかりません。"
     "スマートフォン連携を一度表示してから再度お試しください"},
    {"mismatch", "番号を正しく入力できませんでした"},
    {"incall", "スマートフォン連携で通話中です"},
    {"nonumber", "電話番号が空です"},
}};

// An unlisted code is returned as it came, so the user still sees something. Only "mismatch" uses
// `shown`: with "0312" the text ends in （表示: 0312）.
std::string dialErrorMessage(std::string_view code, std::string_view shown) {
    std::string message(code);
    for (const auto& [known, text] : dialErrors) {
        if (known == code) {
            message = text;
        }
    }
    if (code == "mismatch") {
        message += "（表示: " + std::string(shown) + "）";
    }
    return message;
}

// Coordinates of 0,0 count as no position, since a click there would miss the element. One
// non-zero coordinate is enough: (0, 40) passes.
bool hasPosition(const std::optional<uiaEl>& el) {
    return el && (el->X != 0 || el->Y != 0);
}

bool recorded(const ScreenPoint& p) {
    return p.Set || p.UseUIA;
}

}  // namespace

std::expected<void, Error> PhoneLinkActions::dial(const AppConfig& cfg, const std::string& number) {
    if (cfg.DialMethod == "uri") {
        return dialUri(cfg, number);
    }
    if (cfg.DialMethod == "auto") {
        return dialAuto(cfg, number);
    }
    // Any other value of DialMethod, an unknown one included, ends up here.
    return dialClick(cfg, number);
}

std::expected<void, Error> PhoneLinkActions::dialUri(const AppConfig& cfg,
                                                     const std::string& number) {
    const auto link = telephoneUri(cfg.URITemplate, number);
    if (!link) {
        return std::unexpected(link.error());
    }
    const std::string& uri = *link;
    if (auto opened = desktop_.shellOpen(uri); !opened) {
        return std::unexpected(Error{
            uri + " を開けません（" + opened.error().message +
            "）。既定のアプリで TEL がスマートフォン連携に関連付けられているか確認してください"});
    }
    app_.log(uri + " を開きました");
    const ScreenPoint& button = cfg.CallBtnPos;
    // Success here means only that the link was opened; whether a call followed is not checked.
    if (!cfg.URIConfirmClick || !recorded(button)) {
        return {};
    }
    // Phone Link may start the call by itself or wait for its call button: press the button
    // only when no call window came up.
    const auto deadline = clock_.now() + 2500ms;
    (void)clock_.sleep(900ms);
    // After the first 900 ms about 1.6 s remain, so at 250 ms a round this looks at most seven
    // times, fewer when the helper is slow. A callActive of -1 (cannot tell) counts like 0 and
    // leads on to the button.
    while (clock_.now() < deadline) {
        if (callActive(cfg) == 1) {
            return {};
        }
        // A visible call button means Phone Link is waiting for a press, so the rest of the time
        // need not pass. A button known only by coordinates cannot be looked for, and the loop
        // then runs to its deadline.
        if (button.UseUIA) {
            const auto shown = helper_.Exists(button);
            if (shown && *shown) {
                break;
            }
        }
        (void)clock_.sleep(250ms);
    }
    // The call may have come up since the loop last asked, for example during the Exists request
    // or the final sleep.
    if (callActive(cfg) == 1) {
        return {};
    }
    return actPoint(cfg, "発信ボタン", button);
}

std::expected<void, Error> PhoneLinkActions::dialAuto(const AppConfig& cfg,
                                                      const std::string& number) {
    std::string keys;
    {
        // Copied out, so that the lock is not held during a request that may take 20 seconds.
        std::lock_guard lock(keysMu_);
        keys = keys_;
    }
    const uiaRequest request{{"cmd", "pl_dial"},
                             {"digits", number},
                             {"minimize", cfg.MinimizePhoneLink},
                             {"keys", keys}};
    const auto resp = helper_.Call(request, 20s);
    if (!resp) {
        return std::unexpected(Error{"UI オートメーションが使えません: " + resp.error().message});
    }
    if (resp->OK) {
        rememberKeys(resp->Keys);
        if (cfg.MinimizeCallWin) {
            tasks_.start([this](const StopSignal& stop) { minimizeCallWindowSoon(stop); });
        }
        return {};
    }
    return std::unexpected(Error{dialErrorMessage(resp->Error, resp->Acc)});
}

void PhoneLinkActions::rememberKeys(const std::string& keys) {
    if (keys != "char" && keys != "keydown") {
        return;  // a test dial or an older helper: nothing learnt
    }
    {
        // Comparing and storing under one lock lets two dials that learn the same form at once log
        // it only once.
        std::lock_guard lock(keysMu_);
        if (keys == keys_) {
            return;
        }
        keys_ = keys;
    }
    app_.log(keys == "keydown" ? "スマートフォン連携には番号をキー入力（WM_KEYDOWN）で送ります"
                               : "スマートフォン連携には番号を文字入力（WM_CHAR）で送ります");
}

void PhoneLinkActions::minimizeCallWindowSoon(const StopSignal& stop) {
    // The call window appears some time after the dial; keep trying until it has been minimised.
    const uiaRequest request{{"cmd", "pl_callwin"}, {"action", "min"}};
    const auto deadline = clock_.now() + 6s;
    // The deadline is checked only between rounds, so a request begun just before it may still run
    // for its own 5 seconds.
    while (clock_.now() < deadline) {
        if (!clock_.sleep(300ms, &stop)) {
            return;
        }
        const auto resp = helper_.Call(request, 5s);
        if (resp && resp->OK) {
            return;
        }
    }
}

std::expected<void, Error> PhoneLinkActions::dialClick(const AppConfig& cfg,
                                                       const std::string& number) {
    if (phoneLinkWindow(desktop_, cfg) == noWindow) {
        return std::unexpected(
            Error{"スマートフォン連携のウィンドウが見つかりません。"
                  "起動して［通話］画面を表示してください"});
    }
    if (auto entered = enterNumber(cfg, number); !entered) {
        return entered;
    }
    (void)clock_.sleep(150ms);
    // With no call button recorded, Enter starts the call. Keys go to whichever window has the
    // focus, so Phone Link is brought forward first.
    if (!recorded(cfg.CallBtnPos)) {
        focusWindow(desktop_, phoneLinkWindow(desktop_, cfg));
        (void)pressCombo(desktop_, "Enter");
        return {};
    }
    return actPoint(cfg, "発信ボタン", cfg.CallBtnPos);
}

// Tries the gentlest way first: setting the text through the UI element, then clicking that
// element and typing, then clicking the recorded coordinates and typing. TypeNumber skips the
// first. A failed helper request is not reported by itself but falls through to the next way.
std::expected<void, Error> PhoneLinkActions::enterNumber(const AppConfig& cfg,
                                                         const std::string& number) {
    const ScreenPoint& field = cfg.NumberPos;
    if (field.UseUIA && !cfg.TypeNumber) {
        const auto resp = helper_.SetText(number, field);
        if (resp) {
            if (resp->OK) {
                return {};
            }
            // Final only without recorded coordinates; with them the click further down still gets
            // its turn.
            if (resp->Error == "notfound" && !field.Set) {
                return std::unexpected(
                    Error{"番号入力欄が見つかりません。スマートフォン連携の［通話］画面を開いてくだ"
                          "さい"});
            }
            if (hasPosition(resp->El)) {
                // Found without a value to set (no value pattern): type into it instead.
                clickScreen(desktop_, cfg, point{resp->El->X, resp->El->Y});
                typeNumber(cfg, number);
                return {};
            }
        }
    }
    if (!recorded(field)) {
        return std::unexpected(Error{"番号入力欄が未設定です"});
    }
    if (field.UseUIA && cfg.TypeNumber) {
        const auto resp = helper_.Call(specReq("exists", field), 4s);
        if (resp && resp->Found && hasPosition(resp->El)) {
            clickScreen(desktop_, cfg, point{resp->El->X, resp->El->Y});
            typeNumber(cfg, number);
            return {};
        }
    }
    // Reached when only a UI element was recorded and the helper could not give a usable position
    // for it.
    if (!field.Set) {
        return std::unexpected(Error{"番号入力欄が見つかりません"});
    }
    clickPoint(desktop_, cfg, field);
    typeNumber(cfg, number);
    return {};
}

void PhoneLinkActions::typeNumber(const AppConfig& cfg, const std::string& number) {
    // Lets the click's focus settle before the keys arrive.
    (void)clock_.sleep(80ms);
    // Selecting everything first makes one Backspace empty the field; digits left in it would
    // otherwise mix with the new number.
    if (cfg.ClearBefore) {
        (void)pressCombo(desktop_, "Ctrl+A");
        (void)clock_.sleep(40ms);
        (void)pressCombo(desktop_, "Backspace");
        (void)clock_.sleep(40ms);
    }
    typeText(desktop_, number);
}

// Judges by the hang-up button: 1 when it shows, 0 when it does not, -1 when that cannot be told.
// A recorded UI element decides alone, so the pixel is not consulted even when the helper fails.
int PhoneLinkActions::callActive(const AppConfig& cfg) {
    const ScreenPoint& button = cfg.HangupPos;
    if (button.UseUIA) {
        const auto found = helper_.Exists(button);
        if (!found) {
            return -1;
        }
        return *found ? 1 : 0;
    }
    if (button.Set && cfg.CallEndPixelCheck) {
        const point at = pointToScreen(desktop_, cfg, button);
        const Color seen = desktop_.pixelAt(at.X, at.Y);
        // An unreadable screen (locked, secure desktop) says nothing about the call window.
        if (seen == colorInvalid) {
            return -1;
        }
        // A near match is enough, so a slightly different shade of the button still counts as a
        // call.
        return colorNear(seen, button.Color, 36) ? 1 : 0;
    }
    return -1;
}

}  // namespace quorvane
