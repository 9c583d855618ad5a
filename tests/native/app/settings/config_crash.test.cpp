// The settings file under a process killed at any moment of a save: a child saves distinct
// records in a loop through App::updateConfig and is killed with SIGKILL at random times. After
// every kill the file must read as one of the records saved, whole, never a mixture or nothing.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "app/application/app.hpp"
#include "app/settings/config_file.hpp"
#include "support/temp_folder.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kNumberPrefix = "保存-";

// Record i, recognisable by its number. Its size varies a lot from one record to the next, so a
// file that mixed two of them, or was cut short, could not read as either.
AppConfig record(int i) {
    AppConfig c = defaultConfig();
    c.Number = std::string(kNumberPrefix) + std::to_string(i);
    c.IntervalSec = 0.3 + i % 10;
    c.MaxAttempts = i;
    c.DialMethod = i % 2 ? "click" : "auto";
    c.normalize();
    c.Presets[static_cast<std::size_t>(i % 10)] = {"先" + std::to_string(i), std::to_string(i)};
    for (int f = 0; f < i % 5; ++f) {
        c.Fingerprints.push_back(
            {"案内" + std::to_string(f),
             std::vector<std::vector<float>>(static_cast<std::size_t>(40 + 30 * f),
                                             std::vector<float>(16, static_cast<float>(i) / 7))});
    }
    c.normalize();
    return c;
}

// The child's whole life: save records first, first + 1, … until it is killed; after the first
// save it tells the parent through `ready`, so that every kill falls among saves.
[[noreturn]] void saveForever(const std::filesystem::path& file, int first, int ready) {
    App app(LoadedConfig{record(first), false}, file);
    for (int i = first;; ++i) {
        app.updateConfig([i](AppConfig& c) { c = record(i); });
        if (i == first) {
            const char byte = 1;
            (void)!write(ready, &byte, 1);
        }
    }
}

TEST(ConfigCrash, AKilledSaveLeavesOneWholeRecord) {
    testing::TempFolder folder;
    const auto file = folder.path() / "config.json";
    ASSERT_TRUE(saveConfigFile(record(0), file).has_value());

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delayNs(0, 3'000'000);
    int first = 1;
    for (int kill = 0; kill < 200; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            saveForever(file, first, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        const timespec pause{0, delayNs(random)};
        nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const LoadedConfig loaded = loadConfigFile(file);
        ASSERT_FALSE(loaded.unparsable) << "after kill " << kill;
        const std::string& number = loaded.config.Number;
        ASSERT_TRUE(number.starts_with(kNumberPrefix)) << "after kill " << kill << ": " << number;
        const int saved = std::atoi(number.c_str() + kNumberPrefix.size());
        // This child's first save had finished: the file holds it or a later one.
        ASSERT_GE(saved, first) << "after kill " << kill;
        ASSERT_EQ(loaded.config, record(saved)) << "after kill " << kill;
        // The next child goes on beyond anything this one can have saved.
        first = saved + 100'000;
    }
}

}  // namespace
}  // namespace quorvane
