// The multi-effect's frame: construction and re-tuning, the on/off fade, chunking, the setting
// crossfade, the limiter and the level and dry/wet stage, and the dispatch to the kinds.
#include "modules/multifx/SORBEL_MultiFX.h"

#include "modules/multifx/MultiFxCommon.h"
#include "modules/multifx/SORBEL_ZIV_DECIMATE.h"
#include "modules/multifx/SORBEL_ZIV_DelayKinds.h"
#include "modules/multifx/SORBEL_ZIV_MIX_EQ.h"
#include "modules/multifx/SORBEL_ZIV_ParametricEQ.h"
#include "modules/multifx/SORBEL_ZIV_RECTIFY.h"
#include "modules/multifx/SORBEL_ZIV_SUB.h"
#include "modules/multifx/SORBEL_ZIV_TREMOLO.h"
#include "modules/multifx/SORBEL_ZIV_ZERO.h"
#include "wrappers/KQ_ColorMe.h"
#include "wrappers/KQ_FrequencyShifter.h"
#include "wrappers/KQ_Squeezer.h"

#include <algorithm>
#include <cmath>

using namespace sorbel::multifx;

namespace
{
// Constructor and set_Samplerate both pass their rate through here, so sample_rate is finite and
// at least 2000 Hz, and the divisions by it elsewhere cannot hit zero. A NaN or a rate of 0
// becomes 44100.
double usable_rate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= 2000.0 ? rate : 44100.0;
}

constexpr float kEnableStep = 0.005f; // 200 samples from off to on

// A stream seen from sample `offset` on; a constant or absent stream is unchanged.
const float* advance (const float* data, int64_t stride, int64_t offset) noexcept
{
    return data != nullptr && stride > 0 ? data + offset * stride : data;
}

bool is_limited (int kind) noexcept
{
    // These kinds keep their own level: the frequency shifts and the vowel filter are scaled
    // down already, the equaliser morph must stay exactly transparent at "FREQ" 0.
    return kind != SORBEL_MultiFX::FREQ_SHIFT && kind != SORBEL_MultiFX::SYLAB && kind != SORBEL_MultiFX::MIX_EQ;
}
}

// The buffer initialisers read sample_rate and max_block, so the class has to declare those two
// before the buffers. max_block is also the longest call filter accepts; asking for 10 samples
// still gives 64.
SORBEL_MultiFX::SORBEL_MultiFX (double sampleRate, int64_t maxBlock)
: sample_rate (usable_rate (sampleRate)),
  max_block (std::max<int64_t> (maxBlock, 64)),
  chunk_dry_left ((size_t) kChunk), chunk_dry_right ((size_t) kChunk),
  enable_dry_left ((size_t) max_block), enable_dry_right ((size_t) max_block),
  scratch_memory ((size_t) kScratchBuffers * kChunk),
  control_memory ((size_t) kChunk),
  shift_delay (line_length (sample_rate, 0.02f))
{
    create_Legacy_FX();
    sub = std::make_unique<SORBEL_ZIV_SUB> (sample_rate);
    a_flange = std::make_unique<SORBEL_ZIV_A_FLANGE> (sample_rate);
    n_phase = std::make_unique<SORBEL_ZIV_N_PHASE> (sample_rate);
    i_comb = std::make_unique<SORBEL_ZIV_I_COMB> (sample_rate);
    phase_cell = std::make_unique<SORBEL_ZIV_PHASE_CELL> (sample_rate);
    mix_eq = std::make_unique<SORBEL_ZIV_MIX_EQ> (sample_rate);
    decimate = std::make_unique<SORBEL_ZIV_DECIMATE> (sample_rate);
    rectify = std::make_unique<SORBEL_ZIV_RECTIFY> (sample_rate);
    for (auto& s : squeezers)
        s = std::make_unique<KQ_Squeezer> (sample_rate, kChunk);
    tremolo = std::make_unique<SORBEL_ZIV_TREMOLO> (sample_rate);
    zero = std::make_unique<SORBEL_ZIV_ZERO> (sample_rate);
    // At gain 0 the effect counts as off, so the first enabled call fades in from the dry signal.
    // Clear_Buffers comes last because it goes through the kinds by pointer and needs them to
    // exist.
    enable_gain = 0.0f;
    Clear_Buffers();
}

