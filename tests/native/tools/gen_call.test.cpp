// The generator's pieces: step and option parsing, tone synthesis, resampling, levels; and the
// program itself writing the file it was asked for.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "gen-call/call_plan.hpp"
#include "gen-call/synth.hpp"
#include "native/tools/tool_run.hpp"
#include "sound-file/sound_file.hpp"

namespace quorvane::tools {
namespace {

// Covers the call generator in three layers. The parser tests unpack the variants that parseStep
// and parseGenArgs return. The synthesis tests call the tone, resampling, voice and channel
// functions directly on float buffers. The fixture tests mostly run the built program in a scratch
// directory, read its WAV back as mono through SoundReader and measure the samples. Those
// measurements share two helpers: rmsDbOf gives the level between two times, and frequencyOf gives
// the pitch of a clean tone. Inputs are sines with known level and length, so the expected sizes
// and levels can be worked out by hand.
TEST(GenCallSteps, ParsesEachKindAndRefusesNonsense) {
    EXPECT_EQ(std::get<BusyStep>(*parseStep("busy:3")).cycles, 3);
    EXPECT_EQ(std::get<RingStep>(*parseStep("ring:1")).cycles, 1);
    EXPECT_DOUBLE_EQ(std::get<ToneStep>(*parseStep("tone:6")).seconds, 6.0);
    EXPECT_DOUBLE_EQ(std::get<SilenceStep>(*parseStep("silence:0.25")).seconds, 0.25);
    EXPECT_EQ(std::get<VoiceStep>(*parseStep("voice:もしもし、はい:どうぞ")).text,
              "もしもし、はい:どうぞ");
    EXPECT_EQ(std::get<FileStep>(*parseStep("file:/sounds/a:b.wav")).path, "/sounds/a:b.wav");
    // Counts must be whole and at least 1, durations must be finite and above 0, and text or a
    // path must not be empty. A voice text made of blanks alone counts as empty.
    for (const char* bad :
         {"busy", "busy:", "busy:0", "busy:-1", "busy:1.5", "ring:x", "tone:0", "tone:-2",
          "silence:nan", "tone:inf", "voice:", "voice:  ", "file:", "hum:3", ":3"}) {
        EXPECT_FALSE(parseStep(bad).has_value()) << bad;
    }
}

// A path may itself hold '@' and ':', so the separators that matter are the last ones. In
// "/a@b/c:d.wav@0+0.5" the part after the final '@' gives offset 0 and length 0.5, and everything
// before it stays in the path.
TEST(GenCallSteps, MusicStepsTakeTheirFieldsFromTheEnd) {
    struct Case {
        const char* text;
        // Filled in the order path, offset, seconds, level. The flag in a level tells an absolute
        // dBFS value from a plain dB one: "-26dBFS" is {-26, true} and "-6dB" is {-6, false}.
        // Empty braces stand for a step that names no level.
        MusicStep want;
    };
    for (const auto& [text, want] : {
             Case{"music:moh.wav@30+8", {"moh.wav", 30.0, 8.0, {}}},
             Case{"music:/a@b/c:d.wav@0+0.5", {"/a@b/c:d.wav", 0.0, 0.5, {}}},
             Case{"music:m.wav@12.5+20@-6dB", {"m.wav", 12.5, 20.0, {-6.0, false}}},
             Case{"music:m.wav@1+2@+3dB", {"m.wav", 1.0, 2.0, {3.0, false}}},
             Case{"music:m.wav@1+2@-26dBFS", {"m.wav", 1.0, 2.0, {-26.0, true}}},
         }) {
        const auto step = parseStep(text);
        // Stops the test here on failure, because the next line dereferences the result.
        ASSERT_TRUE(step.has_value()) << text << ": " << step.error();
        const auto& music = std::get<MusicStep>(*step);
        EXPECT_EQ(music.path, want.path) << text;
        EXPECT_DOUBLE_EQ(music.offset, want.offset) << text;
        EXPECT_DOUBLE_EQ(music.seconds, want.seconds) << text;
        EXPECT_EQ(music.level, want.level) << text;
    }
    // An offset of 0 is fine but a length of 0 is not. A plain dB level may be positive, as "+3dB"
    // above, while a dBFS level may not, and even "+0dBFS" is refused for its sign. The unit is
    // required and its case matters.
    for (const char* bad :
         {"music:", "music:m.wav", "music:m.wav@30", "music:m.wav@30+0", "music:m.wav@-1+8",
          "music:m.wav@30+8@-6", "music:m.wav@30+8@dB", "music:m.wav@30+8@1dBFS",
          "music:m.wav@30+8@-6db", "music:m.wav@30+8@+-6dB", "music:m.wav@30+8@+0dBFS",
          "music:@30+8", "music:m.wav@x+8", "music:m.wav@30+inf"}) {
        EXPECT_FALSE(parseStep(bad).has_value()) << bad;
    }
}

TEST(GenCallSteps, LayersFollowTheirStepAfterAmpersands) {
    // The text before the first layer is parsed as an ordinary step and becomes the base; what
    // follows '&' is stored in the layers. For a chime, the number after '@' is the time at which
    // it starts within the step.
    const auto chimed = parseStep("ring:3&chime:/s/message.oga@1.4@-26dBFS");
    ASSERT_TRUE(chimed.has_value()) << chimed.error();
    const auto& ring = std::get<LayeredStep>(*chimed);
    EXPECT_EQ(std::get<RingStep>(ring.base).cycles, 3);
    // Checked with ASSERT so that layers[0] below is never read from an empty vector.
    ASSERT_EQ(ring.layers.size(), 1u);
    const auto& chime = std::get<ChimeLayer>(ring.layers[0]);
    EXPECT_EQ(chime.path, "/s/message.oga");
    EXPECT_DOUBLE_EQ(chime.at, 1.4);
    EXPECT_EQ(chime.level, (SoundLevel{-26.0, true}));

    // A voice text keeps an ampersand that does not start a layer; music and a chime together.
    const auto both = parseStep("voice:A&B です&music:m.wav@12@-12dB&chime:c.oga@0");
    ASSERT_TRUE(both.has_value()) << both.error();
    const auto& voice = std::get<LayeredStep>(*both);
    EXPECT_EQ(std::get<VoiceStep>(voice.base).text, "A&B です");
    ASSERT_EQ(voice.layers.size(), 2u);
    // Layers keep the order in which they were written, so music comes first here and the chime
    // second.
    const auto& music = std::get<MusicLayer>(voice.layers[0]);
    EXPECT_EQ(music.path, "m.wav");
    EXPECT_DOUBLE_EQ(music.offset, 12.0);
    EXPECT_EQ(music.level, (SoundLevel{-12.0, false}));
    // The chime was given without a level, so it must hold the same default as a fresh SoundLevel.
    EXPECT_EQ(std::get<ChimeLayer>(voice.layers[1]).level, SoundLevel{});

    // The ampersand inside the file name is followed by "b.wav", which starts no layer, so it
    // stays in the path. The split comes at "&music:".
    const auto underFile = parseStep("file:/p/a&b.wav&music:/m/x.wav@3");
    ASSERT_TRUE(underFile.has_value()) << underFile.error();
    EXPECT_EQ(std::get<FileStep>(std::get<LayeredStep>(*underFile).base).path, "/p/a&b.wav");

    // A chime needs both a path and a start time that is not negative. A music layer needs an
    // offset but takes no length, since it lasts as long as its step. A bad base, such as "ring:0"
    // or an unknown kind, spoils the whole text even when its layer is well formed.
    for (const char* bad : {"ring:3&chime:c.oga", "ring:3&chime:@1", "ring:3&chime:c.oga@-1",
                            "ring:0&chime:c.oga@1", "ring:3&music:m.wav", "ring:3&music:m.wav@1+2",
                            "ring:3&chime:c.oga@1@-3", "&chime:c.oga@1", "hum:3&chime:c.oga@1"}) {
        EXPECT_FALSE(parseStep(bad).has_value()) << bad;
    }
}

TEST(GenCallArgs, ReadsOptionsWithNegativeValuesAndKeepsStepOrder) {
    // Mixes both spellings, "--channels=2" and "--rate 44100". The values "-26" and "-70" begin
    // with a dash and must still be read as values, not as options.
    const auto parsed =
        parseGenArgs({"--rate", "44100", "--channels=2", "--level", "-26", "--noise", "-70",
                      "--format", "s24", "-o", "x.wav", "busy:2", "silence:1", "ring:1"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const GenOptions& o = parsed->options;
    EXPECT_EQ(o.rate, 44100);
    EXPECT_EQ(o.channels, 2);
    EXPECT_DOUBLE_EQ(o.levelDb, -26);
    EXPECT_EQ(o.noiseDb, -70.0);
    EXPECT_EQ(o.format, SampleFormat::Pcm24);
    EXPECT_EQ(o.output, "x.wav");
    // The order of the steps is the order of the sounds in the call, so it is checked by position
    // as well as by count.
    ASSERT_EQ(o.steps.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<BusyStep>(o.steps[0]));
    EXPECT_TRUE(std::holds_alternative<SilenceStep>(o.steps[1]));
    EXPECT_TRUE(std::holds_alternative<RingStep>(o.steps[2]));
    // Unless asked, espeak-ng speaks as it always does and no telephone line is put in.
    EXPECT_EQ(o.speech.voice, "ja");
    EXPECT_EQ(o.speech.pitch, std::nullopt);
    EXPECT_EQ(o.speech.speed, std::nullopt);
    EXPECT_EQ(o.line, LineCodec::None);

    // Pitch 0 and speed 450 are at the edge of what is accepted. The refused list below holds
    // their neighbours, pitch -1 and speed 451.
    const auto voiced = parseGenArgs({"--espeak-voice", "ja+f3", "--pitch", "0", "--speed=450",
                                      "--channel", "alaw", "-o", "x.wav", "voice:はい"});
    ASSERT_TRUE(voiced.has_value()) << voiced.error();
    EXPECT_EQ(voiced->options.speech.voice, "ja+f3");
    EXPECT_EQ(voiced->options.speech.pitch, 0);
    EXPECT_EQ(voiced->options.speech.speed, 450);
    EXPECT_EQ(voiced->options.line, LineCodec::Alaw);
    for (const auto& [text, line] :
         {std::pair{"ulaw", LineCodec::Ulaw}, std::pair{"alaw", LineCodec::Alaw},
          std::pair{"none", LineCodec::None}}) {
        const auto parsed = parseGenArgs({"--channel", text, "-o", "x.wav", "busy:1"});
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->options.line, line) << text;
    }
    // A mobile codec takes G.711's place; its frame losses and seed come from their options.
    const auto mobile = parseGenArgs(
        {"--frame-loss", "2", "--seed", "9", "--channel", "amr-nb:7.95", "-o", "x.wav", "busy:1"});
    ASSERT_TRUE(mobile.has_value()) << mobile.error();
    // The telephone codec and the mobile codec are separate fields filled by the same --channel
    // option, so choosing a mobile codec must leave the telephone one at None.
    EXPECT_EQ(mobile->options.line, LineCodec::None);
    ASSERT_TRUE(mobile->options.mobile.has_value());
    EXPECT_EQ(mobile->options.mobile->codec, MobileCodec::AmrNb);
    // The mode is the rate's position among AMR-NB's eight rates, counted from 0: 4.75, 5.15, 5.9,
    // 6.7, 7.4, 7.95.
    EXPECT_EQ(mobile->options.mobile->amrMode, 5);
    EXPECT_DOUBLE_EQ(mobile->options.mobile->lossPercent, 2.0);
    EXPECT_EQ(mobile->options.mobile->seed, 9u);

    // Besides single values out of range, the list holds faults that show only when all options
    // are known. Frame loss without a mobile codec is refused whatever the order: in the case that
    // gives --channel twice, the later "alaw" replaces the AMR codec and leaves the loss with
    // nothing to act on.
    for (const std::vector<std::string_view>& bad : std::vector<std::vector<std::string_view>>{
             {"busy:1"},       // no output
             {"-o", "x.wav"},  // no steps
             {"--rate", "7999", "-o", "x.wav", "busy:1"},
             {"--channels", "0", "-o", "x.wav", "busy:1"},
             {"--level", "3", "-o", "x.wav", "busy:1"},
             {"--format", "u8", "-o", "x.wav", "busy:1"},
             {"--espeak-voice", "-x", "-o", "x.wav", "busy:1"},
             {"--espeak-voice", "ja;rm", "-o", "x.wav", "busy:1"},
             {"--pitch", "100", "-o", "x.wav", "busy:1"},
             {"--pitch", "-1", "-o", "x.wav", "busy:1"},
             {"--pitch", "50.5", "-o", "x.wav", "busy:1"},
             {"--speed", "79", "-o", "x.wav", "busy:1"},
             {"--speed", "451", "-o", "x.wav", "busy:1"},
             {"--channel", "gsm-efr", "-o", "x.wav", "busy:1"},
             {"--channel", "amr-nb:13", "-o", "x.wav", "busy:1"},
             {"--frame-loss", "2", "-o", "x.wav", "busy:1"},
             {"--channel", "gsm", "--frame-loss", "51", "-o", "x.wav", "busy:1"},
             {"--frame-loss", "2", "--channel", "amr-nb:7.95", "--channel", "alaw", "-o", "x.wav",
              "busy:1"},
             {"--channel", "ULAW", "-o", "x.wav", "busy:1"},
             {"--channel=", "-o", "x.wav", "busy:1"},
             {"-o", "x.wav", "busy:1", "--rate"},
             {"--what", "1", "-o", "x.wav", "busy:1"}}) {
        EXPECT_FALSE(parseGenArgs(bad).has_value()) << bad.front();
    }
}

// Turns the times into sample indexes by truncation and measures from the first up to but not
// including the second, so 0.5 to 1.0 s at 8000 Hz is samples 4000 to 7999. The buffer must be
// mono and reach toSec, and toSec must not be before fromSec, since subspan checks neither.
double rmsDbOf(const std::vector<float>& v, double fromSec, double toSec, int rate) {
    const auto a = static_cast<std::size_t>(fromSec * rate);
    const auto b = static_cast<std::size_t>(toSec * rate);
    return rmsDb(std::span(v).subspan(a, b - a));
}

TEST(GenCallTones, FollowTheCadenceAtTheAskedLevel) {
    const int rate = 8000;
    const auto busy = busyTone(2, rate, -20);
    // One busy cycle is half a second of tone and half a second of silence, so two cycles make 2
    // s. One ring cycle below is 1 s of tone and 2 s of silence, so two make 6 s.
    ASSERT_EQ(busy.size(), 2u * rate);
    EXPECT_NEAR(rmsDbOf(busy, 0.0, 0.5, rate), -20.0, 0.01);
    // A bound this low accepts nothing but digital silence; a tone that faded slowly into its
    // pause would fail.
    EXPECT_LT(rmsDbOf(busy, 0.5, 1.0, rate), -200.0);
    EXPECT_NEAR(rmsDbOf(busy, 1.0, 1.5, rate), -20.0, 0.01);

    const auto ring = ringTone(2, rate, -26);
    ASSERT_EQ(ring.size(), 6u * rate);
    EXPECT_NEAR(rmsDbOf(ring, 0.0, 1.0, rate), -26.0, 0.05);
    EXPECT_LT(rmsDbOf(ring, 1.0, 3.0, rate), -200.0);
    // The 16 Hz envelope: quiet near its trough, loud near its crest.
    EXPECT_LT(rmsDbOf(ring, 0.0440, 0.0500, rate), -40.0);
    // One period at 16 Hz is 62.5 ms. This window is centred near a quarter of it, 15.6 ms, and
    // the one before near three quarters, 46.9 ms. A crest above -24 dB while the whole second
    // averages -26 dB shows that the level is set after modulation, over the tone as it is heard.
    EXPECT_GT(rmsDbOf(ring, 0.0125, 0.0188, rate), -24.0);

    EXPECT_EQ(steadyTone(6, 48000, -20).size(), 6u * 48000);
}

// Counts upward zero crossings, which gives the frequency of a clean sine.
double frequencyOf(std::span<const float> v, int rate) {
    int crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        // Strictly below zero and then at or above it: a sample that lands exactly on zero is
        // counted once, not twice.
        if (v[i - 1] < 0 && v[i] >= 0) {
            ++crossings;
        }
    }
    // For example, 800 crossings in 6400 samples at 8000 Hz give 1000 Hz. One crossing missed at
    // an edge shifts that result by 1.25 Hz, so callers compare with a tolerance of a few hertz.
    // An empty span would divide zero by zero.
    return crossings * static_cast<double>(rate) / static_cast<double>(v.size());
}

std::vector<float> sine(double hz, double seconds, int rate) {
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The product is formed as a double before the division by rate, so no integer division
        // happens. Grouping i / rate in brackets would make it one. The peak of 0.5 gives an RMS
        // level of about -9 dB.
        v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
    }
    return v;
}

TEST(GenCallResample, KeepsPitchAndLevelAndRemovesWhatCannotBeCarried) {
    // None of the three target rates is a whole multiple or fraction of 22050, except 44100, which
    // is exactly twice it.
    const auto in = sine(1000, 1.0, 22050);
    for (const int to : {8000, 44100, 48000}) {
        const auto out = resample(in, 22050, to);
        EXPECT_NEAR(static_cast<double>(out.size()), to, 1.0) << to;
        // Away from the edges, where the filter runs out of input.
        const auto middle = std::span(out).subspan(out.size() / 10, out.size() * 8 / 10);
        EXPECT_NEAR(frequencyOf(middle, to), 1000.0, 5.0) << to;
        EXPECT_NEAR(rmsDb(middle), rmsDb(in), 0.1) << to;
    }
    // 6 kHz has no place below 4 kHz: it must not fold back as a 2 kHz alias.
    const auto high = resample(sine(6000, 1.0, 22050), 22050, 8000);
    // Leaves out a tenth of a second at both ends, where the filter's edge effects would be louder
    // than the limit. The comparison with the 1 kHz input works because both sines have the same
    // peak.
    EXPECT_LT(rmsDb(std::span(high).subspan(800, 6400)), rmsDb(in) - 40.0);
}

TEST(GenCallVoice, LevelIsMeasuredOverTheSpokenPartsOnly) {
    std::vector<float> clip = sine(300, 1.0, 8000);
    clip.resize(3 * 8000, 0.0f);  // two seconds of pause after one of speech
    // Were the level taken over all three seconds, the pause would dilute it and the speech would
    // come out 10·log10(3), about 4.8 dB, too loud: near -25.2 instead of -30.
    scaleVoice(clip, 8000, -30);
    EXPECT_NEAR(rmsDbOf(clip, 0.0, 1.0, 8000), -30.0, 0.1);

    // A silent clip has no level to scale from. It must come back unchanged, and the exact
    // comparison would also catch a NaN from dividing by a zero level.
    std::vector<float> quiet(8000, 0.0f);
    scaleVoice(quiet, 8000, -30);
    EXPECT_EQ(quiet, std::vector<float>(8000, 0.0f));
}

TEST(GenCallChannels, CopiesTheCallAndAddsIndependentNoise) {
    const auto mono = sine(400, 1.0, 8000);
    const auto clean = toChannels(mono, 2, std::nullopt, 1);
    // The output is interleaved: frame i of channel c is at 2 * i + c. Without noise the samples
    // are copied exactly, so equality needs no tolerance.
    ASSERT_EQ(clean.size(), 2 * mono.size());
    EXPECT_EQ(clean[2 * 100], mono[100]);
    EXPECT_EQ(clean[2 * 100 + 1], mono[100]);

    const std::vector<float> zeros(8000, 0.0f);
    const auto noisy = toChannels(zeros, 2, -40.0, 1);
    std::vector<float> left;
    std::vector<float> right;
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        left.push_back(noisy[2 * i]);
        right.push_back(noisy[2 * i + 1]);
    }
    EXPECT_NEAR(rmsDb(left), -40.0, 0.3);
    EXPECT_NEAR(rmsDb(right), -40.0, 0.3);
    // The later tests that average two channels count on this difference: identical noises would
    // average to the same level, while independent ones lose 3 dB.
    EXPECT_NE(left, right);
    EXPECT_EQ(noisy, toChannels(zeros, 2, -40.0, 1));  // same seed, same noise
}

