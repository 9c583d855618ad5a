#pragma once

#include <objbase.h>

namespace quorvane::win {

// Makes the calling thread a single-threaded COM apartment for this object's life, as the shell
// needs before ShellExecute: a link's handler may be a COM object, and without an apartment it
// fails or, on some systems, the call hangs. A thread that already has an apartment (either
// kind) keeps it; only a successful initialisation here is undone at the end.
class ComApartment {
  public:
    ComApartment()
        : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {  // S_FALSE too: it counted once more
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    HRESULT result_;
};

}  // namespace quorvane::win
