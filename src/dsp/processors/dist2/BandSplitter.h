// Complementary all-pass band splitter of the two-stage distortion (low band and high band).
#pragma once

namespace ziv::pi::dist2
{

class BandSplitter
{
public:
    void set_sample_freq (float fs) noexcept; // Hz; coefficients go stale
    void set_split_freq (float f) noexcept;   // Hz; coefficients go stale
    void clear_buffers () noexcept;
    // Low band and high band of n samples; low + high pass the DC and high ends unchanged.
    void process_block (float* low, float* high, const float* src, int nbr_spl) noexcept;

private:
    struct Ap2
    {
        float _c1 = 0, _c2 = 0;
        float _x1 = 0, _x2 = 0, _y1 = 0, _y2 = 0;
        inline float process (float u) noexcept
        {
            const float y = _c2 * (u - _y2) + _c1 * (_x1 - _y1) + _x2;
            _x2 = _x1; _x1 = u; _y2 = _y1; _y1 = y;
            return y;
        }
    };

    void update_coefs () noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _split_freq = 30;
    float _damp_0 = 0.5f;
    float _damp_1 = 1.0f;
    bool  _stale = true;
    float _a1 = 0, _ap1_x1 = 0, _ap1_y1 = 0;
    Ap2   _ap_a; // d = 0.5 + 1.0
    Ap2   _ap_b; // d = 0.5
};

} // namespace ziv::pi::dist2