class GenCallProgram : public testing::ScratchDirTest {};

TEST_F(GenCallProgram, WritesTheAskedRateChannelsFormatAndLength) {
    const auto wav = generate("call.wav", {"busy:1", "silence:0.5", "voice:もしもし"},
                              {"--rate", "44100", "--channels", "3", "--format", "s24"});
    // libsndfile expects the format field to be zero when a file is opened for reading, so the
    // struct is cleared first.
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The handle can be closed at once because the header values have already been copied into
    // info.
    sf_close(file);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 3);
    // The format field packs the container and the sample encoding together; the two masks take
    // them apart.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    // 1.5 s of tone and silence, then the spoken word (espeak-ng makes it about 1 s long).
    EXPECT_GT(info.frames, static_cast<sf_count_t>(1.5 * 44100 + 0.3 * 44100));
    // The limits are 1.8 s and 4.5 s, or 79380 and 198450 frames. They are wide because the length
    // of the word is up to espeak-ng.
    EXPECT_LT(info.frames, static_cast<sf_count_t>(1.5 * 44100 + 3.0 * 44100));

    auto reader = SoundReader::open(wav.string());
    ASSERT_TRUE(reader.has_value()) << reader.error();
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    ASSERT_EQ(reader->readMono(mono), mono.size());
    // No --level is passed, so this also fixes the default level at -20 dB.
    EXPECT_NEAR(rmsDbOf(mono, 0.0, 0.5, 44100), -20.0, 0.05);
    EXPECT_GT(rmsDbOf(mono, 1.5, static_cast<double>(info.frames) / 44100, 44100), -40.0);
}

