#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace quorvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// Its name holds Japanese text so that every test using it also checks non-ASCII paths.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        const std::uint64_t id = (std::uint64_t{random()} << 32) ^ random();
        const std::string digits = std::to_string(id);
        path_ = std::filesystem::temp_directory_path() /
                std::filesystem::path(u8"quorvane-テスト-" +
                                      std::u8string(digits.begin(), digits.end()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of the source tree's tests/data folder.
inline std::filesystem::path testData(std::string_view name) {
    return std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests" / "data" / name;
}

}  // namespace quorvane::testing
