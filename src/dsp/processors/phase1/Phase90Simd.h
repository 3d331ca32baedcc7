// 90-degree phase-difference filter with N all-pass coefficients (4, 8, 16 or 32), built on the
// two-bank polyphase splitter.
#pragma once

#include "dsp/foundation/hiir/PhaseHalfPiSse.h"
#include "dsp/processors/phase1/Phase90Interface.h"

namespace ziv::pi::phase1
{

// A new filter has every coefficient, memory, previous input and the toggle at 0; with all
// coefficients 0, out_0 is the input delayed by N + 2 samples and out_1 by N + 3.
template <int N>
class alignas (16) Phase90Simd final : public Phase90Interface
{
public:
    static constexpr int _nbr_coefs = N;

protected:
    int do_get_nbr_coefs () const override { return N; }
    void do_set_coefs (const double coef_arr[]) override { _split.set_coefs (coef_arr); }
    void do_clear_buffers () override { _split.clear_buffers (); }
    void do_process_block (float out_0[], float out_1[], const float in[], int nbr_spl) override
    {
        _split.process_block (out_0, out_1, in, nbr_spl);
    }
    void do_process_sample (float& out_0, float& out_1, float x) override
    {
        _split.process_sample (out_0, out_1, x);
    }

private:
    hiir::PhaseHalfPiSse<N> _split;
};

} // namespace ziv::pi::phase1
