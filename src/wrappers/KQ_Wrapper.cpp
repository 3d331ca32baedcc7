// The processor wrapper pattern shared by every KQ_ wrapper.
#include "wrappers/KQ_Wrapper.h"

#include "dsp/foundation/mix/StereoGains.h"

#include <algorithm>
#include <cmath>
#include <limits>

KQ_Wrapper::KQ_Wrapper (double sampleRate, long blockLength, int paramCount, ProcessorMaker maker)
: sample_rate (usable_rate (sampleRate)),
  block_length (std::max (1L, blockLength)),
  param_count (paramCount)
{
    fed_count = paramCount;
    // The processor buffers are 1024 floats as in every wrapper, longer only for a wrapper built
    // for longer blocks.
    const size_t procLength = (size_t) std::max (1024L, block_length);
    proc_in_left.assign (procLength, 0.0f);
    proc_in_right.assign (procLength, 0.0f);
    proc_out_left.assign (procLength, 0.0f);
    proc_out_right.assign (procLength, 0.0f);

    host.set_plugin_id (-1);
    processor = maker (host);
    reset_processor();

    dry_left.assign ((size_t) block_length, 0.0f);
    dry_right.assign ((size_t) block_length, 0.0f);
    dry_read_left = dry_left.data();
    dry_read_right = dry_right.data();

    // NaN equals no value, so the first processed block sends every parameter. One spare event
    // record: the Moog filter may send its cutoff twice in a block.
    cache.assign ((size_t) param_count, std::numeric_limits<float>::quiet_NaN());
    events.resize ((size_t) param_count + 1);
    event_pointers.resize (events.size() + 1);

    buffer_dst[0] = proc_out_left.data();
    buffer_dst[1] = proc_out_right.data();
    input_src[0] = proc_in_left.data();
    input_src[1] = proc_in_right.data();
    proc_info.src_arr = input_src;
    proc_info.nbr_chn_in = 2;
    proc_info.nbr_chn_out = 2;
    proc_info.evt_arr = event_pointers.data();
}

KQ_Wrapper::~KQ_Wrapper() = default;

double KQ_Wrapper::usable_rate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate >= 2000.0 ? sampleRate : 44100.0;
}

void KQ_Wrapper::set_Samplerate (double sampleRate)
{
    sample_rate = usable_rate (sampleRate);
    reset_processor();
}

void KQ_Wrapper::reset_processor()
{
    int latency = 0;
    processor->reset (sample_rate, (int) block_length, latency);
    fresh = true;
    ++reset_count;
}

void KQ_Wrapper::reset_processor_to_switch_on()
{
    if (processor_fresh())
        return;
    reset_processor();
}

void KQ_Wrapper::clear_after_fault() noexcept
{
    clear_pending = true;
    clear_own_state();
}

void KQ_Wrapper::set_enable_level (float level) noexcept
{
    enable_level = std::isfinite (level) ? std::clamp (level, 0.0f, 1.0f) : 0.0f;
}

bool KQ_Wrapper::enter_enable (bool enable)
{
    if (enable_level == 0.0f)
    {
        if (! enable)
            return false;
        enable_level = fade_start;
        on_switch_on();
    }
    return true;
}

void KQ_Wrapper::copy_dry (const float* left, const float* right, long n) noexcept
{
    std::copy_n (left, n, dry_left.data());
    std::copy_n (right, n, dry_right.data());
    dry_read_left = dry_left.data();
    dry_read_right = dry_right.data();
}

void KQ_Wrapper::send_value (int index, float value, int timestamp) noexcept
{
    if (std::isnan (value) || index < 0 || index >= param_count || event_count >= (int) events.size())
        return;
    value = std::clamp (value, 0.0f, 1.0f);
    cache[(size_t) index] = value;
    events[(size_t) event_count] = ziv::piapi::EventTs::make_param (index, value, timestamp);
    ++event_count;
}

void KQ_Wrapper::run_processor (float* left, float* right, long n, float wetScale)
{
    std::copy_n (left, n, proc_in_left.data());
    std::copy_n (right, n, proc_in_right.data());
    run_processor_on_input (left, right, n, wetScale);
}

void KQ_Wrapper::run_processor_on_input (float* left, float* right, long n, float wetScale)
{
    // A wrapper whose input copy is its dry block has no such hook (see input_is_dry): the call
    // to the default that does nothing is left out.
    if (! input_is_dry)
        shape_processor_input (proc_in_left.data(), proc_in_right.data(), n);
    proc_info.src_arr = input_src;
    process_with_events (left, right, n, wetScale);
}

void KQ_Wrapper::run_processor_in_place (float* left, float* right, long n, float wetScale)
{
    block_src[0] = left;
    block_src[1] = right;
    proc_info.src_arr = block_src;
    process_with_events (left, right, n, wetScale);
}

