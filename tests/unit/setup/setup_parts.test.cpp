/*
 * Checks three small functions of setup on their own, with plain inputs and results: the choice of
 * action from the arguments, the size shown for the installation, and the command that removes
 * folders after exit. No fakes are needed here beyond the helper for an absolute root.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_setup_ports.hpp"
#include "setup/delayed_removal.hpp"
#include "setup/setup_command.hpp"
#include "setup/setup_layout.hpp"

namespace quorvane::setup {
namespace {

TEST(SetupCommand, OnlyTheFirstArgumentSpellingUninstallUninstalls) {
    using Args = std::vector<std::string>;
    // Leading slashes and dashes are dropped in any mix and letter case is ignored, but the rest
    // must match as a whole: "/uninstall2" and "/uninstal" install. A leading space is not
    // dropped, and a later argument has no effect.
    const std::vector<std::pair<Args, SetupAction>> cases = {
        {{"/uninstall"}, SetupAction::Uninstall},
        {{"-uninstall"}, SetupAction::Uninstall},
        {{"--UNINSTALL"}, SetupAction::Uninstall},
        {{"uninstall"}, SetupAction::Uninstall},
        {{"/-/UnInstall", "extra"}, SetupAction::Uninstall},
        {{}, SetupAction::Install},
        {{""}, SetupAction::Install},
        {{"/"}, SetupAction::Install},
        {{"/uninstall2"}, SetupAction::Install},
        {{"/u"}, SetupAction::Install},
        {{" /uninstall"}, SetupAction::Install},
        {{"/uninstal"}, SetupAction::Install},
        {{"/install", "/uninstall"}, SetupAction::Install},
    };
    for (const auto& [args, action] : cases) {
        EXPECT_EQ(parseSetupCommand(args), action) << (args.empty() ? "(none)" : args.front());
    }
}

TEST(EstimatedSize, IsTheTwoPayloadsInWholeKilobytes) {
    // The sizes are added before dividing: 5512677 / 1024 is 5383.47, cut to 5383. Hence 1023 and
    // 1 give 1, not 0. A result too big for 32 bits is held at the maximum.
    EXPECT_EQ(estimatedSize(3149824, 2362853), 5383u);
    EXPECT_EQ(estimatedSize(1023, 0), 0u);
    EXPECT_EQ(estimatedSize(1023, 1), 1u);
    EXPECT_EQ(estimatedSize(std::uint64_t{1} << 50, 0), 0xFFFFFFFFu);
}

TEST(DelayedRemoval, QuotesTheResolvedFoldersAndLeavesOutWhatCannotBeQuoted) {
    const auto root = testing::absoluteRoot();
    const auto user = root / "Users" / pathFromUtf8("山田 太郎");
    const auto folder = user / "Programs" / "Quorvane";
    const auto browser = user / "Local" / "Quorvane" / "WebView2";
    const std::string wait = "ping 127.0.0.1 -n 3 > nul";
    // Each folder brings its own separator, so the pieces can simply be joined after the wait.
    const auto removal = [](const std::filesystem::path& f) {
        return " & rmdir /s /q \"" + pathToUtf8(f) + "\"";
    };
    EXPECT_EQ(delayedRemovalCommand(std::vector{folder}), wait + removal(folder));
    EXPECT_EQ(delayedRemovalCommand(std::vector{folder, browser}),
              wait + removal(folder) + removal(browser));
    // With nothing to remove there is no command at all, not a lone wait.
    EXPECT_EQ(delayedRemovalCommand(std::vector<std::filesystem::path>{}), std::nullopt);
    // Refused are an empty path, a relative one, the root itself, and names with a percent sign, a
    // quote or a line break. The command shell expands percent signs even inside quotes.
    for (const std::filesystem::path& bad :
         {std::filesystem::path(), std::filesystem::path("Programs/Quorvane"), root,
          root / "a%USERNAME%b", root / "a\"b", root / "a\nb"}) {
        EXPECT_EQ(delayedRemovalCommand(std::vector{bad}), std::nullopt) << pathToUtf8(bad);
        // Only the folder that cannot be quoted is left out.
        EXPECT_EQ(delayedRemovalCommand(std::vector{bad, browser}), wait + removal(browser))
            << pathToUtf8(bad);
    }
}

}  // namespace
}  // namespace quorvane::setup
