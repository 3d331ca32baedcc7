// Comb-and-all-pass reverberation core: per channel eight damped combs in parallel, then four
// all-passes in series.
#pragma once

#include <array>
#include <vector>

namespace ziv::dsp::spat::fv
{

// Feedback comb with a one-pole low-pass (damping) in its loop.
class DelayComb
{
public:
    // Delay length in samples (>= 1); the ring becomes the power of two not below 2 x length.
    void set_delay (int len);
    void set_feedback (float fdbk, float damp) noexcept;
    // dst receives the sum of eight combs' outputs for one input src (n samples; dst != src),
    // added in comb order.
    static void process_bank (std::array<DelayComb, 8>& combs, float* dst, const float* src, int n) noexcept;
    void clear_buffers () noexcept;

private:
    int _delay = 1;
    int _pos = 0;
    int _len = 0;
    int _mask = 0;
    std::vector<float> _buf;
    float _fdbk = 0;
    float _damp = 0;
    float _fdbk_damp = 0; // feedback x (1 - damping)
    float _state = 0;
};

// Schroeder all-pass with a fixed coefficient of 0.5.
class DelayAllPassSimd
{
public:
    void set_delay (int len);
    // dst may equal src.
    void process_block (float* dst, const float* src, int n) noexcept;
    void clear_buffers () noexcept;

private:
    int _delay = 1;
    int _pos = 0;
    int _len = 0;
    int _mask = 0;
    std::vector<float> _buf;
    float _coef = 0.5f;
};

class FreeverbCore
{
public:
    static constexpr int _nbr_combs = 8;
    static constexpr int _nbr_aps = 4;

    // Hz, > 0. Sizes and clears every line (allocates).
    void set_sample_freq (double fs);
    // Loop gain 0 to 1 and damping 0 to 0.99 of every comb.
    void set_comb_params (float fdbk, float damp) noexcept;
    // Channel c (0 or 1): dst = reverberation of src. dst != src.
    void process_channel (int c, float* dst, const float* src, int n) noexcept;
    void clear_buffers () noexcept;
    // Integer scale of the delay lengths for the current rate.
    int get_scale () const noexcept { return _scale; }

private:
    struct Channel
    {
        std::array<DelayComb, _nbr_combs> _comb_arr;
        std::array<DelayAllPassSimd, _nbr_aps> _ap_arr;
    };

    double _sample_freq = 0;
    int _scale = 1;
    std::array<Channel, 2> _chn_arr;
};

} // namespace ziv::dsp::spat::fv
