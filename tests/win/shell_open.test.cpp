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

// What the shell saw when it was called, and what it answers.
struct ShellCall {
    std::string apartment;
    std::wstring verbAndTarget;
    ULONG mask = 0;
};
ShellCall seen;
struct ShellAnswer {
    BOOL result;
    DWORD lastError;
    INT_PTR instance;  // the old-style code the shell leaves in hInstApp
};
ShellAnswer shellAnswer{};

BOOL WINAPI watchingShell(SHELLEXECUTEINFOW* info) {
    seen.apartment = apartmentNow();
    seen.verbAndTarget = std::wstring(info->lpVerb) + L" " + info->lpFile;
    seen.mask = info->fMask;
    info->hInstApp = reinterpret_cast<HINSTANCE>(shellAnswer.instance);
    SetLastError(shellAnswer.lastError);
    return shellAnswer.result;
}

TEST(OpenWithShell, ATelLinkIsOpenedWithoutTheShellsOwnBoxesInsideAnApartment) {
    const struct {
        const char* name;
        ShellAnswer answer;
        bool opened;
        DWORD error;  // the system error whose text the failure carries
    } cases[] = {
        {"opened", {TRUE, 0, 42}, true, 0},
        {"no program for tel: links",
         {FALSE, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
         false,
         ERROR_NO_ASSOCIATION},
        {"missing file", {FALSE, ERROR_FILE_NOT_FOUND, SE_ERR_FNF}, false, ERROR_FILE_NOT_FOUND},
        // Only the old-style code: read as a system code, 31 would name an unrelated failure.
        {"old-style code only", {FALSE, 0, SE_ERR_NOASSOC}, false, ERROR_NO_ASSOCIATION},
        {"DDE busy, old-style code only", {FALSE, 0, SE_ERR_DDEBUSY}, false, ERROR_DDE_FAIL},
    };
    for (const auto& c : cases) {
        shellAnswer = c.answer;
        seen = ShellCall{};
        std::string before;
        std::string after;
        std::expected<void, Error> opened;
        onNewThread([&] {
            before = apartmentNow();
            opened = openWithShell("tel:0312345678", &watchingShell);
            after = apartmentNow();
        });
        EXPECT_EQ(before, "none") << c.name;
        EXPECT_EQ(seen.apartment, "single") << c.name << ": the shell was called without COM";
        EXPECT_EQ(seen.verbAndTarget, L"open tel:0312345678") << c.name;
        EXPECT_EQ(seen.mask, ULONG{SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC}) << c.name;
        EXPECT_EQ(after, "none") << c.name << ": the thread's apartment was not given back";
        ASSERT_EQ(opened.has_value(), c.opened) << c.name;
        if (!c.opened) {
            EXPECT_EQ(opened.error().message, systemErrorText(c.error)) << c.name;
        }
    }
}

// The real shell with a scheme nothing handles: an error comes back instead of a box asking which
// program to use, which would hold the calling thread until someone answered it.
TEST(OpenWithShell, ALinkNothingHandlesFailsInsteadOfAsking) {
    std::expected<void, Error> opened;
    onNewThread([&] { opened = openWithShell("quorvane-no-handler:0312345678"); });
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().message.empty());
}

}  // namespace
}  // namespace quorvane::win
