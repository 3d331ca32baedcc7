// 2-to-1 decimator of two first-order all-pass chains (7 coefficients), with a companion that
// gives a signal at the output rate the same phase response.
#pragma once

namespace rsplold
{

class Downsampler2Flt
{
public:
    static const float _coef_arr [7];

    Downsampler2Flt ();
    virtual ~Downsampler2Flt () = default;

    void set_coefs (const float coef_arr [7]) noexcept;
    void clear_buffers () noexcept;

    // Consumes 2 * nbr_spl samples, writes nbr_spl (at least 1). DC gain 2.
    void downsample_block (float dst[], const float src[], long nbr_spl) noexcept;
    // nbr_spl samples at the output rate through path B alone (unity gain); dst may equal src.
    void phase_block (float dst[], const float src[], long nbr_spl) noexcept;

private:
    float _coef[7];
    float _x_a = 0, _x_b = 0;
    float _a0 = 0, _b0 = 0, _a1 = 0, _b1 = 0, _a2 = 0, _b2 = 0, _a3 = 0;
};

} // namespace rsplold