TEST_F(GenCallProgram, SoundFilesRoundTripAndChannelsAreAveraged) {
    for (const SampleFormat format :
         {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Pcm32, SampleFormat::Float}) {
        // Three frames of two channels, averaged as (0.5 - 0.25) / 2 = 0.125, then -1.5, then 0.75
        // / 2 = 0.375. Both samples of the second frame are beyond full scale, so their average
        // shows clipping directly.
        const std::vector<float> stereo = {0.5f, -0.25f, -1.5f, -1.5f, 0.0f, 0.75f};
        const auto path = file("round.wav").string();
        ASSERT_TRUE(writeWav(path, stereo, 16000, 2, format).has_value());
        auto reader = SoundReader::open(path);
        ASSERT_TRUE(reader.has_value()) << reader.error();
        EXPECT_EQ(reader->rate(), 16000);
        EXPECT_EQ(reader->channels(), 2);
        // Larger than the file on purpose: the return value must count the frames read, not the
        // room in the buffer.
        std::vector<float> mono(8, 9.0f);
        ASSERT_EQ(reader->readMono(mono), 3u);
        // A 16-bit step is about 3e-5 of full scale and a 24-bit step about 1.2e-7, so both
        // tolerances cover a few steps of rounding.
        const double tolerance = format == SampleFormat::Pcm16 ? 1e-4 : 1e-6;
        EXPECT_NEAR(mono[0], 0.125, tolerance);
        // Integer formats clip what is beyond full scale; float keeps it.
        EXPECT_NEAR(mono[1], format == SampleFormat::Float ? -1.5 : -1.0, tolerance);
        EXPECT_NEAR(mono[2], 0.375, tolerance);
        // A second read at the end of the file gives 0, which is how a reading loop knows to stop.
        EXPECT_EQ(reader->readMono(mono), 0u);
    }
}

