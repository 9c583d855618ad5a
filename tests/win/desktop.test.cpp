// The Windows desktop against real windows that the test creates, under Wine with a virtual X
// display. The window tests of this file take a named mutex so that parallel test processes do
// not steal each other's focus or cover each other's windows; every window is topmost and each
// test waits for the system by pumping messages up to a generous deadline, never by fixed sleeps.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/letter_case.hpp"
#include "platform/synthetic_input.hpp"
#include "platform/window_lookup.hpp"
#include "win/system_function.hpp"
#include "win/wide_text.hpp"
#include "win/windows_desktop.hpp"

namespace quorvane::win {
namespace {

using namespace std::chrono_literals;

// The cast goes through std::uintptr_t because a pointer cannot be converted to an integral handle
// type by static_cast alone.
WindowHandle handleOf(HWND h) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(h));
}

// Runs the window messages of this thread until `done` holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s) {
    // Messages are drained before `done` is asked, and the deadline is looked at only after that,
    // so the condition is tested at least once however short the deadline is. A false result means
    // that time ran out.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        MSG msg;
        // The null window filter takes messages for every window of this thread, child controls
        // included. Without this loop the test windows would neither paint nor record posted
        // input, since they belong to the testing thread.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(10);
    }
}

// The condition never holds, so this keeps handling messages for the whole duration; the false
// result is expected and dropped.
void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

// What a test window received, and the colour it paints itself with.
struct Recorder {
    COLORREF colour = RGB(255, 255, 255);
    std::vector<std::string> mouse;  // "down 70,50", "up 70,50"
    std::vector<std::string> keys;   // "down 11", "up 41"
};

// Two upper-case digits for a virtual key code: VK_CONTROL (0x11) becomes "11" and the A key
// (0x41) becomes "41".
std::string hexKey(WPARAM vk) {
    char buffer[8];
    wsprintfA(buffer, "%02X", static_cast<unsigned>(vk));
    return buffer;
}

// Messages sent during CreateWindowExW find no recorder yet, because TestWindow stores the pointer
// only afterwards; they get default handling alone. Recorded mouse and key messages also go on to
// DefWindowProcW, so recording does not change how the window behaves.
LRESULT CALLBACK recordingProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (recorder != nullptr) {
        // The low and high words are signed client coordinates, so a position left of or above the
        // client area stays negative. A click at x 70, y 50 arrives as 0x00320046 and gives
        // "70,50". For messages other than the mouse ones the text is simply not used.
        const std::string at = std::to_string(static_cast<short>(LOWORD(l))) + "," +
                               std::to_string(static_cast<short>(HIWORD(l)));
        switch (message) {
            case WM_LBUTTONDOWN:
                recorder->mouse.push_back("down " + at);
                break;
            case WM_LBUTTONUP:
                recorder->mouse.push_back("up " + at);
                break;
            case WM_KEYDOWN:
            // The SYS variants arrive instead of the plain ones while Alt is held, and are
            // recorded in the same form.
            case WM_SYSKEYDOWN:
                recorder->keys.push_back("down " + hexKey(w));
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                recorder->keys.push_back("up " + hexKey(w));
                break;
            // The window class has no background brush, so this is where the colour gets onto the
            // screen. WPARAM carries the device context, and returning 1 tells the system that the
            // background is done.
            case WM_ERASEBKGND: {
                // Both functions are looked up at run time on the first erase and kept for later
                // ones.
                static const auto createBrush =
                    systemFunction<decltype(&::CreateSolidBrush)>(L"gdi32.dll", "CreateSolidBrush");
                static const auto deleteObject =
                    systemFunction<decltype(&::DeleteObject)>(L"gdi32.dll", "DeleteObject");
                RECT client;
                GetClientRect(h, &client);
                HBRUSH brush = createBrush(recorder->colour);
                FillRect(reinterpret_cast<HDC>(w), &client, brush);
                deleteObject(brush);
                return 1;
            }
            default:
                break;
        }
    }
    return DefWindowProcW(h, message, w, l);
}

