// The processor wrapper pattern: one DSP-library processor inside a slot or a module. Parameter
// value streams become time-stamped events, the in-place left/right buffers become the
// processor's own aligned input and output buffers, and the "Dry/Wet" and "On" controls become a
// dry/wet law and a click-free enable crossfade that the processor does not have itself.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// One parameter value stream: stride 0 means element 0 holds the value of the whole block,
// any other stride one value per sample. Values are normalised 0..1.
struct KQ_Stream
{
    const float* data = nullptr;
    long stride = 0;

    bool per_sample() const noexcept { return stride != 0; }
    float first() const noexcept { return data[0]; }
    float at (long i) const noexcept { return data[stride != 0 ? i : 0]; }
    // The same stream seen from sample `offset` on (a constant stream is unchanged).
    KQ_Stream from (long offset) const noexcept { return stride != 0 ? KQ_Stream { data + offset, stride } : *this; }
};

// Whether processor P states that it writes exactly nbr_spl samples of each output, at any
// alignment, without reading them first (so it may write into the caller's block in place of its
// own output buffers). A processor that says nothing keeps the copy.
template <class P>
constexpr bool kq_writes_exact_output() noexcept
{
    if constexpr (requires { P::_exact_output; })
        return P::_exact_output;
    else
        return false;
}

// Whether processor P, besides writing its outputs exactly (kq_writes_exact_output), states that
// its outputs may be its inputs, channel for channel: it reads every input sample it uses before
// it writes that sample of the output, and never reads back an input sample it has written over,
// at any alignment. A caller's block may then be its input and its output at once.
template <class P>
constexpr bool kq_runs_in_place() noexcept
{
    if constexpr (requires { P::_in_place; })
        return P::_in_place && kq_writes_exact_output<P>();
    else
        return false;
}

class KQ_Wrapper
{
public:
    virtual ~KQ_Wrapper();
    KQ_Wrapper (const KQ_Wrapper&) = delete;
    KQ_Wrapper& operator= (const KQ_Wrapper&) = delete;

    // A rate below 2000 Hz, or one that is not finite, is taken as 44100 Hz.
    static double usable_rate (double sampleRate) noexcept;

    // Keeps the rate (Hz, floored as above) and resets the processor for it. Runs from set-up,
    // never from the block processing; the cache, the enable level and the buffers stay.
    virtual void set_Samplerate (double sampleRate);

    // Resets the processor at the kept rate and block length; the reported latency is ignored
    // (the dry path is never delayed to match it).
    void reset_processor();
    // The reset of a switch-on from fully off, for the wrappers whose switch-on resets (the delay,
    // the Moog filter, the plate reverb): a processor that has neither run nor been handed out
    // since its last reset is left as it is (the rate only changes through a reset). Their reset of a reset
    // processor makes the state it holds, and it writes megabytes in the block a patch or a
    // randomize switches them on. (Not every processor's reset is idempotent: the others reset.)
    void reset_processor_to_switch_on();
    // Whether the processor is as its last reset left it: nothing has run or reached it since.
    bool processor_fresh() const noexcept { return fresh; }
    // The resets made, for tests.
    uint64_t get_reset_count() const noexcept { return reset_count; }

    // After the slot's output held a sample that is not a number: the processor clears its filter
    // and delay memories (its parameters jumping to their targets) at the start of its next block,
    // and the wrapper clears its own memories now. Allocates nothing.
    void clear_after_fault() noexcept;

    // Position of the enable crossfade, 0..1; the slot's activity test reads it.
    float get_enable_level() const noexcept { return enable_level; }
    // For owners that restart the wrapper from off: 0..1 (clamped).
    void set_enable_level (float level) noexcept;

    // Whether the last call ran the processor (or, in gain-only forms, processed the block).
    bool get_processed() const noexcept { return processed; }
    void clear_processed() noexcept { processed = false; }
    // Whether a block with this enable finds the wrapper switched fully off and leaves it so:
    // filter_block then only clears the processed flag, so an owner may skip gathering its
    // streams and call clear_processed instead.
    bool stays_off (bool enable) const noexcept { return enable_level == 0.0f && ! enable; }

