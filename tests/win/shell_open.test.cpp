// Opening links through the shell from threads that are no COM apartment yet (the attempt task
// opens tel: links): the shell is called inside an apartment, and the thread is left as it was.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "win/com_apartment.hpp"
#include "win/shell_open.hpp"
#include "win/windows_desktop.hpp"

namespace quorvane::win {
namespace {

// The calling thread's apartment: "none", "single" or "multi".
std::string apartmentNow() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    if (hr == CO_E_NOTINITIALIZED) {
        return "none";
    }
    if (FAILED(hr)) {
        return "error";
    }
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA:
            return "single";
        case APTTYPE_MTA:
            return "multi";
        default:
            return "other";
    }
}

void onNewThread(const std::function<void()>& body) {
    std::thread(body).join();
}

TEST(ComApartment, MakesAThreadAnApartmentForItsLifeAndLeavesOneThatHadIt) {
    const struct {
        const char* name;
        std::optional<DWORD> before;  // how the thread was initialised, if at all
        const char* inside;
        const char* after;
    } cases[] = {
        {"no apartment", std::nullopt, "single", "none"},
        {"single-threaded", COINIT_APARTMENTTHREADED, "single", "single"},
        {"multi-threaded", COINIT_MULTITHREADED, "multi", "multi"},
    };
    for (const auto& c : cases) {
        std::string inside;
        std::string after;
        onNewThread([&] {
            const bool had = c.before && SUCCEEDED(CoInitializeEx(nullptr, *c.before));
            {
                const ComApartment apartment;
                inside = apartmentNow();
            }
            after = apartmentNow();
            if (had) {
                CoUninitialize();
            }
        });
        EXPECT_EQ(inside, c.inside) << c.name;
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// What the shell saw when it was called: the apartment and the target.
std::string seenApartment;
std::wstring seenTarget;
INT_PTR shellAnswer = 0;

HINSTANCE WINAPI watchingShell(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    seenApartment = apartmentNow();
    seenTarget = std::wstring(verb) + L" " + file;
    return reinterpret_cast<HINSTANCE>(shellAnswer);
}

TEST(OpenWithShell, ATelLinkIsOpenedInsideAnApartmentFromAThreadWithoutOne) {
    const struct {
        INT_PTR answer;
        bool opened;
        DWORD error;  // the system error whose text the failure carries
    } cases[] = {
        {42, true, 0},
        // No program for tel: links (Phone Link missing): the shell's own code, not error 31.
        {SE_ERR_NOASSOC, false, ERROR_NO_ASSOCIATION},
        {SE_ERR_DDEBUSY, false, ERROR_DDE_FAIL},
        {ERROR_FILE_NOT_FOUND, false, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        shellAnswer = c.answer;
        seenApartment.clear();
        std::string before;
        std::string after;
        std::expected<void, Error> opened;
        onNewThread([&] {
            before = apartmentNow();
            opened = openWithShell("tel:0312345678", &watchingShell);
            after = apartmentNow();
        });
        EXPECT_EQ(before, "none");
        EXPECT_EQ(seenApartment, "single") << "the shell was called without COM";
        EXPECT_EQ(seenTarget, L"open tel:0312345678");
        EXPECT_EQ(after, "none") << "the thread's apartment was not given back";
        EXPECT_EQ(opened.has_value(), c.opened) << c.answer;
        if (!c.opened) {
            EXPECT_EQ(opened.error().message, systemErrorText(c.error));
        }
    }
}

}  // namespace
}  // namespace quorvane::win
