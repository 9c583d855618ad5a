#pragma once

namespace quorvane::setup::win {

// Lets the process load DLLs by name from the system folder only, never from the folder the
// setup program was started from (usually Downloads, where a planted DLL would run with it) or
// the current folder. Called first thing, before anything can load a library. False when the
// system offers no way to (Windows 7 without its update KB2533623 lacks the function; the
// current folder is then still taken out of the search).
bool restrictDllSearchToSystem();

}  // namespace quorvane::setup::win
