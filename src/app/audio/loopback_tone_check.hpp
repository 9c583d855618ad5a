#pragma once

#include <memory>
#include <span>
#include <string>

#include "app/audio/capture_clock.hpp"
#include "platform/audio.hpp"

namespace quorvane {

// The test tone: well apart from the telephone's tones (400 Hz, the 350–620 Hz tones of other
// countries and their harmonics) and from the DTMF frequencies.
inline constexpr double kToneCheckHz = 1000.0;
// Its level as the detector measures levels: RMS against a full-scale 1.0, in dB.
inline constexpr double kToneCheckLevelDb = -30.0;

struct ToneCheckResult {
    bool heard = false;       // the tone was found in the loopback at the expected frequency
    double expectedHz = 0;    // the frequency played
    double measuredHz = 0;    // where the tone's peak was found (0 when nothing)
    double levelDbfs = -240;  // level of the captured tone (RMS dB, as the detector's levels),
                              // or at the expected frequency when it was not heard
    std::string deviceName;   // friendly name of the endpoint used
    std::string error;        // Japanese sentence when a system call failed; empty otherwise
};

// Plays a quiet 0.8 s tone of kToneCheckHz (with 20 ms fades) to the output device while
// capturing its loopback, and tells whether the loopback heard it. deviceId empty means the
// default communications output device, as for the capture monitor. Runs on the calling thread,
// in an apartment of its own, and takes about 1.2 s on the clock (never more than 1.6 s).
//
// A device whose loopback delivers nothing is "not heard", not an error. Other sound on the
// device neither fakes the tone nor hides it: the decision looks at the spectrum next to the
// expected frequency only (see measureTone).
[[nodiscard]] ToneCheckResult checkLoopbackTone(
    AudioPort& port, const std::string& deviceId,
    const std::shared_ptr<CaptureClock>& clock = steadyCaptureClock());

// What the frequency measurement found in mono samples.
struct ToneMeasurement {
    bool heard = false;
    double measuredHz = 0;    // mean peak frequency of the blocks where the tone was found
    double levelDbfs = -240;  // strongest level of the tone (or at expectedHz when not heard)
    double heardSeconds = 0;  // how long the tone was found for
};

// Looks for a steady sine of expectedHz in blocks of about 85 ms (half overlapping, Hann
// window). A block holds the tone when the strongest component within 50 Hz of expectedHz is a
// peak within 10 Hz of it, at least 15 dB above the median of the spectrum within 400 Hz around
// it and above -70 dB. The tone is heard when blocks that hold it span at least 0.25 s. Never
// heard when that 400 Hz either side does not fit between 0 Hz and half the sample rate.
[[nodiscard]] ToneMeasurement measureTone(std::span<const float> mono, int sampleRate,
                                          double expectedHz);

}  // namespace quorvane
