/*
 * Answers from the process environment alone, through one shared object that systemPaths() builds
 * on its first call.
 */
#include <cstdlib>
#include <string>

#include "platform/paths.hpp"

namespace quorvane {
namespace {

class PosixPaths final : public Paths {
  public:
    std::string environment(std::string_view name) const override {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        return value != nullptr ? std::string(value) : std::string();
    }

    std::filesystem::path userConfigDir() const override {
        // A variable set to nothing counts as unset and falls through to HOME.
        if (std::string xdg = environment("XDG_CONFIG_HOME"); !xdg.empty()) {
            return pathFromUtf8(xdg);
        }
        if (std::string home = environment("HOME"); !home.empty()) {
            return pathFromUtf8(home) / ".config";
        }
        return {};
    }
};

}  // namespace

const Paths& systemPaths() {
    static const PosixPaths paths;
    return paths;
}

}  // namespace quorvane
