/*
 * Lets the window call the browser runtime through C++ abstract classes whose virtual methods
 * stand in the same order as the runtime's COM tables. An environment creates a controller for a
 * window, and the controller hands out the web view, which gives the settings and raises events.
 * Creation and script calls return at once and answer later through a handler object that the
 * program implements; events use the same kind of handler, tied to a token that removes it again.
 * A call is bound to its slot number alone, so inserting, dropping or reordering a method makes
 * later calls reach the wrong function without a compile error.
 */
#pragma once

// Our own declarations of the WebView2 COM interfaces the window uses; no SDK header is used.
//
// Verified here: every slot index against the published vtable order (tests/win/
// webview2_abi.test.cpp reads each method's slot back from the compiler), the IIDs' text,
// and our handler objects' QueryInterface/AddRef/Release under Wine.
// Verified only by compiling: the runtime's side of every call (parameter types, the RECT passed
// by value to put_Bounds and the colour to put_DefaultBackgroundColor, the meaning of the loader
// export's first two arguments, which controller interfaces a given runtime answers), since no
// WebView2 runtime runs on the build machine.
//
// Each interface derives directly from IUnknown, except the later controller interfaces, each of
// which extends the one before; slots after the last one we call are declared too, up to the end
// of each interface, so the layout stays the published one. Parameters of
// types we never touch are declared as void*.

#include <windows.h>

#include <unknwn.h>

#include <cstdint>

