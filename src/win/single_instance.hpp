#pragma once

namespace quorvane::win {

// The mutex that marks a running instance in this logon session; the setup program probes the
// same name.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Local\\Quorvane.SingleInstance";

// Creates the mutex (without owning it) and keeps its handle until releaseSingleInstance or the
// process's end. False only when it already existed; any other failure counts as the first
// instance.
[[nodiscard]] bool singleInstance();

// Closes the handle, so that a new start is the first instance again while this one is still
// shutting down; nothing when there is none.
void releaseSingleInstance();

}  // namespace quorvane::win
