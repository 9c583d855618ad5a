// Only its failure paths run on the build machine (no WebView2 runtime there). What it decides is
// done by parts tested on their own: the frame window's messages (HostWindow), the navigation
// check and link filter, the call ids per load, the retry and process-failure rules and the shell
// call. The calls into the runtime are verified only by compiling against our declarations in
// webview2_abi.hpp.

#include "win/webview2_window.hpp"

#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/page_load_ids.hpp"
#include "platform/page_navigation.hpp"
#include "win/com_object.hpp"
#include "win/host_window.hpp"
#include "win/page_calls.hpp"
#include "win/shell_open.hpp"
#include "win/system_error.hpp"
#include "win/webview2_abi.hpp"
#include "win/webview2_recovery.hpp"
#include "win/webview2_runtime.hpp"
#include "win/wide_text.hpp"

namespace quorvane::win {
namespace {

using namespace webview2;
using namespace std::chrono_literals;

using EnvironmentDone = Callback<EnvironmentCompletedHandler, IID_EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>;
using ControllerDone = Callback<ControllerCompletedHandler, IID_ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>;
using MessageReceived = Callback<WebMessageReceivedEventHandler, IID_WebMessageReceivedEventHandler,
                                 ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    Callback<NavigationStartingEventHandler, IID_NavigationStartingEventHandler, ICoreWebView2*,
             ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    Callback<NewWindowRequestedEventHandler, IID_NewWindowRequestedEventHandler, ICoreWebView2*,
             ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Callback<ProcessFailedEventHandler, IID_ProcessFailedEventHandler,
                               ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptDone =
    Callback<ExecuteScriptCompletedHandler, IID_ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using AddScriptDone =
    Callback<AddScriptCompletedHandler, IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;

// The runtime starts its browser processes before it answers; a first start on a slow machine
// takes seconds, never this long.
constexpr auto kCreationLimit = 60s;
constexpr auto kScriptLimit = 10s;
constexpr auto kBeforeRetry = 200ms;

// The page's own background (its --bg), shown by the window and the browser before the page has
// painted, so that opening and resizing show no white.
constexpr BYTE kPageRed = 0xF4;
constexpr BYTE kPageGreen = 0xF5;
constexpr BYTE kPageBlue = 0xF7;

// The code with the system's own sentence for it, which tells the user (and a bug report) more
// than the code alone: a folder without access, a policy, a runtime being updated.
Error creationError(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    const std::string reason = systemError(static_cast<std::uint32_t>(hr)).message;
    const bool known = !reason.starts_with("エラー コード ");
    return Error{std::string("画面部品（WebView2）を作成できませんでした（エラー ") + code +
                 (known ? "：" + reason : std::string()) + "）。"};
}

struct CoTaskText {
    LPWSTR text = nullptr;
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text); }

    [[nodiscard]] std::string utf8() const { return text != nullptr ? fromWide(text) : ""; }
};

// The user closed the window while the runtime was still answering.
constexpr HRESULT kWindowClosed = static_cast<HRESULT>(0x800704C7);  // ERROR_CANCELLED

// The runtime's answer to one asynchronous creation. Shared with the handler, so that a runtime
// answering after we gave up finds it still there.
template <typename T>
struct Pending {
    bool done = false;
    HRESULT result = E_FAIL;
    ComRef<T> object;
};

// Waits, handling the window's messages, for the runtime's answer; its result.
template <typename T>
HRESULT awaitAnswer(HostWindow& host, const std::shared_ptr<Pending<T>>& pending) {
    if (!host.pumpUntil([&] { return pending->done; }, kCreationLimit)) {
        return host.closed() ? kWindowClosed : E_ABORT;
    }
    if (SUCCEEDED(pending->result) && !pending->object) {
        return E_POINTER;
    }
    return pending->result;
}

