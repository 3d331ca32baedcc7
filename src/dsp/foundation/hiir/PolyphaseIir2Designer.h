// All-pass coefficients of two-path polyphase half-band IIR filters (elliptic design).
#pragma once

namespace hiir
{

class PolyphaseIir2Designer
{
public:
    // Fills coef_arr[0 .. nbr_coefs-1] (ascending, between 0 and 1) for a filter whose transition
    // band is transition_bw wide (fraction of the sample rate, 0 < tbw < 0.5).
    static void compute_coefs_spec_order_tbw (double coef_arr[], int nbr_coefs, double transition_bw);
};

} // namespace hiir
