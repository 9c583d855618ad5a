#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::win {

// A browser version a.b.c.d as the runtime names its version folder.
struct RuntimeVersion {
    std::array<std::uint32_t, 4> parts{};
    friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// Every interface the window uses exists from this runtime on.
inline constexpr RuntimeVersion kMinimumRuntime{{86, 0, 616, 0}};

// "a.b.c.d", four decimal parts that fit in 32 bits; nullopt for anything else.
[[nodiscard]] std::optional<RuntimeVersion> parseRuntimeVersion(std::wstring_view text);

// The runtime's browser DLL inside the version folder that the registry names, when the folder's
// own name is a version no older than kMinimumRuntime. Existence is not checked here.
[[nodiscard]] std::optional<std::filesystem::path> runtimeDllIn(std::wstring_view versionFolder);

enum class RegistryHive { machine, user };

// The release channels' client ids, most stable first.
inline constexpr std::array<std::wstring_view, 4> kRuntimeChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// Reads the runtime's version folder of one channel from one hive; nullopt when absent.
using RuntimeRegistry =
    std::function<std::optional<std::wstring>(RegistryHive hive, std::wstring_view channel)>;
using FileExists = std::function<bool(const std::filesystem::path&)>;

// The installed runtime's browser DLL: channels from stable to canary, each first for the machine
// and then for the user; the first folder that is new enough and holds the DLL wins.
[[nodiscard]] std::optional<std::filesystem::path> findRuntimeDll(const RuntimeRegistry& registry,
                                                                  const FileExists& exists);

// The system registry: Software\Microsoft\EdgeUpdate\ClientState\<channel>, value EBWebView,
// in the 32-bit view where the updater writes it.
[[nodiscard]] std::optional<std::wstring> systemRuntimeRegistry(RegistryHive hive,
                                                                std::wstring_view channel);

// The browser's profile folder: <LOCALAPPDATA>\Quorvane\WebView2, or the relative
// Quorvane\WebView2 (against the working folder) when the variable is empty.
[[nodiscard]] std::string browserDataFolder(std::string_view localAppData);

}  // namespace quorvane::win