SORBEL_MultiFX::~SORBEL_MultiFX() = default;

// Builds the vowel, shifter and bell objects anew at sample_rate, which replaces earlier ones
// together with their state. It allocates, and callers set sample_rate first.
void SORBEL_MultiFX::create_Legacy_FX()
{
    for (auto& v : vowels)
        v = std::make_unique<KQ_ColorMe> (sample_rate, kChunk);
    for (auto& s : shifters)
        s = std::make_unique<KQ_FrequencyShifter> (sample_rate, kChunk);
    for (auto& eq : bell)
    {
        eq = std::make_unique<SORBEL_ZIV_ParametricEQ>(); // 44100 Hz, 440 Hz, Q 0.707, 0 dB
        eq->set_Samplerate (sample_rate);
    }
}

// Allocates through create_Legacy_FX, so it does not belong on the audio thread. The comparison
// uses the cleaned rate, so a repeated call leaves playing state alone. The on/off gain and
// max_block survive a change of rate.
void SORBEL_MultiFX::set_Samplerate (double sampleRate)
{
    const double r = usable_rate (sampleRate);
    if (r == sample_rate)
        return;
    sample_rate = r;
    // At 44100 Hz, 0.02f lies just under 0.02, so the product truncates to 881 samples and the
    // line gets 881 + 16 = 897.
    shift_delay.resize (line_length (r, 0.02f));
    shift_allpass = {};
    create_Legacy_FX();
    sub->set_Samplerate (r);
    a_flange->set_Samplerate (r);
    n_phase->set_Samplerate (r);
    i_comb->set_Samplerate (r);
    phase_cell->set_Samplerate (r);
    mix_eq->set_Samplerate (r);
    decimate->set_Samplerate (r);
    rectify->set_Samplerate (r);
    for (auto& s : squeezers)
        s->set_Samplerate (r);
    tremolo->set_Samplerate (r);
    zero->set_Samplerate (r);
    Clear_Buffers();
}

// Runs for the whole set in Clear_Buffers, and for a single kind when a crossfade reaches its dry
// point. An unknown number does nothing.
void SORBEL_MultiFX::clear_kind (int kind)
{
    switch (kind)
    {
        case BELL:
            for (auto& eq : bell)
                eq->clear_state();
            // Both values lie outside what a cleaned control value or a frequency in Hz can be, so
            // nothing remembered from before the clear can match the next setting.
            bell_cache_freq = -100000.0f;
            bell_cache_key = -1;
            break;
        case FREQ_SHIFT:
            shift_delay.clear();
            shift_allpass = {};
            break;
        case SUB: sub->reset(); break;
        case SYLAB: break; // the vowel filters keep their state
        case A_FLANGE: a_flange->reset(); break;
        case N_PHASE: n_phase->reset(); break;
        case I_COMB: i_comb->reset(); break;
        case PHASE_CELL: phase_cell->reset(); break;
        case MIX_EQ: mix_eq->clear_state(); break;
        case DECIMATE: decimate->reset(); break;
        case RECTIFY: rectify->reset(); break;
        case SQUEEZER:
            // A reset at the same rate and block clears the filter memories; the parameters stay.
            for (auto& s : squeezers)
                s->reset_processor();
            break;
        case TREMOLO: tremolo->reset(); break;
        case ZERO: zero->reset(); break;
        default: break;
    }
}

void SORBEL_MultiFX::clear_crossfade() noexcept
{
    current = {};
    pending = {};
    crossfade_state = idle;
    crossfade_position = 1.0f;
    position = 1.0;
}

