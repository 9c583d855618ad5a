#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/program_core.hpp"
#include "sim/sim_world.hpp"

namespace quorvane::sim {

// The program's core on the simulated world, without a window: settings from
// `dataDir`/config.json, the parts wired as the program wires them, capture running on the
// configured device. Members are destroyed in reverse order, so the core goes before the world.
struct SimProgram {
    std::filesystem::path dataDir;
    std::unique_ptr<SimWorld> world;
    std::unique_ptr<ProgramCore> core;

    // Builds everything; the error says what is missing.
    [[nodiscard]] static std::expected<std::unique_ptr<SimProgram>, std::string> create(
        SimWorldOptions world, std::filesystem::path dataDir);

    ~SimProgram();

    // Stops what runs in the background: the series, the capture, the helper child.
    void shutDown();
};

}  // namespace quorvane::sim
