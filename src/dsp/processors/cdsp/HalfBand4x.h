// Half-band coefficient sets of the 4x oversamplers of the distortions, and their latency.
#pragma once

#include <array>

namespace ziv::pi::cdsp
{

struct HalfBand4x
{
    std::array<double, 3> _coef_42 {}; // 4x <-> 2x stage
    std::array<double, 8> _coef_21 {}; // 2x <-> 1x stage

    // Designs both sets for the given transition bandwidths (fractions of the stage's rate).
    static HalfBand4x design (double tbw_42, double tbw_21);
    // The set most distortions share (designed once, read-only afterwards).
    static const HalfBand4x& use_std ();

    // Group delay at 1 kHz of the up- and down-sampling chain in base-rate samples (double).
    static double compute_group_delay (const double coef_42[3], const double coef_21[8], double fs);

    // The same rounded as the processors report it: nearest integer (ties to even) of the float.
    static int compute_latency (const double coef_42[3], const double coef_21[8], double fs);
};

} // namespace ziv::pi::cdsp