// Starts one of the runtime's creations with a completion handler `Done`, waits for its answer
// and hands over what it made.
template <typename Done, typename T, typename Start>
HRESULT awaitCreation(HostWindow& host, Start start, ComRef<T>& made) {
    auto pending = std::make_shared<Pending<T>>();
    auto handler = Done::make([pending](HRESULT code, T* object) {
        pending->done = true;
        pending->result = code;
        pending->object = ComRef<T>::share(object);
        return S_OK;
    });
    if (const HRESULT hr = start(handler.get()); FAILED(hr)) {
        return hr;
    }
    const HRESULT answered = awaitAnswer(host, pending);
    if (SUCCEEDED(answered)) {
        made = std::move(pending->object);
    }
    return answered;
}

HRESULT createEnvironment(HostWindow& host, CreateEnvironmentInternal entry,
                          const std::wstring& dataFolder,
                          ComRef<ICoreWebView2Environment>& environment) {
    return awaitCreation<EnvironmentDone>(
        host,
        [&](EnvironmentCompletedHandler* handler) {
            return entry(TRUE, runtimeInstalled, dataFolder.empty() ? nullptr : dataFolder.c_str(),
                         nullptr, handler);
        },
        environment);
}

HRESULT createController(HostWindow& host, ICoreWebView2Environment& environment,
                         ComRef<ICoreWebView2Controller>& controller) {
    return awaitCreation<ControllerDone>(
        host,
        [&](ControllerCompletedHandler* handler) {
            return environment.CreateCoreWebView2Controller(host.handle(), handler);
        },
        controller);
}

// The later controller interface `T` when the runtime has it.
template <typename T>
ComRef<T> controllerAs(ICoreWebView2Controller* controller, const GUID& iid) {
    ComRef<T> later;
    if (FAILED(controller->QueryInterface(iid, reinterpret_cast<void**>(later.put())))) {
        later.reset();
    }
    return later;
}

class WebView2Window final : public WebHost {
  public:
    using Log = std::function<void(const std::string&)>;

    WebView2Window(std::unique_ptr<HostWindow> window, Log log, CreateEnvironmentInternal entry,
                   std::wstring dataFolder)
        : window_(std::move(window)),
          log_(std::move(log)),
          entry_(entry),
          dataFolder_(std::move(dataFolder)) {}

    ~WebView2Window() override {
        if (window_ &&
            GetWindowThreadProcessId(window_->handle(), nullptr) == GetCurrentThreadId()) {
            destroy();
        }
    }

