// Eight-band gate module: parameter events, the exchange record and the band outputs around one
// processing call per block.
#include "modules/classic/Vorlo_FX_Ravev_Evoraz.h"

#include "dsp/processors/rvvz/RavevEvoraz.h"

#include <algorithm>
#include <cstring>

using sorbel::classic::clamp_safe;
using Gate = ziv::pi::rvvz::RavevEvoraz;

namespace
{
// A full move of the side gain from 0 to 1 takes about 1000 samples, roughly 23 ms at 44100 Hz.
constexpr float kSideStep = 0.001f;
}

// The gate is built on host, which is declared before processor, so it exists first and is
// destroyed last. The event pointers are set once and stay valid because the object cannot be
// copied.
Vorlo_FX_Ravev_Evoraz::Vorlo_FX_Ravev_Evoraz (double sampleRate)
    : processor (std::make_unique<Gate> (host))
{
    param_cache.fill (-1.0f);
    for (size_t i = 0; i < event_ptrs.size(); ++i)
        event_ptrs[i] = &events[i];
    set_Samplerate (sampleRate);
}

// Defined here because the header only forward-declares the gate, and unique_ptr needs the
// complete type to delete it.
Vorlo_FX_Ravev_Evoraz::~Vorlo_FX_Ravev_Evoraz() = default;

void Vorlo_FX_Ravev_Evoraz::set_Samplerate (double sampleRate)
{
    sample_rate = sampleRate;
    sample_period = (float) (1.0 / sampleRate);
    int latency = 0;
    // kMaxBlock is announced as the largest block, and filter cuts its input to the same limit.
    // The two must stay equal.
    processor->reset (sample_rate, sorbel::classic::kMaxBlock, latency);
    // The gate starts from its reset values; every parameter is sent again.
    param_cache.fill (-1.0f);
}

void Vorlo_FX_Ravev_Evoraz::scale_sides (float* sideLeft, float* sideRight, int n, float target) noexcept
{
    // Exact comparison works because the ramp below ends on the target itself: from 0.9995 towards
    // 1 the step would give 1.0005, and std::min returns 1.
    if (side_gain == target)
    {
        if (side_gain <= 0.0f)
        {
            std::fill (sideLeft, sideLeft + n, 0.0f);
            std::fill (sideRight, sideRight + n, 0.0f);
        }
        else
            for (int i = 0; i < n; ++i)
            {
                sideLeft[i] *= side_gain;
                sideRight[i] *= side_gain;
            }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        sideLeft[i] *= side_gain;
        sideRight[i] *= side_gain;
        side_gain = side_gain < target ? std::min (side_gain + kSideStep, target)
                                       : std::max (side_gain - kSideStep, target);
    }
}

void Vorlo_FX_Ravev_Evoraz::filter (float* left, float* right, float* sideLeft, float* sideRight,
                                    int n, bool display, const Controls& c)
{
    display_flag = display;
    if (n < 1)
        return;
    // Runs before the early return and without looking at c.on, so the side buffers follow the mix
    // even while the gate is idle. The first mix value of the block is the target for all of it.
    if (sideLeft != nullptr && sideRight != nullptr)
        scale_sides (sideLeft, sideRight, n, clamp_safe (c.dry_wet.first(), 0.0f, 1.0f));
    // With a constant zero mix the output equals the input, so the gate, the fade and the display
    // band all pause.
    if (c.dry_wet.constant_zero())
        return;

    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
        filter_block (left + pos, right + pos, std::min (sorbel::classic::kMaxBlock, n - pos), c, pos);
}