std::vector<float> readMonoFile(const std::filesystem::path& path, int* rate = nullptr) {
    auto reader = SoundReader::open(path.string());
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // vector. The failure is recorded here and the function leaves by hand just below.
    EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error());
    if (!reader) {
        return {};
    }
    if (rate != nullptr) {
        *rate = reader->rate();
    }
    std::vector<float> mono(static_cast<std::size_t>(reader->frames()));
    EXPECT_EQ(reader->readMono(mono), mono.size());
    return mono;
}

TEST_F(GenCallProgram, FileStepMixesResamplesAndLevelsTheRecording) {
    // A stereo recording at 16 kHz: a 1 kHz tone on the left only, then 0.5 s of nothing.
    std::vector<float> stereo;
    for (const float s : sine(1000, 1.0, 16000)) {
        stereo.insert(stereo.end(), {s, 0.0f});
    }
    // 16000 floats are 8000 stereo frames, which is half a second at 16 kHz.
    stereo.resize(stereo.size() + 16000, 0.0f);
    const auto source = file("prompt.wav");
    ASSERT_TRUE(writeWav(source.string(), stereo, 16000, 2, SampleFormat::Float).has_value());

    const auto wav = generate("call.wav", {"busy:1", "file:" + source.string()},
                              {"--rate", "8000", "--level", "-30"});
    int rate = 0;
    const auto mono = readMonoFile(wav, &rate);
    ASSERT_EQ(rate, 8000);
    // One busy cycle of 1 s and the recording of 1.5 s make 20000 samples, give or take the
    // resampler's rounding.
    EXPECT_NEAR(static_cast<double>(mono.size()), 8000 * (1.0 + 1.5), 2.0);
    // The recording's sounding part is levelled as a voice would be, its pause left quiet.
    const auto tone = std::span(mono).subspan(8000 + 800, 6400);
    // Averaging with the empty right channel halves the tone, so reaching -30 dB shows that the
    // level is set after the mix. The window is 8800 to 15200, a tenth of a second inside the tone
    // at both ends.
    EXPECT_NEAR(rmsDb(tone), -30.0, 0.2);
    EXPECT_NEAR(frequencyOf(tone, 8000), 1000.0, 5.0);
    EXPECT_LT(rmsDbOf(mono, 2.1, 2.5, 8000), -90.0);
}

