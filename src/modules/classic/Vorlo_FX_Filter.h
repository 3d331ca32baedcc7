// "Filter": one stereo filter chosen among 15 types (0..2 the module's own state-variable low,
// band and high pass; 3..12 the ten modes of the ladder filter wrapper; 13..14 the vowel formant
// filter), an optional all-pass distortion before or after it, a dry/wet mix and an on/off
// crossfade.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "modules/classic/ClassicCommon.h"

#include <array>
#include <memory>

class KQ_DistApf;
class KQ_MoogLpf;

namespace ziv::pi::colorme
{
class ColorMe;
}

class Vorlo_FX_Filter
{
public:
    using FxStream = sorbel::classic::FxStream;

    static constexpr int kTypes = 15;
    static constexpr int kFormantParams = 14;

    struct Controls
    {
        FxStream cutoff {};     // 0..1 over 20 Hz .. 20480 Hz (logarithmic)
        float reso = 0.0f;      // 0..1: Q 0.25 .. 22
        int type = 0;           // 0..14
        FxStream transpose {};  // 0..1, 0.5 neutral: shifts the cutoff range
        bool pole3 = false;     // three formants instead of two (types 13, 14)
        FxStream apf_gain {};
        FxStream apf_slew {};
        bool apf_pre = false;   // all-pass distortion before the filter (else after it)
        FxStream apf_mix {};    // a constant 0 skips the all-pass distortion
        FxStream dry_wet {};
        bool on = false;
    };

    // sampleRate in Hz; builds the formant processor and the two wrappers.
    explicit Vorlo_FX_Filter (double sampleRate);
    ~Vorlo_FX_Filter();

    Vorlo_FX_Filter (const Vorlo_FX_Filter&) = delete;
    Vorlo_FX_Filter& operator= (const Vorlo_FX_Filter&) = delete;

    // Re-tunes only when sampleRate (Hz) differs: filter states cleared, the formant processor
    // and the wrappers reset for the new rate.
    void set_Samplerate (double sampleRate);

    // One block in place; any n is accepted.
    void filter (float* left, float* right, int n, const Controls& controls);

    float get_fade() const noexcept { return fade.level; }
    // The state-variable filter's Q and the number of coefficient updates so far (for tests).
    double get_q() const noexcept { return 1.0 / k; }
    int64_t get_coefficient_updates() const noexcept { return updates; }

private:
    struct Svf
    {
        double s1 = 0.0, s2 = 0.0;
    };

    void filter_block (float* left, float* right, int n, const Controls& c, int offset);
    void update_coefficients (float shapedCutoff) noexcept;
    void run_svf (float* left, float* right, int n, FxStream cutoff, float transpose) noexcept;
    void run_ladder (float* left, float* right, int n, FxStream cutoff, float transpose, float reso,
                     int mode);
    void run_formant (float* left, float* right, int n, const Controls& c, FxStream cutoff,
                      FxStream transpose);
    void run_allpass_distortion (float* left, float* right, int n, const Controls& c, int offset);

    double sample_rate = 44100.0;
    static constexpr float kQScale = 21.75f;
    float last_cutoff = -1.0f; // first cutoff value of the last update; -1 forces one
    float last_q = -1.0f;
    int last_type = -1;
    bool last_pole3 = false;
    float last_transpose = -1.0f;

    // State-variable filter coefficients (both channels) and weights of the chosen output.
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, m0 = 0.0, m1 = 0.0, m2 = 1.0, k = 4.0;
    Svf svf_l, svf_r;
    int update_counter = 0;
    int64_t updates = 0;

    std::array<float, sorbel::classic::kMaxBlock> dry_l {}, dry_r {};
    alignas (16) std::array<float, sorbel::classic::kMaxBlock> cutoff_buffer {};
    alignas (16) std::array<float, sorbel::classic::kMaxBlock> formant_in_l {};
    alignas (16) std::array<float, sorbel::classic::kMaxBlock> formant_in_r {};

    std::array<float, kFormantParams> formant_cache {};
    std::array<ziv::piapi::EventTs, kFormantParams> formant_events {};
    std::array<const ziv::piapi::EventTs*, kFormantParams> formant_event_ptrs {};
    ziv::PluginPoolHostMini host;
    std::unique_ptr<ziv::pi::colorme::ColorMe> formant;
    std::unique_ptr<KQ_DistApf> allpass_distortion;
    std::unique_ptr<KQ_MoogLpf> ladder;
    sorbel::classic::OnOffFade fade;
};
