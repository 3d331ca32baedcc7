// Sagging power-supply model of the third distortion: two rails recharged by rectified mains.
#pragma once

#include <cstdint>

namespace ziv::pi::dist3
{

class Psu
{
public:
    struct Smoother
    {
        float _target = 0;
        float _first = 0;
        float _output = 0; // the rail voltage
        float _coef = 0;
    };

    void  set_sample_freq (float fs) noexcept;   // Hz, the oversampled rate
    void  set_load (float load) noexcept;        // 0.1 .. 10; call update () afterwards
    void  set_mains_freq (float f) noexcept;     // Hz; call update () afterwards
    void  update () noexcept;
    void  clear_buffers () noexcept;
    void  process_block (float* data, int nbr_spl) noexcept;

    void  process_polarity (Smoother& s, float& charge, float& x, float v) noexcept;
    static float clip (float x, float v) noexcept;

    const Smoother& get_rail_pos () const noexcept { return _pos; }
    float get_discharge () const noexcept { return _discharge; }

private:
    float   _rate = 176400;
    float   _decay = 0.5f;
    float   _freq = 55;
    float   _inv_load = 1;
    float   _charge_f = 1;
    float   _discharge = 0;
    Smoother _pos;
    Smoother _neg;
    float   _q_pos = 0;
    float   _q_neg = 0;
    int32_t _phase = 0;
    int32_t _phase_inc = 0;
};

} // namespace ziv::pi::dist3