// A 500 Hz tune at 16 kHz: one loud second, then one quiet second 20 dB lower.
std::vector<float> loudThenQuiet() {
    auto music = sine(500, 2.0, 16000);
    for (std::size_t i = 16000; i < music.size(); ++i) {
        // A factor of 0.1 in amplitude is 20 dB.
        music[i] *= 0.1f;
    }
    return music;
}

TEST_F(GenCallProgram, MusicIsCutFromItsOffsetStartsOverAndKeepsTheRecordingsGain) {
    const auto tune = loudThenQuiet();
    const auto source = file("tune.wav");
    ASSERT_TRUE(writeWav(source.string(), tune, 16000, 1, SampleFormat::Float));
    // The gain puts the whole recording at the level: its loud second stands this far above.
    const double loudAbove = rmsDb(std::span(tune).first(16000)) - rmsDb(tune);
    // From 1.5 s: half a quiet second, the loud second again, a quarter of a quiet one.
    const auto wav = generate("music.wav", {"music:" + source.string() + "@1.5+1.75@-6dB"},
                              {"--rate", "8000", "--level", "-20", "--format", "float"});
    const auto mono = readMonoFile(wav);
    ASSERT_EQ(mono.size(), 14000u);
    // The quiet second adds almost no power, so the loud one stands about 3 dB above the whole
    // recording. With the call at -20 and the step at -6, the loud part is expected near -23 dB
    // and the quiet parts near -43 dB. Scaling by the cut piece alone would give other values.
    EXPECT_NEAR(rmsDbOf(mono, 0.6, 1.4, 8000), -26.0 + loudAbove, 0.1);
    EXPECT_NEAR(rmsDbOf(mono, 0.05, 0.45, 8000), -26.0 + loudAbove - 20.0, 0.2);
    EXPECT_NEAR(rmsDbOf(mono, 1.55, 1.7, 8000), -26.0 + loudAbove - 20.0, 0.2);

    // Under a step the music lasts as long as the step, here 1 s from 0.25 s in, and an
    // absolute level ignores the call's.
    const auto under =
        readMonoFile(generate("under.wav", {"silence:1&music:" + source.string() + "@0.25@-30dBFS"},
                              {"--rate", "8000", "--level", "-20", "--format", "float"}));
    ASSERT_EQ(under.size(), 8000u);
    // From 0.25 s into the tune, 0.75 s of its loud second are left, so the change to quiet falls
    // at 0.75 s. The two windows stay clear of it on either side.
    EXPECT_NEAR(rmsDbOf(under, 0.05, 0.7, 8000), -30.0 + loudAbove, 0.1);
    EXPECT_NEAR(rmsDbOf(under, 0.8, 0.95, 8000), -30.0 + loudAbove - 20.0, 0.2);

    // The offset lies past the end of the 2 s tune. The text is well formed, so this comes out as
    // a failure with exit code 1 and the file's name, not as a usage error.
    const auto late = testing::runTool(
        testing::toolPath("quorvane-gen-call"),
        {"-o", file("x.wav").string(), "music:" + source.string() + "@2.5+1"}, dir());
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.err.find("tune.wav"), std::string::npos) << late.err;
}

