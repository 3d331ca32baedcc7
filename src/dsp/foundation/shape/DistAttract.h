// Attractor distortion: follows small inputs, pulled to +/-1; large inputs capture a swinging output.
#pragma once

namespace ziv::dsp::shape
{

class DistAttract
{
public:
    virtual ~DistAttract () = default;

    void  set_sample_freq (float fs) noexcept; // Hz, > 0: the rate the helper runs at
    void  clear_buffers () noexcept;
    void  process_block (float* dst, const float* src, int nbr_spl) noexcept; // in place allowed

private:
    static constexpr int _chunk = 256;

    float _sample_freq   = 44100;
    float _tgt_pos       = 1.0f;
    float _tgt_neg       = -1.0f;
    float _trigger       = 2.0f;
    bool  _attracted     = false;
    float _dir           = 1.0f;
    float _speed         = 0;
    float _speed_min_lim = 1.0f / 256;
    float _rate          = 1.0f;
    float _pos           = 0;
    // mean-square follower of the input
    float _env_fs        = 44100;
    float _env_time      = 0.001f;
    float _env_state     = 0;
    float _env_coef      = 1.0f / (0.001f * 44100 + 0.501f);
};

} // namespace ziv::dsp::shape