    double get_sample_rate() const noexcept { return sample_rate; }
    long get_block_length() const noexcept { return block_length; }
    int get_param_count() const noexcept { return param_count; }
    // Whoever holds the processor may change it: its next reset is made in full.
    ziv::piapi::PluginInterface& get_processor() noexcept
    {
        fresh = false;
        return *processor;
    }

    // The events handed to the processor by the last call that ran it, in order.
    int get_event_count() const noexcept { return event_count; }
    const ziv::piapi::EventTs& get_event (int i) const noexcept { return events[(size_t) i]; }
    // The last value sent for processor parameter k (-1 before the first).
    float get_cached_value (int k) const noexcept { return std::isnan (cache[(size_t) k]) ? -1.0f : cache[(size_t) k]; }

    // Whether the processor writes its output straight into the caller's block (it states that
    // it writes exactly the block's samples of each output and reads none of them), and whether
    // the processor's input copy serves as the dry copy. keep_copies (for tests, the way to run
    // the same blocks both ways) makes every block take the copies instead.
    bool writes_block_directly() const noexcept { return direct_output && ! copies_kept; }
    bool dry_from_input() const noexcept { return input_is_dry && ! copies_kept; }
    // Whether a block that reads no dry copy runs the processor on the block itself, its input
    // copies left out (a processor that runs in place, with nothing to shape its input).
    bool runs_in_place() const noexcept { return in_place && direct_output && input_is_dry && ! copies_kept; }
    void keep_copies (bool keep) noexcept { copies_kept = keep; }

protected:
    using ProcessorMaker = std::unique_ptr<ziv::piapi::PluginInterface> (*) (ziv::piapi::HostInterface&);

    template <class P>
    static std::unique_ptr<ziv::piapi::PluginInterface> make_processor (ziv::piapi::HostInterface& host)
    {
        return std::make_unique<P> (host);
    }

    // paramCount: processor parameters the wrapper may feed; blockLength: the longest block a
    // call may hand in (the dry copies hold that many samples).
    KQ_Wrapper (double sampleRate, long blockLength, int paramCount, ProcessorMaker maker);

    // The whole pattern for one block of n samples (1..block length) in place on left/right:
    // params holds one stream per processor parameter (null data: not fed), mix is "Dry/Wet".
    void filter_block (float* left, float* right, const KQ_Stream* params, KQ_Stream mix, bool enable, long n);

    // ---- the steps, for wrappers whose frame departs from the pattern

    // Enable entry: a switch-on from fully off starts the level at `start` (and calls
    // on_switch_on); false when the wrapper is fully off and stays off.
    bool enter_enable (bool enable);
    static bool is_constant_zero (KQ_Stream mix) noexcept { return ! mix.per_sample() && mix.first() == 0.0f; }
    // Copies the block's input into the dry copies, which the dry/wet law and the enable
    // crossfade then read.
    void copy_dry (const float* left, const float* right, long n) noexcept;
    // Whether a block with this mix and enable reads the dry copies at all: the dry/wet law does
    // unless the mix holds exactly 1, the enable crossfade unless it is on and fully faded in.
    // A block that reads neither leaves them uncopied (nothing else reads them).
    bool reads_dry (KQ_Stream mix, bool enable) const noexcept
    {
        return mix.per_sample() || ! (mix.first() == 1.0f) || ! (enable && enable_level >= 1.0f);
    }