TEST_F(GenCallProgram, ChimeIsHeardBesideTheLineAtItsOwnLevel) {
    // 6 kHz, which no telephone line carries: heard at all, it did not go through the line.
    const auto source = file("chime.wav");
    ASSERT_TRUE(writeWav(source.string(), sine(6000, 0.5, 48000), 48000, 1, SampleFormat::Float));
    // The chime starts at 0.25 s and lasts 0.5 s, which stretches the first step from 0.5 s to
    // 0.75 s. The second silence then ends the call at 1 s, or 48000 samples.
    const auto wav = generate(
        "chimed.wav", {"silence:0.5&chime:" + source.string() + "@0.25@-20dBFS", "silence:0.25"},
        {"--rate", "48000", "--level", "-40", "--channel", "ulaw", "--noise", "-60", "--channels",
         "2", "--format", "float"});
    const auto mono = readMonoFile(wav);
    // The chime outlasts its step, which waits for it before the next one.
    ASSERT_EQ(mono.size(), 48000u);
    // The chime fills samples 12000 to 36000; the window leaves out 50 ms at both ends.
    const auto chime = std::span(mono).subspan(12000 + 2400, 19200);
    EXPECT_NEAR(rmsDb(chime), -20.0, 0.2);
    EXPECT_NEAR(frequencyOf(chime, 48000), 6000.0, 30.0);
    // Before and after it, only the line's noise, band-limited and averaged over two channels.
    EXPECT_LT(rmsDbOf(mono, 0.0, 0.24, 48000), -65.0);
    // Noise at -60 dB averaged over two channels is near -63 dB, and the line's band takes about 9
    // dB more. A limit of -65 therefore fails if the noise skipped the line.
    EXPECT_LT(rmsDbOf(mono, 0.76, 1.0, 48000), -65.0);
}