// Leaves enable_gain as it is: this clears what the effect remembers, not whether it is on.
// Resetting the crossfade also drops a change still waiting in pending.
void SORBEL_MultiFX::Clear_Buffers()
{
    for (int k = 0; k < kKindCount; ++k)
        clear_kind (k);
    for (auto* v : { &chunk_dry_left, &chunk_dry_right, &enable_dry_left, &enable_dry_right, &scratch_memory,
                     &control_memory })
        std::fill (v->begin(), v->end(), 0.0f);
    clear_crossfade();
}

// Processes in place. A call refused by the first test leaves the audio dry and moves neither the
// on/off fade nor the crossfade. The control streams may be null: level and dryWet then count as
// 1.
void SORBEL_MultiFX::filter (float* left, float* right, int kind, const float* freq, int64_t freqStride,
                             int selector, bool var, bool stereo, bool inv, const float* level, int64_t levelStride,
                             const float* dryWet, int64_t dryWetStride, bool enable, int64_t n)
{
    if (kind < 0 || kind >= kKindCount || left == nullptr || right == nullptr || n <= 0 || n > max_block)
        return;
    // The exact comparison with 0 works because the fade loop below snaps its last step to exactly
    // 0. While off, a disabled call costs nothing and passes the input through.
    if (enable_gain == 0.0f)
    {
        if (! enable)
            return;
        // Sample 0 is mixed at 0.005, sample 1 at 0.010, and sample 199 is the first at full gain.
        enable_gain = kEnableStep;
    }

    // The selector is clamped before requests are compared, so going from 11 to 15 is no change
    // and starts no crossfade.
    const Setting request { kind, std::clamp (selector, 0, kSelectors - 1), var, stereo, inv };
    // Also true at full gain when enable has just gone false, since the fade-out needs the input
    // as well. The copy has to be taken before the chunks overwrite left and right.
    const bool fading = enable_gain < 1.0f || ! enable;
    if (fading)
    {
        std::copy_n (left, n, enable_dry_left.begin());
        std::copy_n (right, n, enable_dry_right.begin());
    }

    // The per-chunk buffers hold kChunk samples, so chunk_length must not exceed that. The streams
    // move on with the audio, while a held value stays at its first element.
    for (int64_t pos = 0; pos < n; pos += chunk_length)
        filter_INTERNAL (left + pos, right + pos, request, advance (freq, freqStride, pos), freqStride,
                         advance (level, levelStride, pos), levelStride, advance (dryWet, dryWetStride, pos),
                         dryWetStride, std::min (chunk_length, n - pos));

    if (! fading)
        return;
    for (int64_t i = 0; i < n; ++i)
    {
        const float g = enable_gain;
        const auto k = (size_t) i;
        left[i] = (1.0f - g) * enable_dry_left[k] + g * left[i];
        right[i] = (1.0f - g) * enable_dry_right[k] + g * right[i];
        // Snapped at the ends so that float steps cannot leave a sliver of a fade behind.
        if (enable)
            enable_gain = g + kEnableStep > 1.0f - 0.5f * kEnableStep ? 1.0f : g + kEnableStep;
        else
            enable_gain = g - kEnableStep < 0.5f * kEnableStep ? 0.0f : g - kEnableStep;
    }
    // The fade has reached silence of the effect, so clearing here cannot be heard, and the next
    // enable starts without old tails. Samples after the zero point in this block were already
    // mixed fully dry.
    if (enable_gain == 0.0f)
        Clear_Buffers();
}