    // Event list: start it, then offer a stream per parameter. A stream is sent when it is per
    // sample or its first value differs from the cache; NaN is never sent (the last value
    // stays) and values outside 0..1 are clamped, so no processor sees either.
    void begin_events() noexcept { event_count = 0; }
    // Inline: asked of every fed parameter each block, and nearly always answered by the cache
    // (a wrapper offering ten streams a block kept it out of line, a call for each).
    [[gnu::always_inline]] void offer_param (int index, KQ_Stream s) noexcept
    {
        if (index < 0 || index >= param_count)
            return;
        offer_in_range (index, s);
    }
    // offer_param for an index known to be 0..param count - 1.
    [[gnu::always_inline]] void offer_in_range (int index, KQ_Stream s) noexcept
    {
        if (s.data == nullptr)
            return;
        const float v = s.first();
        const float cached = cache[(size_t) index];
        // The usual answer first, by the bits (one integer comparison): the cache holds only
        // values 0..1 (NaN before the first), so a constant of the same bits is either one of them,
        // which would clamp to itself, or a NaN, which is never sent. (-0 against 0 is left to the
        // comparison below.)
        if (! s.per_sample() && std::bit_cast<uint32_t> (v) == std::bit_cast<uint32_t> (cached))
            return;
        if (std::isnan (v))
            return;
        if (! s.per_sample() && std::clamp (v, 0.0f, 1.0f) == cached)
            return;
        send_value (index, v, 0);
    }
    // Sends one value unconditionally (NaN excepted, clamped to 0..1) at `timestamp`.
    void send_value (int index, float value, int timestamp) noexcept;
    // The offers of parameters 0..count-1 from `params`, as offer_in_range makes each. The usual
    // answer (a constant the cache holds to the bit) is one comparison a parameter here; the rest
    // of the rule is left to a call (offer_unsettled).
    void offer_streams (const KQ_Stream* params, int count) noexcept
    {
        const float* const held = cache.data();
        for (int k = 0; k < count; ++k)
        {
            const KQ_Stream& s = params[k];
            const float* const data = s.data;
            if (data == nullptr)
                continue;
            if (s.stride == 0 && std::bit_cast<uint32_t> (*data) == std::bit_cast<uint32_t> (held[k]))
                continue;
            offer_unsettled (k, s);
        }
    }

    // Copies n samples into the processor inputs (then shape_processor_input), runs the
    // processor with the events and copies its outputs, times `wetScale`, back into left/right
    // (or, for a processor that writes the block directly, scales them there).
    void run_processor (float* left, float* right, long n, float wetScale = 1.0f);
    // run_processor for a caller that has written the block's input into proc_in_left/right itself
    // (a copy that scales on the way saves the plain copy).
    void run_processor_on_input (float* left, float* right, long n, float wetScale = 1.0f);
    // run_processor with the block itself as the processor's input and output (runs_in_place, and
    // two distinct buffers): no copy either way.
    void run_processor_in_place (float* left, float* right, long n, float wetScale = 1.0f);

    // wet = min(1, 2m), dry = min(1, 2 - 2m) against the dry copies; nothing to do at a constant
    // mix of exactly 1. treatAsConstant: use the first mix value for every sample. Inline: nearly
    // every block is that constant 1, answered here without a call.
    void apply_dry_wet (float* left, float* right, KQ_Stream mix, long n, bool treatAsConstant) const noexcept
    {
        if ((! mix.per_sample() || treatAsConstant) && mix.first() == 1.0f)
            return;
        blend_dry_wet (left, right, mix, n, treatAsConstant);
    }

    // Crossfade between the dry copies and the processed block by the enable level, moving it by
    // `step` per sample towards 1 (enabled) or 0 (disabled); skipped when fully on (inline, as
    // above: the common case makes no call).
    void apply_enable_fade (float* left, float* right, bool enable, long n, float step) noexcept
    {
        if (enable && enable_level >= 1.0f)
            return;
        run_enable_fade (left, right, enable, n, step);
    }

