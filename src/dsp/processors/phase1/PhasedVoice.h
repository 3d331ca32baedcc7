// One channel's engine of the Vuzera DI: optional all-pass chain, 90-degree splitter, rotation
// into the two single-sideband products, feedback with colour and saturation, optional band-pass.
#pragma once

#include "dsp/foundation/iir/AllPass1pChain.h"
#include "dsp/foundation/iir/SvfBandPass.h"
#include "dsp/processors/phase1/Phase90Simd.h"

#include <array>

namespace ziv::pi::phase1
{

class alignas (16) PhasedVoice
{
public:
    static constexpr int _nbr_filters = 4; // 4, 8, 16 and 32 coefficients

    PhasedVoice ();
    PhasedVoice (const PhasedVoice&) = delete;
    PhasedVoice& operator= (const PhasedVoice&) = delete;

    // Rate in Hz; work_ptr: 4 x len_4 floats (16-byte aligned) shared by the voices; max_blk
    // <= len_4, len_4 a multiple of 4. Reserves the all-pass stages and clears the voice.
    void reset (float sample_freq, float* work_ptr, int max_blk, int len_4);
    // Designs and loads the coefficients of the four splitters.
    void design_filters ();

    void set_speed (float hz, bool up_flag, bool hold_flag) noexcept; // Hz >= 0
    void set_filter (int index) noexcept;                         // 0 .. 3
    void set_phase_offset (float turns) noexcept;                 // -1 .. 1
    void set_phase_set (float turns) noexcept;                    // 0 .. 1
    void set_feedback (float level, float color) noexcept;        // 0 .. 0.995, turns 0 .. 1
    void set_bpf (float freq, float q) noexcept;                  // Hz, 0.1 .. 10 (0.1: off)
    void set_all_pass (float dly, float coef) noexcept;           // seconds 0 .. 0.001, -0.5 .. 0.5

    // n <= max_blk samples of src to A (dst_arr[0]) and B (dst_arr[1]).
    void process_block (float* const dst_arr[2], const float* src, int nbr_spl) noexcept;
    // Two voices at once (their own work buffers), each exactly as process_block would run it.
    static void process_pair (PhasedVoice& a, PhasedVoice& b, float* const dst_a[2], float* const dst_b[2],
                              const float* src_a, const float* src_b, int nbr_spl) noexcept;
    // Memories of the filters, the band-pass, the chain and the feedback; the rotation goes on.
    void clear_buffers () noexcept;

    bool is_bpf_active () const noexcept { return _bpf_active_flag; }
    const dsp::iir::AllPass1pChain& use_chain () const noexcept { return _ap_chain; }
    int get_filter_index () const noexcept { return _filter_idx; }

private:
    // The per-block values the sample loop reads.
    struct Run
    {
        const float* rot_cos = nullptr;
        const float* rot_sin = nullptr;
        const float* col_cos = nullptr;
        const float* col_sin = nullptr;
        Phase90Interface* flt = nullptr;
        dsp::iir::AllPass1pChain::Stage* stages = nullptr;
        int nbr_stages = 0;
        float* out_a = nullptr;
        float* out_b = nullptr;
        float lvl_step = 0;
        float f = 0; // feedback into the next sample
    };

    void begin_block (Run& run, float* const dst_arr[2], int nbr_spl) noexcept;
    void run_block (Run& run, float* const dst_arr[2], const float* src, int nbr_spl) noexcept;
    void after_chain (Run& run, int j, float s, float u) noexcept;
    void finish_block (const Run& run, float* const dst_arr[2], int nbr_spl) noexcept;
    void configure_chain () noexcept;
    void update_bpf () noexcept;
    void saturate_output (float* buf, int nbr_spl) noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _speed = 0;
    bool _hold_flag = false;
    bool _up_flag = false;
    float _fdbk_lvl_tgt = 0;
    float _col_tgt = 0;
    float _col_cur = 0;
    float _ap_dly = 0;
    float _ap_coef = -0.5f;
    double _phi = 0;   // rotation phase, radians, kept within one turn
    float _step = 0;   // radians per sample
    float _ph_ofs = 0; // radians
    float _ph_set = 0;
    float _psi_t = 0;
    float _psi = 0;
    float _fdbk_lvl_cur = 0;
    float _fdbk_state = 0;
    float _col_cos = 1;
    float _col_sin = 0;
    float _bpf_freq = 640;
    float _bpf_q = 0.1f;
    bool _bpf_stale_flag = true;
    bool _bpf_active_flag = false;
    bool _sat_flag = true;
    Phase90Simd<4> _flt_4;
    Phase90Simd<8> _flt_8;
    Phase90Simd<16> _flt_16;
    Phase90Simd<32> _flt_32;
    std::array<Phase90Interface*, _nbr_filters> _flt_arr {};
    int _filter_idx = 0;
    float* _work_ptr = nullptr;
    int _max_blk = 0;
    int _len_4 = 0;
    // State-variable: the centre and Q may jump from block to block without pumping.
    dsp::iir::SvfBandPass _bpf_a;
    dsp::iir::SvfBandPass _bpf_b;
    dsp::iir::AllPass1pChain _ap_chain;
};

} // namespace ziv::pi::phase1