// Runs one chunk of the setting crossfade. Two settings are not rendered side by side: the current
// one fades to the dry input, is swapped for the pending one there, and that one fades up from
// dry. position runs from 0 to 1 in each half.
void SORBEL_MultiFX::filter_INTERNAL (float* left, float* right, const Setting& request, const float* freq,
                                      int64_t freqStride, const float* level, int64_t levelStride,
                                      const float* dryWet, int64_t dryWetStride, int64_t n)
{
    // The chunk's "FREQ", cleaned once for every kind.
    Control x;
    if (freq != nullptr)
    {
        float* clean = control_memory.data();
        if (freqStride > 0)
        {
            for (int64_t i = 0; i < n; ++i)
                clean[i] = unit_value (freq[i * freqStride]);
            x = { clean, 1 };
        }
        else
        {
            clean[0] = unit_value (freq[0]);
            x = { clean, 0 };
        }
    }
    // Captures by reference, so it plays whatever current holds at the moment of the call. It also
    // fills the chunk_dry buffers, which is why it must run before either fade step.
    const auto render = [&] { filter_INTERNAL_SINGLE (left, right, current, x, level, levelStride, dryWet, dryWetStride, n); };

    // A negative kind means nothing is playing yet, so the request is taken at once, without a
    // crossfade.
    if (current.kind < 0)
    {
        current = request;
        crossfade_state = idle;
        position = 1.0;
        crossfade_position = 1.0f;
        render();
        return;
    }

    switch (crossfade_state)
    {
        case idle:
            if (request == current)
            {
                render();
                return;
            }
            pending = request;
            crossfade_state = fading_out;
            position = 0.0;
            break;
        case fading_out:
            // Mirroring position keeps the wet share unbroken because smoothstep (1 - p) = 1 -
            // smoothstep (p). Fading out at 0.3 leaves 1 - 0.216 = 0.784 wet, and fading in at 0.7
            // gives 0.784 too.
            if (request == current)
            {
                // Back to what is playing: turn round from the same point, with nothing cleared.
                position = 1.0 - position;
                pending = {};
                crossfade_state = fading_in;
                render();
                fade_in_step (left, right, n);
                return;
            }
            // A further change during the fade-out just replaces the target. The fade goes on from
            // where it is, and the setting passed over is not heard.
            pending = request;
            break;
        default: // fading in
            if (request == current)
            {
                render();
                fade_in_step (left, right, n);
                return;
            }
            crossfade_state = fading_out;
            // The same mirroring the other way: a fade-in at 0.25 is 0.156 wet, and a fade-out at
            // 0.75 starts from that same level.
            position = 1.0 - position;
            pending = request;
            break;
    }
    render();
    fade_out_step (left, right, n);
}

// Moves the chunk from wet to dry over 25 ms. At 48000 Hz that is 1200 steps; the 1.0e-9 tolerance
// lets their rounded sum count as 1.
void SORBEL_MultiFX::fade_out_step (float* left, float* right, int64_t n)
{
    const double step = 1.0 / std::max (1.0, 0.025 * sample_rate);
    for (int64_t i = 0; i < n; ++i)
    {
        const float s = smoothstep ((float) position);
        const auto k = (size_t) i;
        left[i] += (chunk_dry_left[k] - left[i]) * s;
        right[i] += (chunk_dry_right[k] - right[i]) * s;
        position += step;
        if (position >= 1.0 - 1.0e-9)
        {
            // Fully dry: the rest of the chunk is the input, and the new setting starts clean.
            for (int64_t j = i + 1; j < n; ++j)
            {
                left[j] = chunk_dry_left[(size_t) j];
                right[j] = chunk_dry_right[(size_t) j];
            }
            // The order matters: current takes the new setting before pending is emptied, and
            // clear_kind then acts on the new kind. The output is fully dry here, so the clearing
            // makes no click. The new setting is first rendered with the next chunk.
            current = pending;
            pending = {};
            clear_kind (current.kind);
            crossfade_state = fading_in;
            position = 0.0;
            break;
        }
    }
    crossfade_position = (float) position;
}

// Starts at position 0 fully dry, where fade_out_step ended, or at a mirrored point after a
// turn-round. Samples after the end of the fade stay as rendered.
void SORBEL_MultiFX::fade_in_step (float* left, float* right, int64_t n)
{
    const double step = 1.0 / std::max (1.0, 0.025 * sample_rate);
    for (int64_t i = 0; i < n; ++i)
    {
        const float s = smoothstep ((float) position);
        const auto k = (size_t) i;
        left[i] = chunk_dry_left[k] + (left[i] - chunk_dry_left[k]) * s;
        right[i] = chunk_dry_right[k] + (right[i] - chunk_dry_right[k]) * s;
        position += step;
        if (position >= 1.0 - 1.0e-9)
        {
            crossfade_state = idle;
            position = 1.0;
            break;
        }
    }
    crossfade_position = (float) position;
}

