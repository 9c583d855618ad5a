#pragma once

// Our own declarations of the WebView2 COM interfaces the window uses; no SDK header is used.
//
// Verified here: every slot index against the published vtable order (tests/win/
// webview2_abi.test.cpp reads each method's slot back from the compiler), the IIDs' text,
// and our handler objects' QueryInterface/AddRef/Release under Wine.
// Verified only by compiling: the runtime's side of every call (parameter types, the RECT passed
// by value to put_Bounds, the meaning of the loader export's first two arguments), since no
// WebView2 runtime runs on the build machine.
//
// Each interface derives directly from IUnknown; slots after the last one we call are declared
// too, up to the end of each interface, so the layout stays the published one. Parameters of
// types we never touch are declared as void*.

#include <windows.h>

#include <unknwn.h>

#include <cstdint>

namespace quorvane::win::webview2 {

struct EventToken {
    std::int64_t value;
};

enum MoveFocusReason : std::int32_t { moveFocusProgrammatic = 0, moveFocusNext = 1 };

enum RuntimeType : std::int32_t { runtimeInstalled = 0, runtimeFixedVersion = 1 };

inline constexpr GUID IID_ICoreWebView2Environment = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID IID_EnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID IID_ControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID IID_ICoreWebView2Controller = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID IID_ICoreWebView2 = {
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID IID_ICoreWebView2Settings = {
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID IID_WebMessageReceivedEventHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
inline constexpr GUID IID_ExecuteScriptCompletedHandler = {
    0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
inline constexpr GUID IID_AddScriptCompletedHandler = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;

#define QUORVANE_WV2_METHOD virtual HRESULT STDMETHODCALLTYPE
// The add_/remove_ pair of one event.
#define QUORVANE_WV2_EVENT(Name, Handler)                                    \
    QUORVANE_WV2_METHOD add_##Name(Handler* handler, EventToken* token) = 0; \
    QUORVANE_WV2_METHOD remove_##Name(EventToken token) = 0;

struct EnvironmentCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

struct ControllerCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

struct WebMessageReceivedEventHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(ICoreWebView2* sender,
                               ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ExecuteScriptCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, LPCWSTR resultAsJson) = 0;
};

struct AddScriptCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    QUORVANE_WV2_METHOD CreateCoreWebView2Controller(HWND parentWindow,
                                                     ControllerCompletedHandler* handler) = 0;
    QUORVANE_WV2_METHOD CreateWebResourceResponse(IStream* content, int statusCode,
                                                  LPCWSTR reasonPhrase, LPCWSTR headers,
                                                  void** response) = 0;
    QUORVANE_WV2_METHOD get_BrowserVersionString(LPWSTR* version) = 0;
    QUORVANE_WV2_EVENT(NewBrowserVersionAvailable, IUnknown)
};

struct ICoreWebView2Controller : IUnknown {
    QUORVANE_WV2_METHOD get_IsVisible(BOOL* visible) = 0;
    QUORVANE_WV2_METHOD put_IsVisible(BOOL visible) = 0;
    QUORVANE_WV2_METHOD get_Bounds(RECT* bounds) = 0;
    QUORVANE_WV2_METHOD put_Bounds(RECT bounds) = 0;
    QUORVANE_WV2_METHOD get_ZoomFactor(double* factor) = 0;
    QUORVANE_WV2_METHOD put_ZoomFactor(double factor) = 0;
    QUORVANE_WV2_EVENT(ZoomFactorChanged, IUnknown)
    QUORVANE_WV2_METHOD SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    QUORVANE_WV2_METHOD MoveFocus(MoveFocusReason reason) = 0;
    QUORVANE_WV2_EVENT(MoveFocusRequested, IUnknown)
    QUORVANE_WV2_EVENT(GotFocus, IUnknown)
    QUORVANE_WV2_EVENT(LostFocus, IUnknown)
    QUORVANE_WV2_EVENT(AcceleratorKeyPressed, IUnknown)
    QUORVANE_WV2_METHOD get_ParentWindow(HWND* parent) = 0;
    QUORVANE_WV2_METHOD put_ParentWindow(HWND parent) = 0;
    QUORVANE_WV2_METHOD NotifyParentWindowPositionChanged() = 0;
    QUORVANE_WV2_METHOD Close() = 0;
    QUORVANE_WV2_METHOD get_CoreWebView2(ICoreWebView2** webView) = 0;
};

struct ICoreWebView2 : IUnknown {
    QUORVANE_WV2_METHOD get_Settings(ICoreWebView2Settings** settings) = 0;
    QUORVANE_WV2_METHOD get_Source(LPWSTR* uri) = 0;
    QUORVANE_WV2_METHOD Navigate(LPCWSTR uri) = 0;
    QUORVANE_WV2_METHOD NavigateToString(LPCWSTR html) = 0;
    QUORVANE_WV2_EVENT(NavigationStarting, IUnknown)
    QUORVANE_WV2_EVENT(ContentLoading, IUnknown)
    QUORVANE_WV2_EVENT(SourceChanged, IUnknown)
    QUORVANE_WV2_EVENT(HistoryChanged, IUnknown)
    QUORVANE_WV2_EVENT(NavigationCompleted, IUnknown)
    QUORVANE_WV2_EVENT(FrameNavigationStarting, IUnknown)
    QUORVANE_WV2_EVENT(FrameNavigationCompleted, IUnknown)
    QUORVANE_WV2_EVENT(ScriptDialogOpening, IUnknown)
    QUORVANE_WV2_EVENT(PermissionRequested, IUnknown)
    QUORVANE_WV2_EVENT(ProcessFailed, IUnknown)
    QUORVANE_WV2_METHOD AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                            AddScriptCompletedHandler* handler) = 0;
    QUORVANE_WV2_METHOD RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    QUORVANE_WV2_METHOD ExecuteScript(LPCWSTR script, ExecuteScriptCompletedHandler* handler) = 0;
    QUORVANE_WV2_METHOD CapturePreview(std::int32_t format, IStream* stream, IUnknown* handler) = 0;
    QUORVANE_WV2_METHOD Reload() = 0;
    QUORVANE_WV2_METHOD PostWebMessageAsJson(LPCWSTR json) = 0;
    QUORVANE_WV2_METHOD PostWebMessageAsString(LPCWSTR text) = 0;
    QUORVANE_WV2_EVENT(WebMessageReceived, WebMessageReceivedEventHandler)
    QUORVANE_WV2_METHOD CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                   IUnknown* handler) = 0;
    QUORVANE_WV2_METHOD get_BrowserProcessId(UINT32* id) = 0;
    QUORVANE_WV2_METHOD get_CanGoBack(BOOL* can) = 0;
    QUORVANE_WV2_METHOD get_CanGoForward(BOOL* can) = 0;
    QUORVANE_WV2_METHOD GoBack() = 0;
    QUORVANE_WV2_METHOD GoForward() = 0;
    QUORVANE_WV2_METHOD GetDevToolsProtocolEventReceiver(LPCWSTR event, void** receiver) = 0;
    QUORVANE_WV2_METHOD Stop() = 0;
    QUORVANE_WV2_EVENT(NewWindowRequested, IUnknown)
    QUORVANE_WV2_EVENT(DocumentTitleChanged, IUnknown)
    QUORVANE_WV2_METHOD get_DocumentTitle(LPWSTR* title) = 0;
    QUORVANE_WV2_METHOD AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    QUORVANE_WV2_METHOD RemoveHostObjectFromScript(LPCWSTR name) = 0;
    QUORVANE_WV2_METHOD OpenDevToolsWindow() = 0;
    QUORVANE_WV2_EVENT(ContainsFullScreenElementChanged, IUnknown)
    QUORVANE_WV2_METHOD get_ContainsFullScreenElement(BOOL* contains) = 0;
    QUORVANE_WV2_EVENT(WebResourceRequested, IUnknown)
    QUORVANE_WV2_METHOD AddWebResourceRequestedFilter(LPCWSTR uri, std::int32_t context) = 0;
    QUORVANE_WV2_METHOD RemoveWebResourceRequestedFilter(LPCWSTR uri, std::int32_t context) = 0;
    QUORVANE_WV2_EVENT(WindowCloseRequested, IUnknown)
};

struct ICoreWebView2Settings : IUnknown {
    QUORVANE_WV2_METHOD get_IsScriptEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsScriptEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_IsWebMessageEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsWebMessageEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_IsStatusBarEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsStatusBarEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreDevToolsEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_AreDevToolsEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    QUORVANE_WV2_METHOD put_AreHostObjectsAllowed(BOOL allowed) = 0;
    QUORVANE_WV2_METHOD get_IsZoomControlEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsZoomControlEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    QUORVANE_WV2_METHOD get_Source(LPWSTR* source) = 0;
    QUORVANE_WV2_METHOD get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string.
    QUORVANE_WV2_METHOD TryGetWebMessageAsString(LPWSTR* text) = 0;
};

#undef QUORVANE_WV2_EVENT
#undef QUORVANE_WV2_METHOD

// The runtime DLL's export that creates an environment without Microsoft's loader DLL. The first
// argument is always passed as 1; the outcome arrives through the handler.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(BOOL alwaysTrue,
                                                              RuntimeType runtimeType,
                                                              LPCWSTR userDataFolder,
                                                              IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace quorvane::win::webview2
