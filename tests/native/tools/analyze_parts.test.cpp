// The analyzer's pieces in process: option parsing, event lines and the push/decide loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detect/detector.hpp"
#include "gen-call/synth.hpp"
#include "quorvane-analyze/analysis.hpp"
#include "quorvane-analyze/analyze_options.hpp"
#include "quorvane-analyze/event_lines.hpp"

namespace quorvane::tools {
namespace {

// One accepted command line and the complete options it must yield. The whole struct is compared,
// so a field that a row doesn't set must come out of the parser at its default.
struct GoodArgs {
    std::vector<std::string_view> args;
    AnalyzeOptions expected;
};

// Takes the options by value, so one set such as `v12` can serve several rows without picking up a
// file name.
AnalyzeOptions withFile(AnalyzeOptions o, std::string file = "call.wav") {
    o.file = std::move(file);
    return o;
}

TEST(AnalyzeOptionsParse, AcceptsEveryOptionInBothSpellings) {
    AnalyzeOptions off;
    off.voiceBeforeRing = false;
    off.longToneRedial = false;
    AnalyzeOptions thresholds;
    thresholds.silenceDb = -60;
    thresholds.tonalRatio = 0.7;
    thresholds.voiceMinSec = 1.5;
    thresholds.fpThreshold = 0.85;
    AnalyzeOptions prints;
    // A fingerprint is split at its first equals sign: `混雑=d=e.wav` gives the name `混雑` and the
    // path `d=e.wav`, so a path may contain the sign but a name may not.
    prints.fingerprints = {{"a", "b.wav"}, {"混雑", "d=e.wav"}};
    AnalyzeOptions modes;
    modes.full = true;
    modes.frames = true;
    AnalyzeOptions v12;
    v12.rules = detect::RulesV12;

    // A repeated option takes its last value: `--rules=1 --rules=2` must equal the untouched
    // defaults. After `--`, even `--full` is read as the file name.
    const std::vector<GoodArgs> cases = {
        {{"call.wav"}, withFile({})},
        {{"--voice-before-ring=off", "--long-tone-redial", "off", "call.wav"}, withFile(off)},
        {{"call.wav", "--silence-db=-60", "--tonal-ratio", "0.7", "--voice-min-sec=1.5",
          "--fp-threshold", "0.85"},
         withFile(thresholds)},
        {{"--fingerprint", "a=b.wav", "--fingerprint=混雑=d=e.wav", "call.wav"}, withFile(prints)},
        {{"--full", "--frames", "call.wav"}, withFile(modes)},
        {{"--rules=1", "call.wav"}, withFile(v12)},
        {{"call.wav", "--rules", "1"}, withFile(v12)},
        {{"--rules=1", "--rules=2", "call.wav"}, withFile({})},
        {{"--", "--full"}, withFile({}, "--full")},
    };
    for (const GoodArgs& c : cases) {
        const auto parsed = parseAnalyzeArgs(c.args);
        // Must be an ASSERT, because the lines below dereference the result. The message is built
        // only on failure, which is the one case where `error()` may be called.
        ASSERT_TRUE(parsed.has_value()) << c.args.front() << ": " << parsed.error();
        EXPECT_FALSE(parsed->help);
        EXPECT_EQ(parsed->options, c.expected) << c.args.front();
    }
}

TEST(AnalyzeOptionsParse, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string_view>> cases = {
        {},
        {"a.wav", "b.wav"},
        {"--nope", "a.wav"},
        {"-x", "a.wav"},
        {"--voice-before-ring=ON", "a.wav"},
        {"--voice-before-ring", "a.wav"},  // the file is taken as the value
        {"--silence-db=nan", "a.wav"},
        {"--silence-db=inf", "a.wav"},
        {"--tonal-ratio=0.5x", "a.wav"},
        {"--tonal-ratio=", "a.wav"},
        {"a.wav", "--fp-threshold"},
        {"--fingerprint==x.wav", "a.wav"},
        {"--fingerprint=x=", "a.wav"},
        {"--frames=1", "a.wav"},
        {"--rules=0", "a.wav"},
        {"--rules=3", "a.wav"},
        {"--rules=", "a.wav"},
        {"--rules=1.0", "a.wav"},
        {"--rules", "a.wav"},  // the file is taken as the value
    };
    for (const auto& args : cases) {
        const auto parsed = parseAnalyzeArgs(args);
        // The first row has no arguments, and `front()` on an empty vector is undefined.
        EXPECT_FALSE(parsed.has_value()) << (args.empty() ? "(none)" : args.front());
    }
}

TEST(AnalyzeOptionsParse, HelpWinsOverEverythingElse) {
    const auto parsed = parseAnalyzeArgs({"--bogus=1", "--help"});
    EXPECT_FALSE(parsed.has_value());  // options are read in order
    // Here the help flag comes first and ends the parse before `--bogus` is reached, the reverse
    // of the order above.
    const auto help = parseAnalyzeArgs({"-h", "--bogus"});
    ASSERT_TRUE(help.has_value());
    EXPECT_TRUE(help->help);
}

TEST(AnalyzeConfig, OverridesOnlyTheFourSettingsAndTakesTheFileRate) {
    AnalyzeOptions o;
    // Comparing whole configs, not single fields, also catches a setting that changes without
    // being asked for.
    EXPECT_EQ(configFor(o, 44100), [] {
        auto c = detect::DefaultConfig();
        c.SampleRate = 44100;
        return c;
    }());
    o.silenceDb = -70;
    o.tonalRatio = 0.4;
    o.voiceMinSec = 2;
    o.fpThreshold = 0.9;
    detect::Config expected = detect::DefaultConfig();
    expected.SampleRate = 8000;
    expected.SilenceDB = -70;
    expected.TonalRatio = 0.4;
    expected.VoiceMinSec = 2;
    expected.FPThreshold = 0.9;
    EXPECT_EQ(configFor(o, 8000), expected);
}

TEST(AnalyzeConfig, RulesOptionChoosesTheDetectorsRuleSet) {
    AnalyzeOptions o;
    EXPECT_EQ(configFor(o, 48000).Rules, detect::RulesStandard);
    EXPECT_FALSE(detect::usesV12Rules(configFor(o, 48000)));
    o.rules = detect::RulesV12;
    const detect::Config v12 = configFor(o, 48000);
    EXPECT_TRUE(detect::usesV12Rules(v12));
    // Nothing else moves with the rule set.
    detect::Config expected = detect::DefaultConfig();
    expected.Rules = detect::RulesV12;
    EXPECT_EQ(v12, expected);
}

TEST(EventLines, VerdictLineCarriesTheStatusRecordInOrder) {
    detect::Status st;
    st.Kind = "トーン";
    st.RingCount = 2;
    st.FPName = "混雑";
    st.ElapsedSec = 7.54;
    const std::string line =
        jsonLine(verdictEvent({2, "登録音声「混雑」と一致"}, 7.5500000000000007, st));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // Key order is checked on the raw text, because `nlohmann::json` sorts its keys when parsing
    // and would hide a reordering.
    EXPECT_TRUE(line.starts_with(
        R"({"event":"verdict","code":2,"reason":"登録音声「混雑」と一致","t":7.55,"status":{"levelDb":0.0,"peakHz":0.0,"kind":"トーン","ringCount":2,)"))
        << line;
    const auto parsed = nlohmann::json::parse(line);
    // The prefix above covers only the first four status fields. The count catches one added or
    // dropped further on.
    EXPECT_EQ(parsed.at("status").size(), 15u);
}

TEST(EventLines, ToneTimesComeFromItsFrames) {
    // Frames are 20 ms apart: 150 / 50 gives 3.0 s on, 200 / 50 gives 4.0 s off, and the
    // difference is the 1.0 s length.
    const detect::ToneSeg seg{.startFrame = 150, .endFrame = 200, .bin = 9};
    EXPECT_EQ(jsonLine(toneEvent(4.1000000000000005, seg, 421.875)),
              R"({"event":"tone","t":4.1,"on":3.0,"off":4.0,"sec":1.0,"hz":421.875})"
              "\n");
}

TEST(EventLines, TextThatIsNotUtf8IsReplacedNotThrown) {
    std::string line;
    // By default the JSON library throws when it dumps invalid UTF-8. The stray byte must instead
    // come out as U+FFFD, the three bytes expected below.
    ASSERT_NO_THROW(line = jsonLine(fingerprintEvent(1.0, "bad\xff name", 0.5)));
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed.at("name"), "bad\xEF\xBF\xBD name");
}

// A source that gives its samples a few at a time, as a pipe or a slow reader might.
ReadFn trickle(const std::vector<float>& samples, std::size_t perRead) {
    // The samples are captured by reference, so the vector must outlive the returned reader. The
    // position is the lambda's own state, hence `mutable`.
    return [&samples, perRead, at = std::size_t{0}](std::span<float> out) mutable {
        // Capping at what is left keeps the subtraction from wrapping, and makes every read after
        // the last sample return 0, which marks the end.
        const std::size_t n = std::min({perRead, out.size(), samples.size() - at});
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
        at += n;
        return n;
    };
}

std::vector<Json> run(const std::vector<float>& samples, std::size_t perRead,
                      const AnalyzeOptions& options, int rate = 48000) {
    // A fresh detector for each run, so that two runs over the same call can be compared without
    // state carried over.
    detect::Detector detector(configFor(options, rate));
    std::vector<Json> lines;
    analyze(detector, trickle(samples, perRead), {}, options,
            [&](const Json& j) { lines.push_back(j); });
    return lines;
}

TEST(AnalyzeLoop, ShortReadsStillMakeWholeBlocks) {
    std::vector<float> call = busyTone(3, 48000, -20);
    const auto whole = run(call, call.size(), {});
    // A 50 ms block at 48000 Hz is 2400 samples, which 7 doesn't divide: 342 reads give 2394 and
    // one more must supply the last 6.
    const auto trickled = run(call, 7, {});
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back().at("code"), 1);
    EXPECT_EQ(whole.back().at("t"), 1.2);
    EXPECT_EQ(trickled, whole);
}