TEST_F(GenCallProgram, TelephoneLineCarriesTheNoiseFloorToo) {
    // White noise over the whole 24 kHz band: the line keeps only 300-3400 Hz of it, about
    // 9 dB of its power. Were the noise added after the line, it would keep its level.
    const auto wav = generate("noise.wav", {"silence:2"},
                              {"--noise", "-50", "--channel", "ulaw", "--channels", "2"});
    const auto mono = readMonoFile(wav);
    // No --rate is given, so this also fixes the default of 48000 Hz. The level expected below is
    // about -61.9 dB; noise added after the line would be near -53 dB.
    ASSERT_EQ(mono.size(), 2u * 48000);
    // Two independent noises averaged lose another 3 dB.
    EXPECT_NEAR(rmsDbOf(mono, 0.5, 2.0, 48000), -50.0 - 3.0 - 8.9, 1.0);
}

// The period of the strongest autocorrelation between 2.5 and 20 ms, as a frequency: on a
// voice, roughly its pitch.
double roughPitch(const std::vector<float>& v, int rate) {
    double best = -1.0;
    int bestLag = 1;
    // At 8000 Hz the lags run from 20 to 160 samples, which is 400 Hz down to 50 Hz.
    for (int lag = rate / 400; lag <= rate / 50; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < v.size(); ++i) {
            sum += static_cast<double>(v[i]) * v[i + static_cast<std::size_t>(lag)];
        }
        // The strict comparison keeps the shortest of equal lags, so silence, whose sums are all
        // zero, reports the top of the range.
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return static_cast<double>(rate) / bestLag;
}