const wchar_t* windowClass() {
    // The static initialiser registers the class once per process, at the first window;
    // registering the same name again would fail. The returned name is a string literal and stays
    // valid.
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"QuorvaneDesktopTest";
        RegisterClassW(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

// DestroyWindow works only on the thread that created the window, so a UniqueWindow has to be
// released on that thread.
struct WindowDestroyer {
    void operator()(HWND h) const { DestroyWindow(h); }
};
using UniqueWindow = std::unique_ptr<HWND__, WindowDestroyer>;

// A borderless topmost window whose client area is exactly the given rectangle.
struct TestWindow {
    // The recorder lives on the heap because the window keeps its raw address. It is declared
    // before the window so that it is destroyed after it: DestroyWindow still sends messages
    // through recordingProc.
    std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>();
    UniqueWindow window;

    TestWindow(const std::string& title, int x, int y, int w, int h, bool visible = true) {
        // WS_POPUP without border styles leaves no frame, so window and client rectangles
        // coincide. The tests rely on this when they add client offsets to x and y to get screen
        // positions.
        window.reset(CreateWindowExW(WS_EX_TOPMOST, windowClass(), toWide(title).c_str(),
                                     WS_POPUP | (visible ? WS_VISIBLE : 0), x, y, w, h, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr));
        if (window) {
            SetWindowLongPtrW(window.get(), GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(recorder.get()));
        }
    }
    HWND get() const { return window.get(); }
    WindowHandle handle() const { return handleOf(window.get()); }
};

// Destroying the parent also destroys this child, so the result should be declared after its
// TestWindow and thereby be released first.
UniqueWindow editIn(HWND parent, int x, int y, int w, int h) {
    return UniqueWindow(CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, x,
                                        y, w, h, parent, nullptr, GetModuleHandleW(nullptr),
                                        nullptr));
}

// Reads at most 255 characters; longer text would be cut.
std::string editText(HWND edit) {
    wchar_t buffer[256] = {};
    GetWindowTextW(edit, buffer, 256);
    return fromWide(buffer);
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
// path.
std::string ownExecutableName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring_view view(path);
    return fromWide(view.substr(view.find_last_of(L"\\/") + 1));
}

// Makes the window the foreground window with the keyboard focus on `focus`.
bool takeFocus(HWND top, HWND focus) {
    // SetFocus reaches only windows of the calling thread's message queue. The foreground change
    // may take effect later, hence the wait for both conditions together.
    SetForegroundWindow(top);
    SetFocus(focus);
    return pumpUntil([&] { return GetForegroundWindow() == top && GetFocus() == focus; });
}

class WindowsDesktopTest : public ::testing::Test {
  protected:
    WindowsDesktop desktop;
};

TEST_F(WindowsDesktopTest, ListsVisibleTitledWindowsWithProcessAndArea) {
    TestWindow shown("スマートフォン連携 テスト", 40, 40, 240, 160);
    TestWindow hidden("隠れたウィンドウ", 40, 220, 240, 160, false);
    TestWindow untitled("", 300, 40, 240, 160);
    ASSERT_TRUE(shown.get() && hidden.get() && untitled.get());

    std::vector<winInfo> windows;
    // Looks into the latest snapshot in `windows`, which it captures by reference, and does not
    // query the desktop again.
    const auto listed = [&](WindowHandle h) {
        return std::ranges::find(windows, h, &winInfo::H) != windows.end();
    };
    // The snapshot that finally contains the shown window is also the one checked for the hidden
    // and untitled windows, so their absence is not just a sign of listing too early.
    ASSERT_TRUE(pumpUntil([&] {
        windows = desktop.listWindows();
        return listed(shown.handle());
    }));
    const winInfo& info = *std::ranges::find(windows, shown.handle(), &winInfo::H);
    EXPECT_EQ(info.Title, "スマートフォン連携 テスト");
    EXPECT_TRUE(equalsIgnoringCase(info.Process, ownExecutableName()))
        << info.Process << " vs " << ownExecutableName();
    EXPECT_EQ(info.Area, 240 * 160);
    EXPECT_FALSE(listed(hidden.handle()));
    EXPECT_FALSE(listed(untitled.handle()));
    for (const winInfo& w : windows) {
        EXPECT_FALSE(w.Title.empty());
    }
    EXPECT_EQ(desktop.windowText(untitled.handle()), "");
    EXPECT_EQ(desktop.windowText(hidden.handle()), "隠れたウィンドウ");
}

// The areas are 10800, 60000 and 6000 pixels. The first search gives a title text that no window
// here has, so the process name and the size have to decide.
TEST_F(WindowsDesktopTest, FindWindowPrefersTheLargerWindowOfTheProcess) {
    TestWindow small("小さい窓", 40, 40, 120, 90);
    TestWindow large("大きい窓", 200, 40, 300, 200);
    TestWindow smaller("もっと小さい窓", 520, 40, 100, 60);
    const std::string process = lowerCase(ownExecutableName());
    WindowHandle found = noWindow;
    EXPECT_TRUE(pumpUntil([&] {
        found = findWindow(desktop, process, "無関係", "");
        return found == large.handle();
    })) << "found "
        << static_cast<std::uintptr_t>(found);
    // "もっと小さい窓" contains this text as well, yet the window with exactly this title is expected.
    EXPECT_EQ(findWindow(desktop, process, "", "小さい窓"), small.handle());
    EXPECT_EQ(findWindow(desktop, "", "もっと小さい", ""), smaller.handle());
}

TEST_F(WindowsDesktopTest, RootWindowAtFindsTheTopLevelWindowUnderAChild) {
    TestWindow top("親ウィンドウ", 100, 300, 300, 200);
    const UniqueWindow edit = editIn(top.get(), 10, 10, 200, 30);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(edit.get()) != 0; }));
    WindowHandle found = noWindow;
    EXPECT_TRUE(pumpUntil([&] {
        // The edit control covers screen x 110 to 309 and y 310 to 339, so (120, 320) lies on the
        // child, while (350, 450) below lies on the bare parent.
        found = desktop.rootWindowAt(100 + 20, 300 + 20);  // on the edit control
        return found == top.handle();
    })) << "found "
        << static_cast<std::uintptr_t>(found);
    EXPECT_EQ(desktop.rootWindowAt(100 + 250, 300 + 150), top.handle());
}

