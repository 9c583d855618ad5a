// Only its failure paths run on the build machine (no WebView2 runtime there); the calls into the
// runtime are verified by compiling against our declarations in webview2_abi.hpp.

#include "win/webview2_window.hpp"

#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "win/com_object.hpp"
#include "win/host_window.hpp"
#include "win/page_calls.hpp"
#include "win/webview2_abi.hpp"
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
using ScriptDone =
    Callback<ExecuteScriptCompletedHandler, IID_ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using AddScriptDone =
    Callback<AddScriptCompletedHandler, IID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;

// The runtime starts its browser processes before it answers; a first start on a slow machine
// takes seconds, never this long.
constexpr auto kCreationLimit = 60s;
constexpr auto kScriptLimit = 10s;

Error creationError(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return Error{std::string("画面部品（WebView2）を作成できませんでした（エラー ") + code +
                 "）。"};
}

struct CoTaskText {
    LPWSTR text = nullptr;
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text); }
};

class WebView2Window final : public WebHost {
  public:
    explicit WebView2Window(std::unique_ptr<HostWindow> window) : window_(std::move(window)) {}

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
        messages_ = MessageReceived::make(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                received(args);
                return S_OK;
            });
        hr = webView_->add_WebMessageReceived(messages_.get(), &messageToken_);
        if (FAILED(hr)) {
            return std::unexpected(creationError(hr));
        }
        window_->onResize = [this](RECT client) {
            if (controller_) {
                controller_->put_Bounds(client);
            }
        };
        window_->onActivate = [this] {
            if (controller_) {
                controller_->MoveFocus(moveFocusProgrammatic);
            }
        };
        RECT client{};
        GetClientRect(window_->handle(), &client);
        controller_->put_Bounds(client);
        controller_->put_IsVisible(TRUE);
        return {};
    }

    [[nodiscard]] HWND handle() const { return window_ ? window_->handle() : nullptr; }

    void bind(const std::string& name, PageFunction function) override {
        calls_.bind(name, std::move(function));
    }

    void setHtml(std::string html) override {
        if (!webView_) {
            return;
        }
        // The bridge must be in place before the page's own script runs, so the page is loaded
        // only once the runtime has taken the script.
        auto added = std::make_shared<bool>(false);
        auto addDone = AddScriptDone::make([added](HRESULT, LPCWSTR) {
            *added = true;
            return S_OK;
        });
        const std::wstring bridge = toWide(webMessageBridge(calls_.names()));
        if (SUCCEEDED(
                webView_->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), addDone.get()))) {
            (void)window_->pumpUntil([added] { return *added; }, kScriptLimit);
        }
        webView_->NavigateToString(toWide(html).c_str());
    }

    void queueScript(std::string script) override {
        dispatch([this, script = std::move(script)] {
            if (webView_) {
                webView_->ExecuteScript(toWide(script).c_str(), scriptDone_.get());
            }
        });
    }

    void dispatch(std::function<void()> work) override { window_->dispatch(std::move(work)); }

    void setMinSize(WindowSize size) override { window_->setMinSize(size); }

    void run() override { window_->run(); }

    void close() override { window_->close(); }

    void destroy() override {
        if (!window_) {
            return;
        }
        window_->onResize = nullptr;
        window_->onActivate = nullptr;
        if (webView_ && messages_) {
            webView_->remove_WebMessageReceived(messageToken_);
        }
        // Close releases the runtime's references to our handlers, which refer to this object.
        if (controller_) {
            controller_->Close();
        }
        webView_.reset();
        controller_.reset();
        messages_.reset();
        scriptDone_.reset();
        window_->destroy();
    }

  private:
    // A call from the page. It runs from the window's queue rather than inside the browser's
    // callback, where a long wait or a nested message loop is not allowed.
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
        dispatch([this, call = std::move(*call)] { queueScript(calls_.serve(call)); });
    }

    std::unique_ptr<HostWindow> window_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webView_;
    ComRef<WebMessageReceivedEventHandler> messages_;
    ComRef<ExecuteScriptCompletedHandler> scriptDone_;
    EventToken messageToken_{};
    PageCalls calls_;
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
    auto window = HostWindow::create(toWide(options.title), options.size);
    if (!window) {
        return std::unexpected(window.error());
    }
    HostWindow& host = **window;

    // A relative folder (no LOCALAPPDATA) is taken against the working folder here rather than
    // left to the runtime's own reading.
    std::wstring dataFolder;
    if (!options.dataFolder.empty()) {
        std::error_code ignored;  // the runtime reports a folder it cannot use
        const auto folder = std::filesystem::absolute(toWide(options.dataFolder), ignored);
        std::filesystem::create_directories(folder, ignored);
        dataFolder = folder.wstring();
    }

    // Shared with the handlers: a runtime that answers after we gave up finds it still there.
    struct Pending {
        bool environmentDone = false;
        bool controllerDone = false;
        HRESULT result = E_FAIL;
        ComRef<ICoreWebView2Environment> environment;
        ComRef<ICoreWebView2Controller> controller;
    };
    auto pending = std::make_shared<Pending>();
    auto environmentHandler =
        EnvironmentDone::make([pending](HRESULT code, ICoreWebView2Environment* environment) {
            pending->environmentDone = true;
            pending->result = code;
            pending->environment = ComRef<ICoreWebView2Environment>::share(environment);
            return S_OK;
        });
    HRESULT hr = (*entry)(TRUE, runtimeInstalled, dataFolder.empty() ? nullptr : dataFolder.c_str(),
                          nullptr, environmentHandler.get());
    if (FAILED(hr)) {
        return std::unexpected(creationError(hr));
    }
    if (!host.pumpUntil([&] { return pending->environmentDone; }, kCreationLimit)) {
        return std::unexpected(creationError(E_ABORT));
    }
    if (FAILED(pending->result) || !pending->environment) {
        return std::unexpected(creationError(pending->result));
    }

    auto controllerHandler =
        ControllerDone::make([pending](HRESULT code, ICoreWebView2Controller* controller) {
            pending->controllerDone = true;
            pending->result = code;
            pending->controller = ComRef<ICoreWebView2Controller>::share(controller);
            return S_OK;
        });
    hr = pending->environment->CreateCoreWebView2Controller(host.handle(), controllerHandler.get());
    if (FAILED(hr)) {
        return std::unexpected(creationError(hr));
    }
    if (!host.pumpUntil([&] { return pending->controllerDone; }, kCreationLimit)) {
        return std::unexpected(creationError(E_ABORT));
    }
    if (FAILED(pending->result) || !pending->controller) {
        return std::unexpected(creationError(pending->result));
    }
    ComRef<ICoreWebView2Controller> controller = std::move(pending->controller);

    auto webHost = std::make_shared<WebView2Window>(std::move(*window));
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