TEST_F(GenCallProgram, PitchAndSpeedReachTheVoice) {
    const std::string text = "voice:はい、やまだクリニックです";
    const std::vector<std::string> at8k = {"--rate", "8000"};
    // Takes the options by value and appends the common rate, which must agree with the 8000
    // handed to roughPitch below.
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), at8k.begin(), at8k.end());
        return extra;
    };
    const auto slow = readMonoFile(generate("slow.wav", {text}, with({"--speed", "80"})));
    const auto fast = readMonoFile(generate("fast.wav", {text}, with({"--speed", "300"})));
    EXPECT_GT(slow.size(), 2 * fast.size());
    const auto low = readMonoFile(generate("low.wav", {text}, with({"--pitch", "10"})));
    const auto high = readMonoFile(generate("high.wav", {text}, with({"--pitch", "90"})));
    EXPECT_GT(roughPitch(high, 8000), 1.5 * roughPitch(low, 8000));
}

TEST_F(GenCallProgram, BadArgumentsExit2AndFailuresExit1) {
    const auto gen = testing::toolPath("quorvane-gen-call");
    // An unknown step is found while parsing, so it exits with 2. The later runs have valid
    // arguments and fail in the work itself, which exits with 1.
    const auto usage = testing::runTool(gen, {"-o", file("x.wav").string(), "hum:1"}, dir());
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("hum"), std::string::npos) << usage.err;
    const auto voice = testing::runTool(
        gen, {"--espeak-voice", "zz", "-o", file("x.wav").string(), "voice:a"}, dir());
    EXPECT_EQ(voice.exitCode, 1);
    EXPECT_NE(voice.err.find("espeak-ng"), std::string::npos) << voice.err;
    const auto missing = testing::runTool(
        gen, {"-o", file("x.wav").string(), "file:" + file("none.wav").string()}, dir());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.wav"), std::string::npos) << missing.err;
    // All three runs above were given this same output name, so one check shows that none of them
    // left a file behind.
    EXPECT_FALSE(std::filesystem::exists(file("x.wav")));
    const auto write =
        testing::runTool(gen, {"-o", (dir() / "no" / "such" / "x.wav").string(), "busy:1"}, dir());
    EXPECT_EQ(write.exitCode, 1);
    // The missing parent directories must not be created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir() / "no"));
}

}  // namespace
}  // namespace quorvane::tools
