#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace quorvane::win {

// Owns one reference to a COM object.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~ComRef() { reset(); }

    // Takes over a reference the caller already holds (a new object, an out-parameter).
    [[nodiscard]] static ComRef adopt(T* p) {
        ComRef ref;
        ref.p_ = p;
        return ref;
    }
    // Adds a reference of our own to a borrowed pointer (an Invoke argument).
    [[nodiscard]] static ComRef share(T* p) {
        if (p != nullptr) {
            p->AddRef();
        }
        return adopt(p);
    }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    // For out-parameters: drops the old reference first.
    [[nodiscard]] T** put() {
        reset();
        return &p_;
    }
    [[nodiscard]] T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// The IUnknown part of a COM object of ours that implements one interface: QueryInterface for
// IUnknown and `Derived::interfaceId()`, a thread-safe count that starts with the creator's
// reference, and deletion of the Derived object at the last Release.
template <typename Derived, typename Interface>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, Derived::interfaceId())) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

  protected:
    ComObject() = default;
    ~ComObject() = default;

  private:
    std::atomic<ULONG> count_{1};
};

// A COM object implementing one handler interface whose only method is Invoke(Args...), as the
// browser runtime's completion and event handlers are.
template <typename Interface, const GUID& iid, typename... Args>
class Callback final : public ComObject<Callback<Interface, iid, Args...>, Interface> {
  public:
    using Function = std::function<HRESULT(Args...)>;

    [[nodiscard]] static ComRef<Interface> make(Function function) {
        return ComRef<Interface>::adopt(new Callback(std::move(function)));
    }
    [[nodiscard]] static const GUID& interfaceId() { return iid; }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

  private:
    friend class ComObject<Callback, Interface>;

    explicit Callback(Function function) : function_(std::move(function)) {}
    ~Callback() = default;

    Function function_;
};

}  // namespace quorvane::win