void Vorlo_FX_Ravev_Evoraz::filter_block (float* left, float* right, int n, const Controls& c,
                                          int offset)
{
    if (! fade.begin (c.on))
        return;
    // The copies serve twice: the gate reads them as its source while writing to left and right,
    // and the final mix uses them as the dry signal.
    std::memcpy (dry_l.data(), left, sizeof (float) * (size_t) n);
    std::memcpy (dry_r.data(), right, sizeof (float) * (size_t) n);
    const bool copies = fade.needs_copy (c.on);
    if (copies)
        fade.keep_input (left, right, n);

    // Parameter events, only for changed values (a per-sample band stream sends every block).
    int count = 0;
    // The cache holds -1 after a reset, so the level goes out once and then not again until the
    // next reset.
    if (param_cache[0] != 1.0f)
    {
        param_cache[0] = 1.0f;
        events[(size_t) count++] = ziv::piapi::EventTs::make_param (ziv::pi::rvvz::Param_LVL, 1.0f);
    }
    for (int b = 0; b < kBands; ++b)
    {
        const FxStream s = c.band_level[(size_t) b].from (offset);
        const float v = clamp_safe (s.first(), 0.0f, 1.0f);
        auto& cached = param_cache[(size_t) (1 + b)];
        // A piece sends at most 1 + 8 = 9 events, exactly the size of the events array. The value
        // is the stream's first one in this piece.
        if (v != cached || s.per_sample())
        {
            cached = v;
            events[(size_t) count++] =
                ziv::piapi::EventTs::make_param (ziv::pi::rvvz::Param_BAND_BASE + b, v);
        }
    }

    // The exchange record: no band links or bypasses, the solos, no inversion, the gate amount,
    // no delta listening, and the display band exported while the display is on.
    record.fill (0.0f);
    // Refilled for every piece because the record is also handed to the gate as an output, so
    // values from the last call may have replaced these settings.
    for (int b = 0; b < kBands; ++b)
    {
        record[(size_t) (Gate::Rec_LINK_SRC + b)] = -1.0f;
        record[(size_t) (Gate::Rec_LINK_MORPH + b)] = 1.0f;
        record[(size_t) (Gate::Rec_BYPASS + b)] = 0.0f;
        record[(size_t) (24 + b)] = -1.0f;
        record[(size_t) (Gate::Rec_SOLO + b)] = c.solo[(size_t) b] ? 1.0f : 0.0f;
    }
    record[Gate::Rec_INVERT] = 0.0f;
    record[Gate::Rec_AMOUNT] = clamp_safe (c.general, 0.0f, 1.0f);
    record[Gate::Rec_DELTA] = 0.0f;
    record[Gate::Rec_EXPORT_IDX] = (float) display_band;
    record[Gate::Rec_EXPORT_ON] = display_flag ? 1.0f : 0.0f;

    // Only the display band is exported, so clearing first keeps older audio of the other bands
    // from being shown again. Just the first n samples are touched.
    for (auto& band : band_out)
        std::fill (band.begin(), band.begin() + n, 0.0f);

    const float* src[2] = { dry_l.data(), dry_r.data() };
    std::array<float*, Gate::Out_NBR_ELT> dst {};
    dst[Gate::Out_MAIN] = left;
    dst[Gate::Out_MAIN + 1] = right;
    for (int b = 0; b < kBands; ++b)
    {
        // Left outputs take the slots 0 to 7 of band_out and right outputs 8 to 15, so band 3 uses
        // 3 and 11. get_band_output relies on this layout.
        dst[(size_t) (Gate::Out_EXPORT_0 + b)] = band_out[(size_t) b].data();
        dst[(size_t) (Gate::Out_EXPORT_1 + b)] = band_out[(size_t) (kBands + b)].data();
    }
    dst[Gate::Out_REC] = record.data();

    ziv::piapi::ProcInfo info;
    info.dst_arr = dst.data();
    info.src_arr = src;
    info.nbr_chn_in = 2;
    info.nbr_chn_out = Gate::Out_NBR_ELT;
    info.nbr_spl = n;
    info.evt_arr = event_ptrs.data();
    info.nbr_evt = count;
    processor->process_block (info);

    // Moves on after each processed piece, with the display on or off, so eight pieces visit every
    // band.
    display_band = (display_band + 1) % kBands;

    // The stream is advanced by the piece's offset so that the mix stays aligned with the audio.
    const FxStream mix = c.dry_wet.from (offset);
    if (mix.per_sample() || mix.first() != 1.0f)
    {
        sorbel::classic::mix_dry_wet (left, dry_l.data(), mix, n);
        sorbel::classic::mix_dry_wet (right, dry_r.data(), mix, n);
    }
    if (copies)
        fade.apply (left, right, n, c.on);
}