    [[nodiscard]] std::expected<void, Error> attach(ComRef<ICoreWebView2Controller> controller) {
        controller_ = std::move(controller);
        HRESULT hr = controller_->get_CoreWebView2(webView_.put());
        if (FAILED(hr) || !webView_) {
            return std::unexpected(creationError(hr));
        }
        ComRef<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webView_->get_Settings(settings.put())) && settings) {
            settings->put_AreDevToolsEnabled(FALSE);
            settings->put_AreDefaultContextMenusEnabled(FALSE);
        }
        scriptDone_ = ScriptDone::make([](HRESULT, LPCWSTR) { return S_OK; });
        if (auto handled = addHandlers(); !handled) {
            return handled;
        }
        // A file dropped on the page would otherwise be opened in its place (the navigation
        // check refuses that too, on runtimes without this switch).
        if (auto dropping = controllerAs<ICoreWebView2Controller4>(controller_.get(),
                                                                   IID_ICoreWebView2Controller4)) {
            dropping->put_AllowExternalDrop(FALSE);
        }
        if (auto coloured = controllerAs<ICoreWebView2Controller2>(controller_.get(),
                                                                   IID_ICoreWebView2Controller2)) {
            coloured->put_DefaultBackgroundColor(Color{255, kPageRed, kPageGreen, kPageBlue});
        }

        window_->onResize = [this](RECT client) {
            if (controller_) {
                controller_->put_Bounds(client);
            }
        };
        window_->onVisibility = [this](bool visible) {
            if (controller_) {
                controller_->put_IsVisible(visible ? TRUE : FALSE);
            }
        };
        // Drop-down lists and other pop-ups of the page open where the window is now.
        window_->onMoved = [this] {
            if (controller_) {
                controller_->NotifyParentWindowPositionChanged();
            }
        };
        RECT client{};
        GetClientRect(window_->handle(), &client);
        controller_->put_Bounds(client);
        controller_->put_IsVisible(IsIconic(window_->handle()) ? FALSE : TRUE);
        // The window was activated before the control existed, so its focus is on the bare
        // window; this moves it into the page now and after every later activation.
        window_->setFocusContent([this] {
            if (controller_) {
                controller_->MoveFocus(moveFocusProgrammatic);
            }
        });
        return {};
    }

    [[nodiscard]] HWND handle() const { return window_ ? window_->handle() : nullptr; }

    void bind(const std::string& name, PageFunction function) override {
        calls_.bind(name, std::move(function));
    }

    void setHtml(std::string html) override {
        html_ = std::move(html);
        loadPage();
    }

    void queueScript(std::string script) override {
        dispatch([this, script = std::move(script)] { execute(script); });
    }

    void dispatch(std::function<void()> work) override { window_->dispatch(std::move(work)); }

    void setMinSize(WindowSize size) override { window_->setMinSize(size); }

    void run() override { window_->run(); }

    void close() override { window_->close(); }

    void destroy() override {
        if (!window_) {
            return;
        }
        detach();
        window_->destroy();
        // After the window: a call waiting for the window thread (the save dialog) is let go
        // once the window has dropped its work.
        server_.stop();
    }

  private:
    // Lets go of the control and everything tied to it; the window stays.
    void detach() {
        window_->onResize = nullptr;
        window_->onVisibility = nullptr;
        window_->onMoved = nullptr;
        window_->setFocusContent(nullptr);
        if (webView_) {
            webView_->remove_WebMessageReceived(messageToken_);
            webView_->remove_NavigationStarting(navigationToken_);
            webView_->remove_NewWindowRequested(newWindowToken_);
            webView_->remove_ProcessFailed(processFailedToken_);
        }
        // Close releases the runtime's references to our handlers, which refer to this object.
        if (controller_) {
            controller_->Close();
        }
        webView_.reset();
        controller_.reset();
        messages_.reset();
        navigations_.reset();
        newWindows_.reset();
        processFailures_.reset();
        scriptDone_.reset();
        bridgeId_.clear();
    }

    // The browser process is gone and the control with it: a new environment and control on the
    // same window, and the page loaded again, which the program's pushes then fill in.
    void rebuild() {
        detach();
        ComRef<ICoreWebView2Environment> environment;
        ComRef<ICoreWebView2Controller> controller;
        const auto rebuilt = rebuildBrowser(BrowserRebuildSteps{
            .createEnvironment =
                [&] { return createEnvironment(*window_, entry_, dataFolder_, environment); },
            .createController =
                [&] {
                    const HRESULT hr = createController(*window_, *environment.get(), controller);
                    if (FAILED(hr)) {
                        return hr;
                    }
                    if (auto attached = attach(std::move(controller)); !attached) {
                        detach();
                        return E_FAIL;
                    }
                    return S_OK;
                },
            .pause = [&] { (void)window_->pumpUntil([] { return false; }, kBeforeRetry); },
            .loadPage = [&] { loadPage(); },
        });
        if (!rebuilt && rebuilt.error() != kWindowClosed && log_) {
            log_(creationError(rebuilt.error()).message + "クオルヴェインを起動し直してください");
        }
    }

    [[nodiscard]] std::expected<void, Error> addHandlers() {
        messages_ = MessageReceived::make(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                received(args);
                return S_OK;
            });
        navigations_ = NavigationStarting::make(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                navigationStarting(args);
                return S_OK;
            });
        newWindows_ = NewWindowRequested::make(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                newWindowRequested(args);
                return S_OK;
            });
        processFailures_ =
            ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                processFailed(args);
                return S_OK;
            });
        for (const HRESULT hr :
             {webView_->add_WebMessageReceived(messages_.get(), &messageToken_),
              webView_->add_NavigationStarting(navigations_.get(), &navigationToken_),
              webView_->add_NewWindowRequested(newWindows_.get(), &newWindowToken_),
              webView_->add_ProcessFailed(processFailures_.get(), &processFailedToken_)}) {
            if (FAILED(hr)) {
                return std::unexpected(creationError(hr));
            }
        }
        return {};
    }

    // Loads the page with a bridge of its own: its calls are numbered apart from every earlier
    // load's, and the navigation check lets this one load through.
    void loadPage() {
        if (!webView_) {
            return;
        }
        const std::uint64_t idBase = loadIds_.beginLoad();
        if (!bridgeId_.empty()) {
            webView_->RemoveScriptToExecuteOnDocumentCreated(bridgeId_.c_str());
            bridgeId_.clear();
        }
        // The bridge must be in place before the page's own script runs, so the page is loaded
        // only once the runtime has taken the script.
        struct Added {
            bool done = false;
            std::wstring id;
        };
        auto added = std::make_shared<Added>();
        auto addDone = AddScriptDone::make([added](HRESULT hr, LPCWSTR id) {
            added->done = true;
            if (SUCCEEDED(hr) && id != nullptr) {
                added->id = id;
            }
            return S_OK;
        });
        const std::wstring bridge = toWide(webMessageBridge(calls_.names(), idBase));
        if (SUCCEEDED(
                webView_->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), addDone.get()))) {
            (void)window_->pumpUntil([added] { return added->done; }, kScriptLimit);
            bridgeId_ = added->id;
        }
        ownPage_.expect();
        if (FAILED(webView_->NavigateToString(toWide(html_).c_str()))) {
            ownPage_.withdraw();
        }
    }

    void execute(const std::string& script) {
        if (webView_) {
            webView_->ExecuteScript(toWide(script).c_str(), scriptDone_.get());
        }
    }

    // A call from the page. It runs on the calls' own worker: never inside the browser's
    // callback, where a long wait or a nested message loop is not allowed, nor on the window
    // thread, which must keep answering while a call waits for the helper.
    void received(ICoreWebView2WebMessageReceivedEventArgs* args) {
        CoTaskText text;
        if (args == nullptr || FAILED(args->TryGetWebMessageAsString(&text.text)) ||
            text.text == nullptr) {
            return;
        }
        auto call = pageCallOf(reinterpret_cast<const char16_t*>(text.text));
        if (!call) {
            return;
        }
        failures_.pageAnswered();
        server_.receive(std::move(*call));
    }

    // A call's settle script, from the worker: it goes only to the load that asked (the
    // function runs even when the page was loaded again meanwhile, as the user did press the
    // button).
    void answer(std::uint64_t id, std::string settle) {
        dispatch([this, id, settle = std::move(settle)] {
            if (loadIds_.isCurrent(id)) {
                execute(settle);
            }
        });
    }

    void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
        CoTaskText uri;
        if (args == nullptr) {
            return;
        }
        if (FAILED(args->get_Uri(&uri.text)) || !ownPage_.allow(uri.utf8())) {
            args->put_Cancel(TRUE);
        }
    }

    // Links that ask for a new window open in the user's own browser, when they are web pages;
    // nothing ever opens inside the program.
    void newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (args == nullptr) {
            return;
        }
        args->put_Handled(TRUE);
        CoTaskText uri;
        if (FAILED(args->get_Uri(&uri.text)) || !isExternalWebLink(uri.utf8())) {
            return;
        }
        // The shell may pump messages, which the browser's callbacks must not do.
        dispatch([log = log_, link = uri.utf8()] {
            if (auto opened = openWithShell(link); !opened && log) {
                log("リンクを開けませんでした: " + opened.error().message);
            }
        });
    }

    void processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
        ProcessFailedKind kind = unknownProcessExited;
        if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
            return;
        }
        const ProcessFailureResponse response = failures_.failed(kind);
        if (log_) {
            log_(response.logLine);
        }
        // From the queue: the browser's callback must not wait or pump messages.
        if (response.newBrowser) {
            dispatch([this] { rebuild(); });
        } else if (response.reloadPage) {
            dispatch([this] {
                failures_.pageAnswered();
                loadPage();
            });
        }
    }

    std::unique_ptr<HostWindow> window_;
    Log log_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webView_;
    ComRef<WebMessageReceivedEventHandler> messages_;
    ComRef<NavigationStartingEventHandler> navigations_;
    ComRef<NewWindowRequestedEventHandler> newWindows_;
    ComRef<ProcessFailedEventHandler> processFailures_;
    ComRef<ExecuteScriptCompletedHandler> scriptDone_;
    EventToken messageToken_{};
    EventToken navigationToken_{};
    EventToken newWindowToken_{};
    EventToken processFailedToken_{};
    PageCalls calls_;
    std::string html_;
    std::wstring bridgeId_;
    PageLoadIds loadIds_;
    OwnPageNavigations ownPage_;
    ProcessFailureWatch failures_;
    CreateEnvironmentInternal entry_;
    std::wstring dataFolder_;
    // Last, so that its worker ends before the calls and the window it uses.
    PageCallServer server_{
        calls_, [this](std::uint64_t id, std::string settle) { answer(id, std::move(settle)); }};
};