TEST(AnalyzeLoop, BlocksKeepToTheClockAtRatesThatAreNoMultipleOf20) {
    // 11025 Hz: a block is 551.25 samples. The verdict is asked at whole 50 ms of audio, as the
    // call watch does, not at multiples of 551 samples that fall behind by a sample a block.
    const std::vector<float> call = busyTone(3, 11025, -20);
    const auto lines = run(call, call.size(), {}, 11025);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("code"), 1);
    // 1.2 s is 24 blocks, or 13230 samples. Blocks cut to 551 would reach only 13224, about 1.1995
    // s, and fail this exact comparison.
    EXPECT_EQ(lines.back().at("t"), 1.2);
}

TEST(AnalyzeLoop, StopsAtTheFirstVerdictUnlessFull) {
    std::vector<float> call = busyTone(2, 48000, -20);
    const std::vector<float> ring = ringTone(2, 48000, -20);
    // The ringing gives the full run something to report after the busy verdict has been reached.
    call.insert(call.end(), ring.begin(), ring.end());
    const auto stopped = run(call, call.size(), {});
    AnalyzeOptions full;
    full.full = true;
    const auto all = run(call, call.size(), full);
    // In full mode the verdict still comes last and keeps the time and status of the first
    // decision, although more audio was read after it.
    EXPECT_EQ(stopped.back(), all.back());
    EXPECT_EQ(stopped.back().at("code"), 1);
    EXPECT_GT(all.size(), stopped.size());
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const Json& j) { return j.at("event") == "verdict"; }),
              1);
}

TEST(AnalyzeLoop, EmptySourceStillEndsWithAVerdict) {
    const auto lines = run({}, 1, {});
    // Must be an ASSERT, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("code"), 0);
    EXPECT_EQ(lines[0].at("reason"), "発信中");
    EXPECT_EQ(lines[0].at("t"), 0.0);
}

}  // namespace
}  // namespace quorvane::tools