// Renders one setting over one chunk: kind, limiter, then level and dry/wet. Needs n of at least
// 1, since the first stream values are read without a check.
void SORBEL_MultiFX::filter_INTERNAL_SINGLE (float* left, float* right, const Setting& s, const Control& x,
                                             const float* level, int64_t levelStride, const float* dryWet,
                                             int64_t dryWetStride, int64_t n)
{
    // The kinds overwrite their input, so the copy comes first. It is made even when fully wet,
    // because the crossfade steps read it after this returns.
    std::copy_n (left, n, chunk_dry_left.begin());
    std::copy_n (right, n, chunk_dry_right.begin());

    const float* xd = x.data;
    const int64_t xs = x.stride;
    switch (s.kind)
    {
        case BELL: filter_BELL (left, right, x, s, n); break;
        case FREQ_SHIFT: filter_FREQ_SHIFT (left, right, x, s, n); break;
        case SUB: sub->filter_SUB (left, right, xd, xs, s.selector, s.var, s.inv, n); break;
        case SYLAB: filter_SYLAB (left, right, x, s, n); break;
        case A_FLANGE: a_flange->filter_A_FLANGE (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case N_PHASE: n_phase->filter_N_PHASE (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case I_COMB: i_comb->filter_I_COMB (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case PHASE_CELL:
            phase_cell->filter_PHASE_CELL (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n);
            break;
        case MIX_EQ: mix_eq->filter_MIX_EQ (left, right, xd, xs, s.selector, s.var, s.inv, n); break;
        case DECIMATE: decimate->filter_DECIMATE (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case RECTIFY: rectify->filter_RECTIFY (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case SQUEEZER: filter_SQUEEZER (left, right, x, s, n); break;
        case TREMOLO: tremolo->filter_TREMOLO (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        case ZERO: zero->filter_ZERO (left, right, xd, xs, s.selector, s.var, s.stereo, s.inv, n); break;
        default: break;
    }

    // Limiting comes before the level, so a wet sample of 2 becomes 1.2 and is then scaled. The
    // dry share added below is not limited.
    if (is_limited (s.kind))
        for (int64_t i = 0; i < n; ++i)
        {
            left[i] = soft_limit (left[i]);
            right[i] = soft_limit (right[i]);
        }

    // out = wet x dw x level + dry x (1 - dw); all wet at full level needs no arithmetic.
    const float dw0 = dryWet != nullptr ? unit_value (dryWet[0]) : 1.0f;
    // An absent stream means 1 here, unlike control_at, where it reads 0. A value that is not
    // finite still becomes 0.
    const float lv0 = level != nullptr ? unit_value (level[0]) : 1.0f;
    const bool constant = (dryWet == nullptr || dryWetStride <= 0) && (level == nullptr || levelStride <= 0);
    if (constant && dw0 == 1.0f && lv0 == 1.0f)
        return;
    // Level scales the wet part alone. With dw = 0.5 and lv = 0.5, wet 0.8 and dry 0.4 give 0.2 +
    // 0.2 = 0.4; at dw = 0 the level has no effect.
    for (int64_t i = 0; i < n; ++i)
    {
        const float dw = dryWet != nullptr && dryWetStride > 0 ? unit_value (dryWet[i * dryWetStride]) : dw0;
        const float lv = level != nullptr && levelStride > 0 ? unit_value (level[i * levelStride]) : lv0;
        const auto k = (size_t) i;
        left[i] = left[i] * dw * lv + chunk_dry_left[k] * (1.0f - dw);
        right[i] = right[i] * dw * lv + chunk_dry_right[k] * (1.0f - dw);
    }
}
