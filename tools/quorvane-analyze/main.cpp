/*
 * Command-line entry: parses the arguments, opens the sound file, cuts the requested fingerprints,
 * then analyses the file and prints events to standard output. Each fingerprint source runs
 * through a detector of its own, so the one for the main file starts fresh. Every failure before
 * the analysis writes a message to standard error and returns 2.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "detect/detector.hpp"
#include "quorvane-analyze/analysis.hpp"
#include "quorvane-analyze/analyze_options.hpp"
#include "quorvane-analyze/event_lines.hpp"
#include "sound-file/sound_file.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::tools;

constexpr int kMinRate = 8000;

void emitLine(const Json& event) {
    const std::string line = jsonLine(event);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Used for the main file and the fingerprint sources alike, so both are held to the minimum rate.
std::expected<SoundReader, std::string> openSound(const std::string& path) {
    auto reader = SoundReader::open(path);
    if (!reader) {
        return reader;
    }
    if (reader->rate() < kMinRate) {
        return std::unexpected("cannot analyse " + path + ": its rate of " +
                               std::to_string(reader->rate()) + " Hz is below 8000 Hz");
    }
    return reader;
}

// The function holds a reference: the reader has to outlive it and moves forward with each call.
ReadFn readerFn(SoundReader& reader) {
    return [&reader](std::span<float> out) { return reader.readMono(out); };
}

// Runs the file through a fresh detector and cuts the voice span of its last 15 s.
std::expected<detect::Fingerprint, std::string> registerFingerprint(const FingerprintSource& source,
                                                                    const AnalyzeOptions& options) {
    auto reader = openSound(source.file);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    // Uses this file's own rate, which may differ from the main file's, with the same threshold
    // overrides.
    detect::Detector detector(configFor(options, reader->rate()));
    // Rounding down is enough here because no times are reported. The minimum rate makes the block
    // at least 400 samples; an empty one would end the loop at once.
    std::vector<float> block(static_cast<std::size_t>(reader->rate() / kBlocksPerSecond));
    while (const std::size_t n = reader->readMono(block)) {
        detector.Push(std::span(block).first(n));
    }
    auto fingerprint = detector.Capture(source.name, kFingerprintMaxSec);
    if (!fingerprint) {
        return std::unexpected("cannot register " + source.name + " from " + source.file +
                               ": its last 15 s hold too little voice");
    }
    return std::move(*fingerprint);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto command = parseAnalyzeArgs(args);
    if (!command) {
        std::fprintf(stderr, "quorvane-analyze: %s (see --help)\n", command.error().c_str());
        return 2;
    }
    if (command->help) {
        std::fwrite(analyzeUsage().data(), 1, analyzeUsage().size(), stdout);
        return 0;
    }
    const AnalyzeOptions& options = command->options;

    // Opened before the fingerprints are cut, so an unreadable file fails before that work is
    // done.
    auto reader = openSound(options.file);
    if (!reader) {
        std::fprintf(stderr, "quorvane-analyze: %s\n", reader.error().c_str());
        return 2;
    }
    std::vector<detect::Fingerprint> fingerprints;
    std::vector<Json> registered;
    for (const FingerprintSource& source : options.fingerprints) {
        auto fingerprint = registerFingerprint(source, options);
        if (!fingerprint) {
            std::fprintf(stderr, "quorvane-analyze: %s\n", fingerprint.error().c_str());
            return 2;
        }
        // Built before the move on the next line, because it reads the number of frames.
        registered.push_back(registeredEvent(source.name, source.file, fingerprint->Frames.size()));
        fingerprints.push_back(std::move(*fingerprint));
    }
    // Held back until all fingerprints are cut, so a failed one leaves standard output empty.
    for (const Json& event : registered) {
        emitLine(event);
    }

    detect::Detector detector(configFor(options, reader->rate()));
    analyze(detector, readerFn(*reader), fingerprints, options, emitLine);
    // Flushed by hand so that output which cannot be written at the end shows in the exit status.
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return 0;
}
