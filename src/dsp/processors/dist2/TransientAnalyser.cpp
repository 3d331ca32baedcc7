// Transient analysis of the two-stage distortion: attack and sustain indicators from four lanes.
#include "dsp/processors/dist2/TransientAnalyser.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::dist2
{

// Turns the input into attack and sustain indicators by comparing envelopes of different speeds.
// The channels are pre-filtered, rectified and averaged into one level, which drives four lanes of
// two cascaded followers. Lanes 0 and 1 differ in attack time, so their ratio rises on onsets;
// lanes 2 and 3 differ in release time, so theirs rises during decays. reset must precede
// processing, as it computes the coefficients and sizes the channel buffers.
void TransientAnalyser::reset (double sample_freq, int max_block_size)
{
    const double fs = sample_freq;
    // Converts a time in seconds to a one-pole coefficient, capped at 1 so that very short times
    // cannot overshoot. At 44100 Hz, 0.0001 s gives 1 / (4.41 + 0.501), about 0.204.
    auto coef = [fs] (double t) { return float (std::min (1.0, 1.0 / (t * fs + 0.501))); };
    _w = { coef (0.0001), coef (0.015), coef (0.004), coef (0.004) };
    _d = { coef (0.015), coef (0.015), coef (0.15), coef (0.45) };
    // A hundredth of a second, or 441 samples at 44100 Hz.
    _hold_len = int (std::lrint (fs / 100));

    // High shelf: 0.125 at DC, 3 at Nyquist.
    const double k = 1.0 / std::tan (2 * std::numbers::pi * 1000 / fs);
    const size_t len = cdsp::work_buf_len (std::max (max_block_size, 1));
    for (auto& c : _chn_arr)
    {
        c._b0 = float ((3 * k + 0.125) / (k + 1));
        c._b1 = float ((0.125 - 3 * k) / (k + 1));
        c._a1 = float ((1 - k) / (k + 1));
        c._buf.resize (len);
    }
    clear_buffers ();
}

void TransientAnalyser::clear_buffers () noexcept
{
    _env.fill (0);
    _gen.fill (0);
    _hold.fill (0);
    for (auto& c : _chn_arr)
    {
        c._x1 = 0;
        c._y1 = 0;
    }
}

void TransientAnalyser::process_block (float* atk, float* sus, const float* const src_arr[], int nbr_chn,
                                       int nbr_spl) noexcept
{
    // The lower bound keeps the channel average below from dividing by zero, the upper one keeps
    // the index inside _chn_arr.
    nbr_chn = std::clamp (nbr_chn, 1, _max_nbr_chn);
    for (int ch = 0; ch < nbr_chn; ++ch)
    {
        PreFilter& c = _chn_arr[size_t (ch)];
        const float* src = src_arr[ch];
        float x1 = c._x1, y1 = c._y1;
        for (int i = 0; i < nbr_spl; ++i)
        {
            const float x = src[i];
            const float y = _prefilter_flag ? c._b0 * x + c._b1 * x1 - c._a1 * y1 : x;
            x1 = x;
            y1 = y;
            c._buf[size_t (i)] = y;
        }
        c._x1 = x1;
        c._y1 = y1;
    }

    const float inv_c = 1.0f / float (nbr_chn);
    for (int i = 0; i < nbr_spl; ++i)
    {
        float s = 0;
        for (int ch = 0; ch < nbr_chn; ++ch)
            s += std::fabs (_chn_arr[size_t (ch)]._buf[size_t (i)]);
        s *= inv_c;

        for (size_t j = 0; j < 4; ++j)
        {
            const float v = s - _env[j];
            // A difference of exactly zero counts as a rise, so a steady level keeps the hold
            // counter full.
            if (! std::signbit (v))
            {
                _env[j] += _w[j] * v;
                _hold[j] = _hold_len;
            }
            else
            {
                // The release starts once the counter has run out; until then the first follower
                // stays at its peak.
                if (_hold[j] == 0)
                    _env[j] += _d[j] * v;
                _hold[j] = std::max (_hold[j] - 1, 0);
            }
            const float w = _env[j] - _gen[j];
            _gen[j] += ((w < 0) ? _d[j] : _w[j]) * w;
        }
        const float f = _ratio_floor;
        // The floor keeps the ratio defined in silence, where it becomes f / f = 1 and the
        // indicator is about 0. Ratios below 1 are clamped to 0.
        atk[i] = std::max (0.0f, fstb::Approx::log2a ((_gen[0] + f) / (_gen[1] + f)));
        sus[i] = std::max (0.0f, fstb::Approx::log2a ((_gen[3] + f) / (_gen[2] + f)));
    }
}

} // namespace ziv::pi::dist2
