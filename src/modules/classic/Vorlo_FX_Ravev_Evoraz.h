// "Ravev Evoraz": an eight-band noise gate. The signal work is the DSP library's multiband gate,
// which this module owns and drives with parameter events, its band outputs and its exchange
// record; the module adds band solos, the gate amount, a display band export, a pair of optional
// side buffers scaled by the mix, the dry/wet mix and the on/off crossfade.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "modules/classic/ClassicCommon.h"

#include <array>
#include <memory>

namespace ziv::pi::rvvz
{
class RavevEvoraz;
}

class Vorlo_FX_Ravev_Evoraz
{
public:
    using FxStream = sorbel::classic::FxStream;

    static constexpr int kBands = 8;
    static constexpr int kRecordSize = 64;

    struct Controls
    {
        std::array<FxStream, kBands> band_level {}; // 0..1, the gate threshold of each band
        std::array<bool, kBands> solo {};
        float general = 1.0f;                       // gate amount 0..1 (0 bypasses the gate)
        FxStream dry_wet {};                        // 0..1; also the side buffers' gain target
        bool on = false;
    };

    // sampleRate in Hz; builds and resets the gate.
    explicit Vorlo_FX_Ravev_Evoraz (double sampleRate);
    ~Vorlo_FX_Ravev_Evoraz();

    Vorlo_FX_Ravev_Evoraz (const Vorlo_FX_Ravev_Evoraz&) = delete;
    Vorlo_FX_Ravev_Evoraz& operator= (const Vorlo_FX_Ravev_Evoraz&) = delete;

    // Stores the rate (Hz) and resets the gate; its latency is not compensated.
    void set_Samplerate (double sampleRate);

    // One block in place on left/right. sideLeft/sideRight (both or neither) are only scaled by
    // a gain that follows the mix at 0.001 per sample. display copies the display band into the
    // band outputs. Any n is accepted.
    void filter (float* left, float* right, float* sideLeft, float* sideRight, int n, bool display,
                 const Controls& controls);

    float get_fade() const noexcept { return fade.level; }
    float get_side_gain() const noexcept { return side_gain; }
    int get_display_band() const noexcept { return display_band; }
    // The exchange record after the last processed block (per-band gains and meters at 0..23).
    const std::array<float, kRecordSize>& get_record() const noexcept { return record; }
    // The display band's output of the last processed block (channel 0 left, 1 right).
    const float* get_band_output (int band, int channel) const noexcept
    {
        return band_out[(size_t) (channel * kBands + band)].data();
    }

private:
    void scale_sides (float* sideLeft, float* sideRight, int n, float target) noexcept;
    void filter_block (float* left, float* right, int n, const Controls& c, int offset);

    double sample_rate = 44100.0;
    float sample_period = 1.0f / 44100.0f;
    int display_band = 0;
    float side_gain = 0.0f;
    bool display_flag = false;
    ziv::PluginPoolHostMini host;
    std::unique_ptr<ziv::pi::rvvz::RavevEvoraz> processor;
    alignas (16) std::array<float, sorbel::classic::kMaxBlock> dry_l {};
    alignas (16) std::array<float, sorbel::classic::kMaxBlock> dry_r {};
    std::array<std::array<float, sorbel::classic::kMaxBlock>, 2 * kBands> band_out {};
    std::array<float, kRecordSize> record {};
    std::array<float, 1 + kBands> param_cache {};
    std::array<ziv::piapi::EventTs, 1 + kBands> events {};
    std::array<const ziv::piapi::EventTs*, 1 + kBands> event_ptrs {};
    sorbel::classic::OnOffFade fade;
};
