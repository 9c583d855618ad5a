#include "gen-call/speech.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "gen-call/file_clip.hpp"

extern char** environ;

namespace quorvane::tools {

namespace {

namespace fs = std::filesystem;

// A private folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    static std::expected<TempDir, std::string> create() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-gen-call.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return std::unexpected("cannot create a temporary folder: " +
                                   std::string(std::strerror(errno)));
        }
        return TempDir(pattern);
    }
    TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    explicit TempDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::expected<std::vector<float>, std::string> speak(const std::string& text,
                                                     const SpeechStyle& style, int rate) {
    auto dir = TempDir::create();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    const fs::path textFile = dir->path() / "text.txt";
    const fs::path wavFile = dir->path() / "voice.wav";
    const fs::path errFile = dir->path() / "stderr.txt";
    {
        std::ofstream out(textFile, std::ios::binary);
        out << text;
        if (!out.flush()) {
            return std::unexpected("cannot write " + textFile.string());
        }
    }

    const std::string wavArg = wavFile.string();
    const std::string textArg = textFile.string();
    // -b 1: the text file is UTF-8.
    std::vector<std::string> args = {"espeak-ng", "-v", style.voice, "-b", "1"};
    if (style.pitch) {
        args.insert(args.end(), {"-p", std::to_string(*style.pitch)});
    }
    if (style.speed) {
        args.insert(args.end(), {"-s", std::to_string(*style.speed)});
    }
    args.insert(args.end(), {"-w", wavArg, "-f", textArg});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "espeak-ng", actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        return std::unexpected("cannot run espeak-ng: " + std::string(std::strerror(spawned)));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected("lost track of espeak-ng: " + std::string(std::strerror(errno)));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = firstLine(errFile);
        if (why.empty()) {
            why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "killed by a signal";
        }
        return std::unexpected("espeak-ng failed: " + why);
    }

    auto clip = readClip(wavArg, rate);
    if (!clip) {
        return std::unexpected("espeak-ng wrote no usable audio: " + clip.error());
    }
    return clip;
}

}  // namespace quorvane::tools