namespace quorvane::win::webview2 {

// An add_ method fills this in and the matching remove_ takes it back by value. The window keeps
// one per event for as long as its handler is registered.
struct EventToken {
    std::int64_t value;
};

// The fixed 32-bit base keeps the argument at four bytes, as the runtime's side of the call
// expects. The same holds for the other enums here.
enum MoveFocusReason : std::int32_t { moveFocusProgrammatic = 0, moveFocusNext = 1 };

enum RuntimeType : std::int32_t { runtimeInstalled = 0, runtimeFixedVersion = 1 };

// The numbers are the runtime's and reach ProcessFailureWatch::failed as a plain int. There 0, 1
// and 2 have answers of their own; 3 to 9, and a number a later runtime may add, take the default
// branch, which only logs.
enum ProcessFailedKind : std::int32_t {
    browserProcessExited = 0,
    renderProcessExited = 1,
    renderProcessUnresponsive = 2,
    frameRenderProcessExited = 3,
    utilityProcessExited = 4,
    sandboxHelperProcessExited = 5,
    gpuProcessExited = 6,
    ppapiPluginProcessExited = 7,
    ppapiBrokerProcessExited = 8,
    unknownProcessExited = 9,
};

// Passed by value (4 bytes) to put_DefaultBackgroundColor.
struct Color {
    // The field order is the memory order, alpha first: the window's Color{255, 0xF4, 0xF5, 0xF7}
    // is the bytes FF F4 F5 F7, an opaque light grey. Windows' own COLORREF, made with RGB(), has
    // red in its lowest byte, so the two cannot be exchanged.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

enum BoundsMode : std::int32_t { boundsUseRawPixels = 0, boundsUseRasterizationScale = 1 };

// Being inline constexpr, these ids can stand in a header included by several sources and can be
// used as template arguments. A wrong digit still compiles and shows only at run time, as a
// QueryInterface that does not find the interface.
inline constexpr GUID IID_ICoreWebView2Environment = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// The ids of handler interfaces are for objects the program implements: the window passes each to
// its Callback template next to the interface it belongs to, and the two must be kept paired.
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
inline constexpr GUID IID_NavigationStartingEventHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
inline constexpr GUID IID_ProcessFailedEventHandler = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
inline constexpr GUID IID_NewWindowRequestedEventHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
// The window asks an existing controller for this id and reads the answer as the type of the same
// name. The cast goes through void**, so the compiler cannot notice a mismatch: this id read as
// ICoreWebView2Controller4 could lead to a call to slot 37 in a table that promises only slots 0
// to 27.
inline constexpr GUID IID_ICoreWebView2Controller2 = {
    0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
inline constexpr GUID IID_ICoreWebView2Controller3 = {
    0xF9614724, 0x5D2B, 0x41DC, {0xAE, 0xF7, 0x73, 0xD6, 0x2B, 0x51, 0x54, 0x3B}};
inline constexpr GUID IID_ICoreWebView2Controller4 = {
    0x97D418D5, 0xA426, 0x4E49, {0xA1, 0x51, 0xE1, 0xA1, 0x0F, 0x32, 0x7D, 0x9E}};

// The handlers below name these types in their Invoke parameters before the definitions come;
// pointers need no more than the names.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;

// The calling convention is part of the contract. On 32-bit x86 the called function removes the
// arguments from the stack, so a method declared without it would leave the stack pointer wrong
// after the call; on x64 it changes nothing.
#define QUORVANE_WV2_METHOD virtual HRESULT STDMETHODCALLTYPE
// The add_/remove_ pair of one event.
#define QUORVANE_WV2_EVENT(Name, Handler)                                    \
    QUORVANE_WV2_METHOD add_##Name(Handler* handler, EventToken* token) = 0; \
    QUORVANE_WV2_METHOD remove_##Name(EventToken token) = 0;

// Implemented by the program and called by the runtime. Invoke is slot 3, right after the three
// IUnknown methods, and each handler interface has just this one method of its own.
struct EnvironmentCompletedHandler : IUnknown {
    // The environment is only lent for the call, by the COM rule for input pointers: a handler
    // that keeps it must take a reference. It is of use only when errorCode is a success.
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

// Each try at a controller gets a new handler. With kControllerRetries at 2, a creation that keeps
// failing in a way worth retrying goes through three of them.
struct ControllerCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

struct WebMessageReceivedEventHandler : IUnknown {
    // The window reads the text out of args before returning and passes the parsed call to a
    // worker, so nothing needs args afterwards.
    QUORVANE_WV2_METHOD Invoke(ICoreWebView2* sender,
                               ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The decision has to be made inside Invoke: these arguments offer put_Cancel but no deferral with
// which to answer later.
struct NavigationStartingEventHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// A rebuild after this event removes this very handler and closes the control that is calling it,
// which is why the window only queues that work from here.
struct ProcessFailedEventHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(ICoreWebView2* sender,
                               ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct NewWindowRequestedEventHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(ICoreWebView2* sender,
                               ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// One object of this type can serve many scripts. The window makes a single one per control, which
// ignores both arguments, and passes it with each ExecuteScript.
struct ExecuteScriptCompletedHandler : IUnknown {
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, LPCWSTR resultAsJson) = 0;
};

struct AddScriptCompletedHandler : IUnknown {
    // The id is a lent string and must be copied before Invoke returns. The window keeps the copy
    // to take the script out again before the next load.
    QUORVANE_WV2_METHOD Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // The returned HRESULT says only whether the creation was started; the controller or the
    // reason for its failure comes through the handler. The thread must go on handling messages
    // meanwhile, or the answer cannot arrive.
    QUORVANE_WV2_METHOD CreateCoreWebView2Controller(HWND parentWindow,
                                                     ControllerCompletedHandler* handler) = 0;
    QUORVANE_WV2_METHOD CreateWebResourceResponse(IStream* content, int statusCode,
                                                  LPCWSTR reasonPhrase, LPCWSTR headers,
                                                  void** response) = 0;
    // Strings given out through LPWSTR* belong to the caller, who frees them with CoTaskMemFree;
    // the window's CoTaskText does so in its destructor.
    QUORVANE_WV2_METHOD get_BrowserVersionString(LPWSTR* version) = 0;
    // An event is two methods and so two slots, here 6 and 7. Where the handler type is plain
    // IUnknown, the pointer still has the right size, but the event's own handler interface would
    // have to be declared before subscribing.
    QUORVANE_WV2_EVENT(NewBrowserVersionAvailable, IUnknown)
};

// Holds slots 3 to 25; the later controller interfaces continue from 26, so a method added or lost
// here shifts theirs too.
struct ICoreWebView2Controller : IUnknown {
    QUORVANE_WV2_METHOD get_IsVisible(BOOL* visible) = 0;
    // BOOL is a four-byte int, not a C++ bool, so the window converts its flag to TRUE or FALSE.
    QUORVANE_WV2_METHOD put_IsVisible(BOOL visible) = 0;
    QUORVANE_WV2_METHOD get_Bounds(RECT* bounds) = 0;
    // The rectangle is relative to the parent window's client area, so the result of
    // GetClientRect, such as {0, 0, 800, 600}, can be passed as it is to fill the window.
    QUORVANE_WV2_METHOD put_Bounds(RECT bounds) = 0;
    QUORVANE_WV2_METHOD get_ZoomFactor(double* factor) = 0;
    QUORVANE_WV2_METHOD put_ZoomFactor(double factor) = 0;
    QUORVANE_WV2_EVENT(ZoomFactorChanged, IUnknown)
    QUORVANE_WV2_METHOD SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    // The window calls this once the control is attached and again on later activations, since
    // Windows gives the focus to the parent window and not to the page.
    QUORVANE_WV2_METHOD MoveFocus(MoveFocusReason reason) = 0;
    QUORVANE_WV2_EVENT(MoveFocusRequested, IUnknown)
    QUORVANE_WV2_EVENT(GotFocus, IUnknown)
    QUORVANE_WV2_EVENT(LostFocus, IUnknown)
    QUORVANE_WV2_EVENT(AcceleratorKeyPressed, IUnknown)
    QUORVANE_WV2_METHOD get_ParentWindow(HWND* parent) = 0;
    QUORVANE_WV2_METHOD put_ParentWindow(HWND parent) = 0;
    QUORVANE_WV2_METHOD NotifyParentWindowPositionChanged() = 0;
    // Ends the browser control, which releasing the pointers alone does not promise. The window
    // removes its event handlers first, while the web view still takes calls, then closes, then
    // drops its references.
    QUORVANE_WV2_METHOD Close() = 0;
    // Gives out a reference that the caller must release. The window treats a null result as a
    // failure as well, since nothing can be loaded without the web view.
    QUORVANE_WV2_METHOD get_CoreWebView2(ICoreWebView2** webView) = 0;
};

// The later controller interfaces extend the first; the runtime answers QueryInterface for those
// it has (the fourth from runtime 100.0.1185.39 on).
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    // Slot 26, the first after the base controller's get_CoreWebView2 at 25.
    QUORVANE_WV2_METHOD get_DefaultBackgroundColor(Color* color) = 0;
    QUORVANE_WV2_METHOD put_DefaultBackgroundColor(Color color) = 0;
};

// The window never asks for this interface, but its eight methods, slots 28 to 35, have to be
// counted for the next one to start at 36.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    QUORVANE_WV2_METHOD get_RasterizationScale(double* scale) = 0;
    QUORVANE_WV2_METHOD put_RasterizationScale(double scale) = 0;
    QUORVANE_WV2_METHOD get_ShouldDetectMonitorScaleChanges(BOOL* detect) = 0;
    QUORVANE_WV2_METHOD put_ShouldDetectMonitorScaleChanges(BOOL detect) = 0;
    QUORVANE_WV2_EVENT(RasterizationScaleChanged, IUnknown)
    QUORVANE_WV2_METHOD get_BoundsMode(BoundsMode* mode) = 0;
    QUORVANE_WV2_METHOD put_BoundsMode(BoundsMode mode) = 0;
};

struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    QUORVANE_WV2_METHOD get_AllowExternalDrop(BOOL* allow) = 0;
    // Slot 37: 3 of IUnknown, 23 of the first controller, 2 of the second and 8 of the third put
    // the getter at 36 and this after it.
    QUORVANE_WV2_METHOD put_AllowExternalDrop(BOOL allow) = 0;
};

// Has 58 methods of its own, in slots 3 to 60. An event line counts as two of them when a slot is
// worked out by hand.
struct ICoreWebView2 : IUnknown {
    QUORVANE_WV2_METHOD get_Settings(ICoreWebView2Settings** settings) = 0;
    QUORVANE_WV2_METHOD get_Source(LPWSTR* uri) = 0;
    QUORVANE_WV2_METHOD Navigate(LPCWSTR uri) = 0;
    // This load raises NavigationStarting like others do, so the window announces it to its
    // navigation check beforehand and withdraws the announcement if the call fails.
    QUORVANE_WV2_METHOD NavigateToString(LPCWSTR html) = 0;
    // Ten events follow in 20 slots, 7 to 26, which puts AddScriptToExecuteOnDocumentCreated at
    // 27.
    QUORVANE_WV2_EVENT(NavigationStarting, NavigationStartingEventHandler)
    QUORVANE_WV2_EVENT(ContentLoading, IUnknown)
    QUORVANE_WV2_EVENT(SourceChanged, IUnknown)
    QUORVANE_WV2_EVENT(HistoryChanged, IUnknown)
    QUORVANE_WV2_EVENT(NavigationCompleted, IUnknown)
    QUORVANE_WV2_EVENT(FrameNavigationStarting, IUnknown)
    QUORVANE_WV2_EVENT(FrameNavigationCompleted, IUnknown)
    QUORVANE_WV2_EVENT(ScriptDialogOpening, IUnknown)
    QUORVANE_WV2_EVENT(PermissionRequested, IUnknown)
    QUORVANE_WV2_EVENT(ProcessFailed, ProcessFailedEventHandler)
    QUORVANE_WV2_METHOD AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                            AddScriptCompletedHandler* handler) = 0;
    // An added script runs in each later document until it is removed with its id. Without this
    // call before a new load, the earlier load's bridge would run beside the new one.
    QUORVANE_WV2_METHOD RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Returns before the script has run; a success here means only that the runtime took it. What
    // the script gave comes to the handler.
    QUORVANE_WV2_METHOD ExecuteScript(LPCWSTR script, ExecuteScriptCompletedHandler* handler) = 0;
    QUORVANE_WV2_METHOD CapturePreview(std::int32_t format, IStream* stream, IUnknown* handler) = 0;
    QUORVANE_WV2_METHOD Reload() = 0;
    QUORVANE_WV2_METHOD PostWebMessageAsJson(LPCWSTR json) = 0;
    QUORVANE_WV2_METHOD PostWebMessageAsString(LPCWSTR text) = 0;
    // Slots 34 and 35. This is the way in for the page's calls; the answers go back as scripts
    // through ExecuteScript.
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
    // Slots 44 and 45. The events between this and WebMessageReceived's are none, but nine single
    // methods lie there, 36 to 43 among them, so each must stay in place.
    QUORVANE_WV2_EVENT(NewWindowRequested, NewWindowRequestedEventHandler)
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
    // The last pair, slots 59 and 60, closes the interface.
    QUORVANE_WV2_EVENT(WindowCloseRequested, IUnknown)
};

// Nine getter and setter pairs in slots 3 to 20. The window changes two of them and goes on with
// the defaults if the settings cannot be had.
struct ICoreWebView2Settings : IUnknown {
    QUORVANE_WV2_METHOD get_IsScriptEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsScriptEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_IsWebMessageEnabled(BOOL* enabled) = 0;
    // The page's calls come in as web messages, so turning this off would cut the page off from
    // the program.
    QUORVANE_WV2_METHOD put_IsWebMessageEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_IsStatusBarEnabled(BOOL* enabled) = 0;
    QUORVANE_WV2_METHOD put_IsStatusBarEnabled(BOOL enabled) = 0;
    QUORVANE_WV2_METHOD get_AreDevToolsEnabled(BOOL* enabled) = 0;
    // Slot 12, the setter of the fifth pair: pair n has its getter at 2n + 1 and its setter at 2n
    // + 2.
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
    // Gives the message as JSON text, so a posted string arrives with its quotes and escapes: abc
    // becomes "abc". The window wants the bare text and uses the next method.
    QUORVANE_WV2_METHOD get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string.
    QUORVANE_WV2_METHOD TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    QUORVANE_WV2_METHOD get_Uri(LPWSTR* uri) = 0;
    QUORVANE_WV2_METHOD get_IsUserInitiated(BOOL* userInitiated) = 0;
    QUORVANE_WV2_METHOD get_IsRedirected(BOOL* redirected) = 0;
    QUORVANE_WV2_METHOD get_RequestHeaders(void** headers) = 0;
    QUORVANE_WV2_METHOD get_Cancel(BOOL* cancel) = 0;
    // Takes effect for the navigation being reported. The window also cancels when the address
    // cannot be read, so a failed get_Uri does not let a page through.
    QUORVANE_WV2_METHOD put_Cancel(BOOL cancel) = 0;
    QUORVANE_WV2_METHOD get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // The window presets its variable to unknownProcessExited and leaves without acting when this
    // call fails.
    QUORVANE_WV2_METHOD get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    QUORVANE_WV2_METHOD get_Uri(LPWSTR* uri) = 0;
    // Would let the new page open in another web view. The window gives none and sends web links
    // to the user's browser instead.
    QUORVANE_WV2_METHOD put_NewWindow(ICoreWebView2* window) = 0;
    QUORVANE_WV2_METHOD get_NewWindow(ICoreWebView2** window) = 0;
    // Handled without a new window given: no window opens at all.
    QUORVANE_WV2_METHOD put_Handled(BOOL handled) = 0;
    QUORVANE_WV2_METHOD get_Handled(BOOL* handled) = 0;
    QUORVANE_WV2_METHOD get_IsUserInitiated(BOOL* userInitiated) = 0;
    // Lets a handler answer after Invoke has returned. The window needs none, because it sets
    // Handled before it does anything else.
    QUORVANE_WV2_METHOD GetDeferral(void** deferral) = 0;
    QUORVANE_WV2_METHOD get_WindowFeatures(void** features) = 0;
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
// A narrow string, because GetProcAddress takes export names as char; the match is exact,
// including case. If the DLL has no such export, the window reports that the runtime could not be
// loaded.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace quorvane::win::webview2
