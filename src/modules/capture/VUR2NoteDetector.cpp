// Note detection of recorded takes.
#include "modules/capture/VUR2NoteDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
inline float mono (const float* store, int64_t frame) noexcept
{
    return 0.5f * (store[2 * frame] + store[2 * frame + 1]);
}
}

const std::array<float, 128>& VUR2_NoteDetector::note_table() noexcept
{
    static const auto table = [] {
        std::array<float, 128> t {};
        for (int k = 0; k < 128; ++k)
            t[(size_t) k] = (float) (13.75 * std::exp2 ((k - 9) / 12.0));
        return t;
    }();
    return table;
}

int VUR2_NoteDetector::nearest_note (double f) noexcept
{
    const auto& t = note_table();
    if (! (f > (double) t[0]))
        return 0;
    for (int k = 0; k < 127; ++k)
        if (f < (double) t[(size_t) k + 1])
            return f < 0.5 * ((double) t[(size_t) k] + (double) t[(size_t) k + 1]) ? k : k + 1;
    return 127;
}

double VUR2_NoteDetector::period_difference (const float* store, const VUR2_Slot& s, double rate,
                                             int note) const
{
    // Mean |x(j) - x(j + P)| over every tenth frame, P the note's period in whole frames.
    const auto period = (int64_t) std::llround (rate / (double) note_table()[(size_t) note]);
    if (period < 1)
        return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t j = s.start; j + period < s.end; j += 10, ++count)
        sum += std::abs ((double) mono (store, j) - (double) mono (store, j + period));
    return count > 0 ? sum / (double) count : std::numeric_limits<double>::infinity();
}

void VUR2_NoteDetector::detect (const float* store, VUR2_Slot& s, double rate)
{
    const int64_t length = s.end - s.start;
    if (store == nullptr || length < 2 || ! (rate > 0.0))
        return;
    if (fft == nullptr)
    {
        fft = std::make_unique<ziv::dsp::fft::FFTReal> (kLengthLog2);
        frame.assign ((size_t) kLength, 0.0f);
        spectrum.assign ((size_t) kLength, 0.0f);
        magnitude.assign ((size_t) kLength / 2, 0.0f);
    }
    std::fill (magnitude.begin(), magnitude.end(), 0.0f);

    // Eight frames spread evenly over the take, from its own start, zero past its end.
    const int64_t hop = length / 8;
    for (int k = 0; k < 8; ++k)
    {
        const int64_t from = s.start + k * hop;
        for (int64_t i = 0; i < kLength; ++i)
            frame[(size_t) i] = from + i < s.end ? mono (store, from + i) : 0.0f;
        fft->do_fft (spectrum.data(), frame.data());
        for (int b = 1; b < kLength / 2; ++b)
            magnitude[(size_t) b] += std::hypot (spectrum[(size_t) b], spectrum[(size_t) (kLength / 2 + b)]);
    }

    // The lowest bin (above DC) at half the largest magnitude, climbed to its local top.
    const auto top = std::max_element (magnitude.begin() + 1, magnitude.end());
    if (! (*top > 0.0f))
        return;
    int b = 1;
    while (magnitude[(size_t) b] < 0.5f * *top)
        ++b;
    while (b + 1 < kLength / 2 && magnitude[(size_t) b + 1] > magnitude[(size_t) b])
        ++b;

    int note = nearest_note (rate * b / (double) kLength);
    double best = period_difference (store, s, rate, note);
    if (note < 127)
    {
        const double above = period_difference (store, s, rate, note + 1);
        if (above < best)
        {
            ++note;
            best = above;
        }
    }

    // A clearer period an octave lower means the spectrum's peak was the second harmonic. A take
    // that already repeats at the chosen note (difference within 2 % of its mean level) keeps it:
    // it repeats an octave lower as well, which says nothing.
    double level = 0.0;
    int64_t count = 0;
    for (int64_t j = s.start; j < s.end; j += 10, ++count)
        level += std::abs ((double) mono (store, j));
    level = count > 0 ? level / (double) count : 0.0;
    if (note > 11 && best > 0.02 * level && 1.5 * period_difference (store, s, rate, note - 12) < best)
        note -= 12;

    s.note_number = note;
    s.note_frequency = note_table()[(size_t) note];
}
