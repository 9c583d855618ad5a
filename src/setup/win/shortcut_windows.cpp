// Shortcuts are made through the shell's scripting object rather than IShellLinkW, so that they
// come out as the shell itself writes them for scripts.
#include <windows.h>

#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <utility>

#include "platform/paths.hpp"
#include "setup/win/windows_setup_ports.hpp"
#include "win/wide_text.hpp"

namespace quorvane::setup::win {
namespace {

using Microsoft::WRL::ComPtr;
using quorvane::win::fromWide;
using quorvane::win::toWide;

class ComApartment {
  public:
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // Only a successful initialisation is balanced; a thread already in another apartment keeps
    // it.
    ~ComApartment() {
        if (initialised_) {
            CoUninitialize();
        }
    }

  private:
    bool initialised_;
};

class Variant {
  public:
    Variant() { VariantInit(&value_); }
    explicit Variant(const std::wstring& text) {
        VariantInit(&value_);
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }
    VARIANT* get() { return &value_; }

  private:
    VARIANT value_;
};

class ExceptionInfo {
  public:
    ExceptionInfo() = default;
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    ~ExceptionInfo() {
        SysFreeString(info_.bstrSource);
        SysFreeString(info_.bstrDescription);
        SysFreeString(info_.bstrHelpFile);
    }
    EXCEPINFO* get() { return &info_; }
    [[nodiscard]] std::string description() const {
        return info_.bstrDescription != nullptr ? fromWide(info_.bstrDescription) : std::string();
    }

  private:
    EXCEPINFO info_{};
};

Error comError(HRESULT hr, const ExceptionInfo* info = nullptr) {
    if (info != nullptr && !info->description().empty()) {
        return Error{info->description()};
    }
    return systemError(static_cast<unsigned long>(hr));
}

std::expected<DISPID, Error> memberId(IDispatch* object, const wchar_t* name) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        return std::unexpected(comError(hr));
    }
    return id;
}

// Calls a method with at most one text argument.
std::expected<void, Error> callMethod(IDispatch* object, const wchar_t* name,
                                      const std::wstring* argument, VARIANT* result) {
    const auto id = memberId(object, name);
    if (!id) {
        return std::unexpected(id.error());
    }
    Variant arg(argument != nullptr ? *argument : std::wstring());
    DISPPARAMS params{};
    if (argument != nullptr) {
        params.rgvarg = arg.get();
        params.cArgs = 1;
    }
    ExceptionInfo info;
    const HRESULT hr = object->Invoke(*id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                      result, info.get(), nullptr);
    if (FAILED(hr)) {
        return std::unexpected(comError(hr, &info));
    }
    return {};
}

void putText(IDispatch* object, const wchar_t* name, const std::wstring& value) {
    const auto id = memberId(object, name);
    if (!id) {
        return;
    }
    Variant arg(value);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = arg.get();
    params.cArgs = 1;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    object->Invoke(*id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                   nullptr, nullptr);
}

}  // namespace

std::expected<void, Error> WindowsSetupShell::createShortcut(const Shortcut& shortcut) {
    const ComApartment apartment;
    CLSID classId;
    HRESULT hr = CLSIDFromProgID(L"WScript.Shell", &classId);
    if (FAILED(hr)) {
        return std::unexpected(comError(hr));
    }
    ComPtr<IDispatch> shell;
    hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          IID_IDispatch, reinterpret_cast<void**>(shell.GetAddressOf()));
    if (FAILED(hr)) {
        return std::unexpected(comError(hr));
    }
    const std::wstring link = shortcut.link.wstring();
    Variant result;
    if (auto called = callMethod(shell.Get(), L"CreateShortcut", &link, result.get()); !called) {
        return called;
    }
    if (result.get()->vt != VT_DISPATCH || result.get()->pdispVal == nullptr) {
        return std::unexpected(comError(E_NOINTERFACE));
    }
    IDispatch* object = result.get()->pdispVal;  // owned by `result`

    putText(object, L"TargetPath", shortcut.target.wstring());
    if (!shortcut.arguments.empty()) {
        putText(object, L"Arguments", toWide(shortcut.arguments));
    }
    putText(object, L"WorkingDirectory", shortcut.workingDirectory.wstring());
    if (!shortcut.iconLocation.empty()) {
        putText(object, L"IconLocation", toWide(shortcut.iconLocation));
    }
    putText(object, L"Description", toWide(shortcut.description));
    return callMethod(object, L"Save", nullptr, nullptr);
}

}  // namespace quorvane::setup::win
