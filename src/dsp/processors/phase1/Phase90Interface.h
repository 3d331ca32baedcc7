// Interface of a filter that splits one signal into two all-pass versions 90 degrees apart.
#pragma once

namespace ziv::pi::phase1
{

class Phase90Interface
{
public:
    Phase90Interface () = default;
    Phase90Interface (const Phase90Interface&) = default;
    Phase90Interface (Phase90Interface&&) = default;
    virtual ~Phase90Interface () = default;
    Phase90Interface& operator= (const Phase90Interface&) = default;
    Phase90Interface& operator= (Phase90Interface&&) = default;

    int get_nbr_coefs () const { return do_get_nbr_coefs (); }
    // get_nbr_coefs () all-pass coefficients, ascending in 0 .. 1 (half-band design).
    void set_coefs (const double coef_arr[]) { do_set_coefs (coef_arr); }
    // Zeroes the section memories; the previous input and the bank toggle stay.
    void clear_buffers () { do_clear_buffers (); }
    // out_0 leads out_1 by 90 degrees.
    void process_block (float out_0[], float out_1[], const float in[], int nbr_spl)
    {
        do_process_block (out_0, out_1, in, nbr_spl);
    }
    void process_sample (float& out_0, float& out_1, float x) { do_process_sample (out_0, out_1, x); }

protected:
    virtual int do_get_nbr_coefs () const = 0;
    virtual void do_set_coefs (const double coef_arr[]) = 0;
    virtual void do_clear_buffers () = 0;
    virtual void do_process_block (float out_0[], float out_1[], const float in[], int nbr_spl) = 0;
    virtual void do_process_sample (float& out_0, float& out_1, float x) = 0;
};

} // namespace ziv::pi::phase1
