// Our WebView2 declarations against the published layout: each method's vtable slot as the
// compiler lays it out, each IID's text, and the COM behaviour of our handler objects, which the
// runtime AddRefs, Releases and QueryInterfaces.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "win/com_object.hpp"
#include "win/webview2_abi.hpp"
#include "win/wide_text.hpp"

namespace quorvane::win::webview2 {
namespace {

// The vtable slot of a virtual method, read from its member-function pointer (Itanium C++ ABI,
// which GCC uses for MinGW too: the pointer holds 1 + the slot's byte offset).
template <typename C, typename M>
std::ptrdiff_t slotOf(M C::*method) {
    // A virtual member-function pointer can't be cast to an integer, so its bytes are read through
    // this twin: the first word is a function address or an encoded slot, the second is an
    // adjustment to the object pointer, which this test leaves unread.
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build on a compiler whose member pointers have another size, where the copy below
    // would read the wrong bytes. The copy also relies on both sizes being equal.
    static_assert(sizeof method == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &method, sizeof r);
    // The slot's byte offset is a multiple of the pointer size, so adding 1 makes the value odd,
    // while a non-virtual method stores its plain, even address. The -1 matches no published slot,
    // so a method that lost its "virtual" fails the table by name.
    if ((r.pointer & 1) == 0) {
        return -1;  // not virtual
    }
    // Take off the 1, then turn bytes into entries. With 8-byte pointers, slot 2 is stored as 1 +
    // 16 = 17, and (17 - 1) / 8 gives 2 again; dividing by the pointer size keeps this right for
    // 32-bit builds too.
    return static_cast<std::ptrdiff_t>((r.pointer - 1) / sizeof(void*));
}

// One row of the table below: the slot the compiler gave our declaration beside the slot written
// by hand from the published interface. The name is used only in the failure message.
struct Slot {
    const char* method;
    std::ptrdiff_t actual;
    std::ptrdiff_t published;
};

// A COM call goes by slot number alone, so a declaration that is missing, extra or out of order
// still compiles and then calls a different function. Slots count the inherited methods as well:
// IUnknown fills 0 to 2, an interface's own first method is 3, and Controller2 goes on at 26
// because Controller ends at 25.
TEST(WebView2Abi, MethodsSitInTheirPublishedSlots) {
    // A row checks more than its own method, since its slot also depends on how many virtual
    // methods are declared before it. remove_WindowCloseRequested sits at 60 only if exactly 57
    // methods stand between IUnknown's three and it. When adding a row, take the number from the
    // published interface and not from what slotOf returns, or the row proves nothing.
    const Slot slots[] = {
        {"IUnknown::Release", slotOf(&ICoreWebView2::Release), 2},
        {"Environment::CreateCoreWebView2Controller",
         slotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
        {"Environment::get_BrowserVersionString",
         slotOf(&ICoreWebView2Environment::get_BrowserVersionString), 5},
        {"Environment::remove_NewBrowserVersionAvailable",
         slotOf(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7},
        {"Controller::put_IsVisible", slotOf(&ICoreWebView2Controller::put_IsVisible), 4},
        {"Controller::put_Bounds", slotOf(&ICoreWebView2Controller::put_Bounds), 6},
        {"Controller::SetBoundsAndZoomFactor",
         slotOf(&ICoreWebView2Controller::SetBoundsAndZoomFactor), 11},
        {"Controller::MoveFocus", slotOf(&ICoreWebView2Controller::MoveFocus), 12},
        {"Controller::remove_AcceleratorKeyPressed",
         slotOf(&ICoreWebView2Controller::remove_AcceleratorKeyPressed), 20},
        {"Controller::get_ParentWindow", slotOf(&ICoreWebView2Controller::get_ParentWindow), 21},
        {"Controller::Close", slotOf(&ICoreWebView2Controller::Close), 24},
        {"Controller::get_CoreWebView2", slotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
        {"WebView::get_Settings", slotOf(&ICoreWebView2::get_Settings), 3},
        {"WebView::NavigateToString", slotOf(&ICoreWebView2::NavigateToString), 6},
        {"WebView::add_NavigationStarting", slotOf(&ICoreWebView2::add_NavigationStarting), 7},
        {"WebView::remove_ProcessFailed", slotOf(&ICoreWebView2::remove_ProcessFailed), 26},
        {"WebView::AddScriptToExecuteOnDocumentCreated",
         slotOf(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
        {"WebView::ExecuteScript", slotOf(&ICoreWebView2::ExecuteScript), 29},
        {"WebView::PostWebMessageAsString", slotOf(&ICoreWebView2::PostWebMessageAsString), 33},
        {"WebView::add_WebMessageReceived", slotOf(&ICoreWebView2::add_WebMessageReceived), 34},
        {"WebView::remove_WebMessageReceived", slotOf(&ICoreWebView2::remove_WebMessageReceived),
         35},
        {"WebView::get_BrowserProcessId", slotOf(&ICoreWebView2::get_BrowserProcessId), 37},
        {"WebView::Stop", slotOf(&ICoreWebView2::Stop), 43},
        {"WebView::get_DocumentTitle", slotOf(&ICoreWebView2::get_DocumentTitle), 48},
        {"WebView::OpenDevToolsWindow", slotOf(&ICoreWebView2::OpenDevToolsWindow), 51},
        {"WebView::AddWebResourceRequestedFilter",
         slotOf(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
        {"WebView::remove_WindowCloseRequested",
         slotOf(&ICoreWebView2::remove_WindowCloseRequested), 60},
        {"Settings::put_IsWebMessageEnabled",
         slotOf(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6},
        {"Settings::put_AreDevToolsEnabled", slotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled),
         12},
        {"Settings::put_AreDefaultContextMenusEnabled",
         slotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
        {"Settings::put_IsBuiltInErrorPageEnabled",
         slotOf(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20},
        {"MessageArgs::get_WebMessageAsJson",
         slotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
        {"MessageArgs::TryGetWebMessageAsString",
         slotOf(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
        {"EnvironmentCompletedHandler::Invoke", slotOf(&EnvironmentCompletedHandler::Invoke), 3},
        {"ControllerCompletedHandler::Invoke", slotOf(&ControllerCompletedHandler::Invoke), 3},
        {"WebMessageReceivedEventHandler::Invoke", slotOf(&WebMessageReceivedEventHandler::Invoke),
         3},
        {"ExecuteScriptCompletedHandler::Invoke", slotOf(&ExecuteScriptCompletedHandler::Invoke),
         3},
        {"AddScriptCompletedHandler::Invoke", slotOf(&AddScriptCompletedHandler::Invoke), 3},
        {"WebView::add_ProcessFailed", slotOf(&ICoreWebView2::add_ProcessFailed), 25},
        {"WebView::RemoveScriptToExecuteOnDocumentCreated",
         slotOf(&ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated), 28},
        {"WebView::remove_NavigationStarting", slotOf(&ICoreWebView2::remove_NavigationStarting),
         8},
        {"WebView::add_NewWindowRequested", slotOf(&ICoreWebView2::add_NewWindowRequested), 44},
        {"WebView::remove_NewWindowRequested", slotOf(&ICoreWebView2::remove_NewWindowRequested),
         45},
        {"Controller::NotifyParentWindowPositionChanged",
         slotOf(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
        {"Controller2::get_DefaultBackgroundColor",
         slotOf(&ICoreWebView2Controller2::get_DefaultBackgroundColor), 26},
        {"Controller2::put_DefaultBackgroundColor",
         slotOf(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
        {"Controller3::get_RasterizationScale",
         slotOf(&ICoreWebView2Controller3::get_RasterizationScale), 28},
        {"Controller3::put_ShouldDetectMonitorScaleChanges",
         slotOf(&ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges), 31},
        {"Controller3::add_RasterizationScaleChanged",
         slotOf(&ICoreWebView2Controller3::add_RasterizationScaleChanged), 32},
        {"Controller3::put_BoundsMode", slotOf(&ICoreWebView2Controller3::put_BoundsMode), 35},
        {"Controller4::get_AllowExternalDrop",
         slotOf(&ICoreWebView2Controller4::get_AllowExternalDrop), 36},
        {"Controller4::put_AllowExternalDrop",
         slotOf(&ICoreWebView2Controller4::put_AllowExternalDrop), 37},
        // The fourth controller reached through the first: the same object, the same slots.
        {"Controller4 as Controller::Close", slotOf(&ICoreWebView2Controller4::Close), 24},
        {"NavigationStartingArgs::get_Uri",
         slotOf(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3},
        {"NavigationStartingArgs::get_RequestHeaders",
         slotOf(&ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders), 6},
        {"NavigationStartingArgs::put_Cancel",
         slotOf(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
        {"NavigationStartingArgs::get_NavigationId",
         slotOf(&ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9},
        {"ProcessFailedArgs::get_ProcessFailedKind",
         slotOf(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
        {"NewWindowRequestedArgs::get_Uri",
         slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_Uri), 3},
        {"NewWindowRequestedArgs::put_Handled",
         slotOf(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
        {"NewWindowRequestedArgs::get_Handled",
         slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_Handled), 7},
        {"NewWindowRequestedArgs::get_WindowFeatures",
         slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10},
        {"NavigationStartingEventHandler::Invoke", slotOf(&NavigationStartingEventHandler::Invoke),
         3},
        {"ProcessFailedEventHandler::Invoke", slotOf(&ProcessFailedEventHandler::Invoke), 3},
        {"NewWindowRequestedEventHandler::Invoke", slotOf(&NewWindowRequestedEventHandler::Invoke),
         3},
    };
    // EXPECT and not ASSERT, so one run lists every method that is out of place. One missing
    // declaration shows up as a run of rows that are all one too low.
    for (const auto& slot : slots) {
        EXPECT_EQ(slot.actual, slot.published) << slot.method;
    }
    // These types cross the interface as arguments or through pointers, so a different size would
    // shift or overwrite neighbouring data even with each slot right. The enums have to stay as
    // wide as a 32-bit int.
    EXPECT_EQ(sizeof(EventToken), 8u);
    EXPECT_EQ(sizeof(MoveFocusReason), 4u);
    EXPECT_EQ(sizeof(ProcessFailedKind), 4u);
    EXPECT_EQ(sizeof(BoundsMode), 4u);
    // COREWEBVIEW2_COLOR: four bytes A, R, G, B, passed by value.
    EXPECT_EQ(sizeof(Color), 4u);
    // The size alone would also hold for the reverse order B, G, R, A, which the two offsets rule
    // out.
    EXPECT_EQ(offsetof(Color, A), 0u);
    EXPECT_EQ(offsetof(Color, B), 3u);
}

// Gives the GUID in the form the published IDs are written in: braces, dashes and upper-case hex
// digits. That is 38 characters and a terminator, so 64 leaves room to spare.
std::string text(const GUID& guid) {
    wchar_t buffer[64];
    const int length = StringFromGUID2(guid, buffer, 64);
    // StringFromGUID2 counts the terminator in its result, so 39 becomes a view of 38 characters.
    // It returns 0 on failure, which gives an empty string here; that equals no published ID, so
    // the comparison fails.
    return length > 1 ? fromWide(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)))
                      : std::string();
}

// QueryInterface finds an interface by its ID alone, so one wrong digit would look like an
// interface the runtime doesn't support. The comparison is of text and case-sensitive: write new
// IDs with upper-case digits and braces.
TEST(WebView2Abi, InterfaceIdsMatchTheirPublishedText) {
    const std::pair<const GUID*, const char*> ids[] = {
        {&IID_ICoreWebView2Environment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
        {&IID_EnvironmentCompletedHandler, "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
        {&IID_ControllerCompletedHandler, "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
        {&IID_ICoreWebView2Controller, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
        {&IID_ICoreWebView2, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
        {&IID_ICoreWebView2Settings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
        {&IID_WebMessageReceivedEventHandler, "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
        {&IID_ICoreWebView2WebMessageReceivedEventArgs, "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
        {&IID_ExecuteScriptCompletedHandler, "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
        {&IID_AddScriptCompletedHandler, "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
        {&IID_NavigationStartingEventHandler, "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
        {&IID_ICoreWebView2NavigationStartingEventArgs, "{5B495469-E119-438A-9B18-7604F25F2E49}"},
        {&IID_ProcessFailedEventHandler, "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
        {&IID_ICoreWebView2ProcessFailedEventArgs, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
        {&IID_NewWindowRequestedEventHandler, "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
        {&IID_ICoreWebView2NewWindowRequestedEventArgs, "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
        {&IID_ICoreWebView2Controller2, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
        {&IID_ICoreWebView2Controller3, "{F9614724-5D2B-41DC-AEF7-73D62B51543B}"},
        {&IID_ICoreWebView2Controller4, "{97D418D5-A426-4E49-A151-E1A10F327D9E}"},
    };
    for (const auto& [id, published] : ids) {
        EXPECT_EQ(text(*id), published);
    }
}

using ScriptDone =
    Callback<ExecuteScriptCompletedHandler, IID_ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// The runtime may ask a handler for its interfaces before using it. The answers follow COM's
// rules: a known ID gives a counted pointer, an unknown one gives E_NOINTERFACE and a null
// pointer, and a null out-parameter gives E_POINTER.
TEST(WebView2Handler, AnswersItsOwnInterfaceAndIUnknownOnly) {
    auto handler = ScriptDone::make([](HRESULT, LPCWSTR) { return S_OK; });
    // Starts as a non-null dummy, never dereferenced, so that the null check below shows
    // QueryInterface cleared it and did not merely leave it alone.
    void* asked = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);

    for (const GUID* id : {&IID_IUnknown, &IID_ExecuteScriptCompletedHandler}) {
        void* out = nullptr;
        ASSERT_EQ(handler->QueryInterface(*id, &out), S_OK);
        // Both IDs have to lead to the same address as the handler itself, which also makes the
        // cast to IUnknown below valid.
        EXPECT_EQ(out, static_cast<void*>(handler.get()));
        // QueryInterface added a reference: ours and this one are both counted.
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Follows one handler from creation to its last Release. The function it wraps owns a string, and
// watching that string shows when the function is destroyed.
TEST(WebView2Handler, InvokeForwardsAndTheLastReleaseFreesTheFunction) {
    auto captured = std::make_shared<std::wstring>();
    // Observes the string without owning it, so it expires exactly when the last owner goes.
    std::weak_ptr<std::wstring> alive = captured;
    // Captures by value, so the stored function owns a share of the string. Its result depends on
    // the code and its effect on the text, so the checks below see both arguments arrive and the
    // result come back.
    auto handler = ScriptDone::make([captured](HRESULT code, LPCWSTR json) {
        *captured = json;
        return code == S_OK ? S_OK : E_UNEXPECTED;
    });
    // Drops the test's own share, leaving the handler's function as the only owner. Without this
    // the string would outlive the handler and the last check would fail.
    captured.reset();

    EXPECT_EQ(handler->Invoke(S_OK, L"{\"a\":1}"), S_OK);
    EXPECT_EQ(*alive.lock(), L"{\"a\":1}");
    // The function's own result has to come back from Invoke; a handler that answered S_OK
    // regardless would pass the first call but not this one.
    EXPECT_EQ(handler->Invoke(E_FAIL, L"null"), E_UNEXPECTED);

    // The runtime holds its own reference for a while; ours going first must not free it.
    ExecuteScriptCompletedHandler* raw = handler.get();
    // The count goes from 1, held by the smart pointer, to 2. This second reference is what keeps
    // raw valid after the reset below.
    EXPECT_EQ(raw->AddRef(), 2u);
    handler.reset();
    EXPECT_FALSE(alive.expired());
    // The count reaches 0 and the object deletes itself, taking the function and its string along.
    // From here raw dangles, so only the weak pointer is looked at.
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace quorvane::win::webview2