TEST_F(WindowsDesktopTest, FocusWindowRestoresAMinimisedWindowAndBringsItForward) {
    TestWindow other("前の窓", 40, 40, 200, 100);
    TestWindow target("対象の窓", 300, 40, 200, 100);
    // Another window takes the foreground first, so the target can only get there through
    // focusWindow.
    ASSERT_TRUE(takeFocus(other.get(), other.get()));
    ShowWindow(target.get(), SW_MINIMIZE);
    ASSERT_TRUE(pumpUntil([&] { return IsIconic(target.get()) != 0; }));

    focusWindow(desktop, target.handle());
    EXPECT_TRUE(pumpUntil([&] {
        return !IsIconic(target.get()) && GetForegroundWindow() == target.get();
    })) << "iconic "
        << IsIconic(target.get()) << ", foreground is target "
        << (GetForegroundWindow() == target.get());
}

TEST_F(WindowsDesktopTest, ClickLandsAtTheClientPositionAndTheCursorGoesBack) {
    TestWindow window("クリック", 150, 120, 320, 240);
    ASSERT_TRUE(pumpUntil([&] { return desktop.rootWindowAt(160, 130) == window.handle(); }));
    const auto target = desktop.clientToScreen(window.handle(), {70, 50});
    ASSERT_TRUE(target.has_value());
    // The client origin is the window position: 150 + 70 = 220 and 120 + 50 = 170.
    EXPECT_EQ(*target, (point{220, 170}));
    EXPECT_EQ(desktop.screenToClient(window.handle(), *target), (point{70, 50}));

    // The cursor is parked outside the window, so a return to this place differs from staying at
    // the click.
    SetCursorPos(600, 600);
    ASSERT_TRUE(pumpUntil([&] { return desktop.cursorPos() == point{600, 600}; }));
    clickAt(desktop, target->X, target->Y, true);
    // Checked without pumping: the cursor must already be back when clickAt returns.
    EXPECT_EQ(desktop.cursorPos(), (point{600, 600}));
    EXPECT_TRUE(pumpUntil([&] { return window.recorder->mouse.size() >= 2; }));
    EXPECT_EQ(window.recorder->mouse, (std::vector<std::string>{"down 70,50", "up 70,50"}));

    window.recorder->mouse.clear();
    // With false the cursor stays where it clicked, at 220 + 10 and 170 + 5.
    clickAt(desktop, target->X + 10, target->Y + 5, false);
    EXPECT_EQ(desktop.cursorPos(), (point{230, 175}));
    EXPECT_TRUE(pumpUntil([&] { return window.recorder->mouse.size() >= 2; }));
    EXPECT_EQ(window.recorder->mouse, (std::vector<std::string>{"down 80,55", "up 80,55"}));
}