void KQ_Wrapper::process_with_events (float* left, float* right, long n, float wetScale)
{
    // Stable insertion sort by timestamp: a handful of events, and no allocation. A pending
    // clear request goes first, so the block's parameter values apply to the cleared processor.
    const int first = clear_pending ? 1 : 0;
    if (clear_pending)
        event_pointers[0] = &clear_event;
    clear_pending = false;
    const int total = event_count + first;
    for (int i = 0; i < event_count; ++i)
        event_pointers[(size_t) (i + first)] = &events[(size_t) i];
    for (int i = first + 1; i < total; ++i)
    {
        const auto* e = event_pointers[(size_t) i];
        int j = i;
        for (; j > first && event_pointers[(size_t) j - 1]->timestamp > e->timestamp; --j)
            event_pointers[(size_t) j] = event_pointers[(size_t) j - 1];
        event_pointers[(size_t) j] = e;
    }

    // Straight into the block, where the processor allows it (one buffer for both channels
    // would be two outputs in one: that takes the copies).
    const bool direct = writes_block_directly() && left != right;
    if (direct)
    {
        block_dst[0] = left;
        block_dst[1] = right;
    }
    proc_info.dst_arr = direct ? block_dst : buffer_dst;
    proc_info.nbr_spl = (int) n;
    proc_info.nbr_evt = total;
    fresh = false;
    processor->process_block (proc_info);

    // The scaled forms take the mix kernels' eight-sample steps (the same products).
    using ziv::dsp::mix::StereoGains;
    if (direct)
    {
        if (wetScale != 1.0f)
            StereoGains::scale (left, right, (int) n, wetScale, wetScale);
        return;
    }
    if (wetScale == 1.0f)
    {
        std::copy_n (proc_out_left.data(), n, left);
        std::copy_n (proc_out_right.data(), n, right);
    }
    else
        StereoGains::scale_from (left, right, proc_out_left.data(), proc_out_right.data(), (int) n, wetScale, wetScale);
}

void KQ_Wrapper::blend_dry_wet (float* left, float* right, KQ_Stream mix, long n, bool treatAsConstant) const noexcept
{
    const bool perSample = mix.per_sample() && ! treatAsConstant;
    const float m0 = mix.first();
    // Full dry and full wet meet at 0.5; values outside 0..1 are not clamped.
    const auto wet_of = [] (float m) { return std::min (1.0f, 2.0f * m); };
    const auto dry_of = [] (float m) { return std::min (1.0f, 2.0f - 2.0f * m); };
    if (! perSample)
    {
        // One pair of weights for the block, made once.
        ziv::dsp::mix::StereoGains::blend (left, right, dry_read_left, dry_read_right, (int) n, wet_of (m0), dry_of (m0));
        return;
    }
    for (long i = 0; i < n; ++i)
    {
        const float m = mix.data[i];
        const float wet = wet_of (m);
        const float dry = dry_of (m);
        left[i] = wet * left[i] + dry * dry_read_left[i];
        right[i] = wet * right[i] + dry * dry_read_right[i];
    }
}

void KQ_Wrapper::run_enable_fade (float* left, float* right, bool enable, long n, float step) noexcept
{
    // The dry copies hold the block's input, so the crossfade needs no copy of its own.
    for (long i = 0; i < n; ++i)
    {
        const float f = enable_level;
        left[i] = (1.0f - f) * dry_read_left[i] + f * left[i];
        right[i] = (1.0f - f) * dry_read_right[i] + f * right[i];
        if (enable)
            enable_level = std::min (1.0f, f + step);
        else
        {
            const float down = f - step;
            enable_level = down <= 0.0f ? 0.0f : down;
        }
    }
}

void KQ_Wrapper::filter_block (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n)
{
    processed = false;
    if (n < 1)
        return;
    n = std::min (n, block_length);
    if (! enter_enable (enable))
        return;
    if (skip_at_zero_mix && is_constant_zero (mix))
        return;

    processed = true;
    if (conditions_input)
        condition_input (left, right, n);
    const bool readsDry = reads_dry (mix, enable);
    if (readsDry)
    {
        // The processor's input copy is the block as it came: read as the dry block, it saves
        // the copies of its own.
        if (dry_from_input())
        {
            dry_read_left = proc_in_left.data();
            dry_read_right = proc_in_right.data();
        }
        else
            copy_dry (left, right, n);
    }

    begin_events();
    offer_streams (params, std::min (fed_count, param_count));

    // A block that reads no dry copy needs no input copy where the processor runs in place.
    if (! readsDry && runs_in_place() && left != right)
        run_processor_in_place (left, right, n, wet_scale);
    else
        run_processor (left, right, n, wet_scale);
    if (shapes_wet)
        shape_wet (left, right, n);
    apply_dry_wet (left, right, mix, n, false);
    apply_enable_fade (left, right, enable, n, fade_step);
}
