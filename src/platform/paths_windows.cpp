/*
 * Answers from the wide-character environment and the known-folder lookup, converting to and from
 * UTF-8 at the edge.
 */
#include <cstdlib>
#include <string>

#include "platform/paths.hpp"
#include "win/known_folder.hpp"
#include "win/wide_text.hpp"

namespace quorvane {
namespace {

class WindowsPaths final : public Paths {
  public:
    std::string environment(std::string_view name) const override {
        const wchar_t* value = _wgetenv(win::toWide(name).c_str());
        // An unset variable comes back as null and must not reach fromWide, so it becomes the
        // empty string here.
        return value != nullptr ? win::fromWide(value) : std::string();
    }

    std::filesystem::path userConfigDir() const override {
        return win::knownFolderPath(FOLDERID_RoamingAppData);
    }
};

}  // namespace

const Paths& systemPaths() {
    static const WindowsPaths paths;
    return paths;
}

}  // namespace quorvane