TEST_F(WindowsDesktopTest, TypedTextReachesTheFocusedEditControl) {
    TestWindow window("入力", 100, 100, 320, 80);
    const UniqueWindow edit = editIn(window.get(), 10, 10, 300, 30);
    ASSERT_TRUE(edit);
    // Synthetic keys go to whatever has the focus, so typing before this holds would miss the edit
    // control.
    ASSERT_TRUE(takeFocus(window.get(), edit.get()));

    typeText(desktop, "0901234");
    EXPECT_TRUE(pumpUntil([&] { return editText(edit.get()) == "0901234"; }))
        << editText(edit.get());

    // Characters that need Shift, or have no key at all, arrive as themselves.
    SetWindowTextW(edit.get(), L"");
    typeText(desktop, "+81#ア");
    EXPECT_TRUE(pumpUntil([&] { return editText(edit.get()) == "+81#ア"; }))
        << editText(edit.get());
}

TEST_F(WindowsDesktopTest, KeyCombinationArrivesAsOneOrderedSequence) {
    TestWindow window("キー", 100, 100, 200, 100);
    ASSERT_TRUE(takeFocus(window.get(), window.get()));

    ASSERT_TRUE(pressCombo(desktop, "Ctrl+A"));
    EXPECT_TRUE(pumpUntil([&] { return window.recorder->keys.size() >= 4; }));
    pumpFor(200ms);  // anything further would show up here
    // Ctrl goes down first and comes up last, enclosing the A key.
    EXPECT_EQ(window.recorder->keys,
              (std::vector<std::string>{"down 11", "down 41", "up 41", "up 11"}));
}

TEST_F(WindowsDesktopTest, PixelAtReadsAPaintedColour) {
    TestWindow window("色", 400, 400, 120, 120);
    window.recorder->colour = RGB(0x12, 0x9A, 0xC7);
    // The window may already have been erased in white; TRUE requests a new erase, which picks up
    // the changed colour.
    InvalidateRect(window.get(), nullptr, TRUE);
    Color seen = colorInvalid;
    EXPECT_TRUE(pumpUntil([&] {
        seen = desktop.pixelAt(460, 460);
        // A COLORREF holds blue in the high byte and red in the low one, so RGB(0x12, 0x9A, 0xC7)
        // reads as 0x00C79A12.
        return seen == 0x00C79A12;
    })) << std::hex
        << seen;
}

TEST(WindowsDesktop, ShellOpenOfAMissingFileGivesTheSystemsMessage) {
    WindowsDesktop desktop;
    const auto opened = desktop.shellOpen("C:\\quorvane-missing-folder\\missing-file.txt");
    ASSERT_FALSE(opened.has_value());
    const std::string message = opened.error().message;
    // Folder and file are both missing, so either system error is acceptable.
    EXPECT_TRUE(message == systemErrorText(ERROR_FILE_NOT_FOUND) ||
                message == systemErrorText(ERROR_PATH_NOT_FOUND))
        << message;
    EXPECT_EQ(message.find("システム エラー"), std::string::npos) << message;
}

TEST_F(WindowsDesktopTest, MessageBoxShowsTitleAndTextUntilClosed) {
    std::string seenText;
    bool closed = false;
    // The message box blocks the calling thread until it is closed, so a second thread plays the
    // user: it polls for the dialog, reads its text and presses OK.
    std::jthread user([&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            HWND box = FindWindowW(L"#32770", L"クオルヴェイン テスト");
            if (box != nullptr) {
                wchar_t text[256] = {};
                // The text is fetched from another thread, which works because the box runs its
                // own message loop meanwhile.
                GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's message
                seenText = fromWide(text);
                closed = PostMessageW(box, WM_COMMAND, IDOK, 0) != 0;
                return;
            }
            Sleep(20);
        }
    });
    desktop.messageBox("クオルヴェイン テスト", "起動できませんでした。", messageBoxError);
    // Joining comes before the checks because the thread writes `closed` after posting the
    // command, when the box may already be gone; it also makes the unlocked reads of both
    // variables sound.
    user.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(seenText, "起動できませんでした。");
}

}  // namespace
}  // namespace quorvane::win
