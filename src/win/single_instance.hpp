#pragma once

namespace quorvane::win {

// The mutex that marks a running instance in this logon session; the setup program probes the
// same name.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Local\\Quorvane.SingleInstance";

// Creates the mutex (without owning it) and keeps its handle until the process ends. False only
// when it already existed; any other failure counts as the first instance.
[[nodiscard]] bool singleInstance();

}  // namespace quorvane::win