    // ---- hooks of the pattern (defaults do nothing)
    virtual void on_switch_on() {}
    // The wrapper's own audio memories, cleared after a fault (clear_after_fault).
    virtual void clear_own_state() noexcept {}
    // Before the dry copies are taken (the diode clipper limits its input here); called only for
    // a wrapper that sets conditions_input.
    virtual void condition_input (float*, float*, long) noexcept {}
    // On the processor's input buffers, before the processor runs (the delay's input fade).
    virtual void shape_processor_input (float*, float*, long) noexcept {}
    // On the processed block, before the dry/wet law (the diode clipper's quantiser and level);
    // called only for a wrapper that sets shapes_wet.
    virtual void shape_wet (float*, float*, long) noexcept {}

    int fed_count = 0;         // parameters 0..fed_count-1 are fed; the rest keep their values
    float fade_start = 0.005f; // level after a switch-on from fully off
    float fade_step = 0.005f;  // level change per sample
    float wet_scale = 1.0f;    // factor on the processor output
    bool skip_at_zero_mix = true; // a constant mix of 0 returns before any processing
    // The processor writes the block in place of proc_out (see kq_writes_exact_output): set by a
    // wrapper from its processor's statement.
    bool direct_output = false;
    // Nothing changes the processor's input between the dry copy and the processor (no
    // shape_processor_input): filter_block's dry/wet law and crossfade read proc_in, the dry
    // copies are not made, and the hook is not called. Set by the wrappers that have no such hook.
    bool input_is_dry = false;
    // The processor runs in place (see kq_runs_in_place): set by a wrapper from its processor's
    // statement, taken only with direct_output and input_is_dry.
    bool in_place = false;
    // filter_block calls condition_input and shape_wet: set by the wrappers that override them
    // (the calls of the defaults that do nothing are left out for the rest).
    bool conditions_input = false;
    bool shapes_wet = false;

    double sample_rate = 44100.0;
    long block_length = 64;
    float enable_level = 0.0f;
    bool processed = true;

    using AlignedBuffer = std::vector<float, fstb::AllocAlign<float, 16>>;
    AlignedBuffer proc_in_left, proc_in_right, proc_out_left, proc_out_right;
    std::vector<float> dry_left, dry_right;
    // What the dry/wet law and the crossfade read as the dry block: the dry copies, or the
    // processor's input copy of this block (filter_block with input_is_dry).
    const float* dry_read_left = nullptr;
    const float* dry_read_right = nullptr;

private:
    // offer_in_range for a stream the bits comparison did not settle (out of line: a changed
    // value or a per-sample stream, a few parameters a block at most).
    [[gnu::noinline]] void offer_unsettled (int index, const KQ_Stream& s) noexcept { offer_in_range (index, s); }
    // The processor's call on proc_info's input (set by the caller), its events and outputs.
    void process_with_events (float* left, float* right, long n, float wetScale);
    // The bodies of apply_dry_wet and apply_enable_fade past their early returns.
    void blend_dry_wet (float* left, float* right, KQ_Stream mix, long n, bool treatAsConstant) const noexcept;
    void run_enable_fade (float* left, float* right, bool enable, long n, float step) noexcept;

    ziv::PluginPoolHostMini host;
    std::unique_ptr<ziv::piapi::PluginInterface> processor;
    // The processor's call record, made once with the constructor: from call to call only the
    // outputs (the block itself or the output buffers), the length and the event count change.
    // No processor writes the record it is handed, and the buffers it names are never re-made.
    ziv::piapi::ProcInfo proc_info;
    float* block_dst[2] = {};
    float* buffer_dst[2] = {};
    const float* input_src[2] = {};
    const float* block_src[2] = {};
    int param_count = 0;
    std::vector<float> cache; // NaN: nothing sent yet
    std::vector<ziv::piapi::EventTs> events;
    std::vector<const ziv::piapi::EventTs*> event_pointers; // one more than events: the clear request
    int event_count = 0;
    ziv::piapi::EventTs clear_event = ziv::piapi::EventTs::make_reset (true, true);
    bool clear_pending = false;
    // The processor is as its last reset left it (see reset_processor).
    bool fresh = false;
    uint64_t reset_count = 0;
    bool copies_kept = false;
};