// The runtime's export, from the DLL of the installed runtime; the DLL stays loaded for the life
// of the process, as the browser objects it creates do.
std::expected<CreateEnvironmentInternal, Error> runtimeEntry() {
    const auto dll = findRuntimeDll(systemRuntimeRegistry, [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    });
    if (!dll) {
        return std::unexpected(Error{"Microsoft Edge WebView2 ランタイムが見つかりません。"});
    }
    HMODULE module = LoadLibraryExW(dll->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto entry = module == nullptr
                           ? nullptr
                           : reinterpret_cast<CreateEnvironmentInternal>(reinterpret_cast<void*>(
                                 GetProcAddress(module, kCreateEnvironmentExport)));
    if (entry == nullptr) {
        return std::unexpected(Error{"Microsoft Edge WebView2 ランタイムを読み込めませんでした。"});
    }
    return entry;
}

}  // namespace

std::expected<std::shared_ptr<WebHost>, Error> createWebView2Window(const WebHostOptions& options) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {  // RPC_E_CHANGED_MODE: this thread is already a multi-threaded apartment
        return std::unexpected(creationError(com));
    }
    const auto entry = runtimeEntry();
    if (!entry) {
        return std::unexpected(entry.error());
    }
    auto window = HostWindow::create(toWide(options.title), options.size,
                                     RGB(kPageRed, kPageGreen, kPageBlue));
    if (!window) {
        return std::unexpected(window.error());
    }
    HostWindow& host = **window;
    host.onEndingSession = options.endingSession;
    // The user closed the window while the runtime was still starting: the program ends as after
    // any close, without a word about the browser.
    const auto closedEarly = [] { return std::shared_ptr<WebHost>(); };

    // A relative folder (no LOCALAPPDATA) is taken against the working folder here rather than
    // left to the runtime's own reading.
    std::wstring dataFolder;
    if (!options.dataFolder.empty()) {
        std::error_code ignored;  // the runtime reports a folder it cannot use
        const auto folder = std::filesystem::absolute(toWide(options.dataFolder), ignored);
        std::filesystem::create_directories(folder, ignored);
        dataFolder = folder.wstring();
    }

    ComRef<ICoreWebView2Environment> environment;
    if (const HRESULT hr = createEnvironment(host, *entry, dataFolder, environment); FAILED(hr)) {
        if (hr == kWindowClosed) {
            return closedEarly();
        }
        return std::unexpected(creationError(hr));
    }

    ComRef<ICoreWebView2Controller> controller;
    for (int attempts = 1;; ++attempts) {
        const HRESULT hr = createController(host, *environment.get(), controller);
        if (SUCCEEDED(hr)) {
            break;
        }
        if (hr == kWindowClosed) {
            return closedEarly();
        }
        if (!retryControllerCreation(hr, attempts)) {
            return std::unexpected(creationError(hr));
        }
        (void)host.pumpUntil([] { return false; }, kBeforeRetry);
        if (host.closed()) {
            return closedEarly();
        }
    }

    auto webHost =
        std::make_shared<WebView2Window>(std::move(*window), options.log, *entry, dataFolder);
    if (auto attached = webHost->attach(std::move(controller)); !attached) {
        webHost->destroy();
        return std::unexpected(attached.error());
    }
    return webHost;
}

HWND webView2WindowHandle(WebHost& host) {
    auto* window = dynamic_cast<WebView2Window*>(&host);
    return window != nullptr ? window->handle() : nullptr;
}

}  // namespace quorvane::win
