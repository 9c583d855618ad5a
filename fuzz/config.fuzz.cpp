// Settings text from the file as the loader takes it: decoded over the defaults, raised and
// normalized. Whatever the bytes, the result must be a record that saves, and what is saved must
// read back as the same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings/config.hpp"
#include "app/settings/config_codec.hpp"
#include "fuzz_check.hpp"

namespace {

using quorvane::AppConfig;

// The steps of loading after the file was read.
AppConfig load(std::string_view text) {
    AppConfig config = quorvane::defaultConfig();
    config.ConfigVersion = 0;
    (void)quorvane::decodeConfig(text, config);
    if (config.IntervalSec < quorvane::kMinIntervalSec) {
        config.IntervalSec = quorvane::kMinIntervalSec;
    }
    config.normalize();
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AppConfig loaded = load(text);

    FUZZ_CHECK(loaded.ConfigVersion == 3);
    FUZZ_CHECK(loaded.Presets.size() == 10);
    FUZZ_CHECK(loaded.IntervalSec >= quorvane::kMinIntervalSec);
    FUZZ_CHECK(loaded.DialMethod != "auto" || loaded.HangupPos.UseUIA);
    FUZZ_CHECK(loaded.DetectRules == quorvane::detect::RulesV12 ||
               loaded.DetectRules == quorvane::detect::RulesStandard);

    for (const int indent : {2, 0}) {
        const auto saved = quorvane::encodeConfig(loaded, indent);
        FUZZ_CHECK(saved.has_value());
        FUZZ_CHECK(load(*saved) == loaded);
        // The settings file is also read by people: it stays free of characters a page or
        // editor could take for markup.
        FUZZ_CHECK(saved->find_first_of("<>&") == std::string::npos);
    }
    return 0;
}
