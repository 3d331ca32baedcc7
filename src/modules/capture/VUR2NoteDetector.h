// Finds the note of a recorded take: the averaged magnitude spectrum of eight 131,072-point frames
// spread over the take gives a first estimate, which a period comparison then checks against the
// semitone above and the octave below. Heavy: runs on the recorder's worker thread.
#pragma once

#include "dsp/foundation/fft/FFTReal.h"
#include "modules/capture/VUR2Slot.h"

#include <array>
#include <memory>
#include <vector>

class VUR2_NoteDetector
{
public:
    static constexpr int kLengthLog2 = 17;
    static constexpr int kLength = 1 << kLengthLog2;

    // 13.75 * 2^((k - 9) / 12), single precision as the recorder stores it.
    static const std::array<float, 128>& note_table() noexcept;

    // Nearest note of the table to f Hz (the half-way point between neighbours rounds up).
    static int nearest_note (double f) noexcept;

    // Detects the note of slot s (interleaved stereo store, rate in Hz) and stores its number and
    // frequency in s. A take without a clear peak keeps its values. Allocates on first use.
    void detect (const float* store, VUR2_Slot& s, double rate);

private:
    double period_difference (const float* store, const VUR2_Slot& s, double rate, int note) const;

    std::unique_ptr<ziv::dsp::fft::FFTReal> fft;
    std::vector<float> frame, spectrum, magnitude;
};
