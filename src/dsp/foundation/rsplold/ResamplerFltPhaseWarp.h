// Mip-mapped table resampler for the unison voices: the plain resampler plus phase warp,
// rendering at an owner-chosen oversampling, a phase reader with continuous level blending, and
// random-access reads at given phases.
#pragma once

#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/detail/VoicePair.h"

#include <cstdint>
#include <limits>

namespace rsplold
{

class ResamplerFltPhaseWarp
{
public:
    // Level chosen for the engine's own harmonic reading loops.
    struct HarmReadContext
    {
        const float* _table = nullptr; // start of the chosen level
        int32_t      _level = 0;
        int64_t      _len_fix = 0;     // sample length * 2^32 (level-0 samples)
        double       _len_dbl = 0;
    };

    // What a list of contexts was made from: the reader's table (its object, length and number of
    // levels) and pitch, and the ratios. count -1 (the start): none made yet.
    struct HarmContextsKey
    {
        static constexpr int kMaxRatios = 8;
        const MipMapFlt* mip_map = nullptr;
        int64_t pitch  = 0;
        long    len    = 0;
        int     levels = 0;
        int     count  = -1;
        double  ratio[kMaxRatios] = {};
    };

    // One partial of add_partials: its reading context, its phase (cycles, stepped through the
    // block), its step per sample, and its gain per sample (gains, or where that is null gain).
    // No member defaults: the renderers fill the entries they hand in each block, and an array
    // of them on the stack is then not cleared each block (HarmPartial {} zeroes one).
    struct HarmPartial
    {
        const HarmReadContext* ctx;
        double*      phase;
        double       inc;
        const float* gains;
        float        gain;
    };

    ResamplerFltPhaseWarp () = default;
    virtual ~ResamplerFltPhaseWarp () = default;

    // Points at the kernels and fills the 12-tap kernel's DC gain at 65 fractional positions.
    void    set_interp (const InterpPackPhaseWarp& pack) noexcept;
    void    set_sample (const MipMapFlt& mip_map) noexcept;
    void    clear_buffers () noexcept { _pitch_fresh = false; _vp.reset (); }
    // Pitch in 16.16 octaves; 12 octaves or more read the last level. The voices' owners set a
    // held pitch more than once before a block: the repeat is told apart here, without a call.
    void    set_pitch (int64_t pitch) noexcept
    {
        if (! (_pitch_fresh && pitch == _fresh_pitch))
            set_pitch_anew (pitch);
    }
    int64_t get_pitch () const noexcept { return _vp._pitch; }
    // 32.32 position in samples of level 0.
    void    set_playback_pos (int64_t pos) noexcept;
    int64_t get_playback_pos () const noexcept;
    void    set_reader_mode (bool flag) noexcept { _pitch_fresh = false; _reader_flag = flag; }
    bool    is_reader_mode () const noexcept { return _reader_flag; }
    double  get_reader_phase () const noexcept { return _reader_phase; }
    double  get_reader_phase_inc () const noexcept { return _reader_inc; }

    void    begin_mip_map_fading () noexcept { _pitch_fresh = false; _vp.begin_fade (); }
    void    interpolate_block (float dst[], long nbr_spl) noexcept;
    // warp (and mix, when not null) hold two values per output sample.
    void    interpolate_block_phase_warp (float dst[], const float warp[], long nbr_spl, const float mix[]) noexcept;
    void    fade_block_phase_warp (float dst[], const float warp[], long nbr_spl, const float mix[]) noexcept;
    // interpolate_block_phase_warp's reads without its decimation, where the reader is in its
    // steady state (is_plain_steady) and the block fits one piece: 2 nbr_spl reads at the doubled
    // rate into dst, the reader's position moved on and its decimator left as it was, for the
    // caller to run on them (get_decimator_state / set_decimator_state), as for several readers
    // side by side. Returns false, changing nothing, where the reader is not in that state.
    bool    read_block_phase_warp_undecimated (float dst[], const float warp[], long nbr_spl, const float mix[]) noexcept;
    // nbr_spl * factor samples at factor times the output rate, not decimated; warp and mix
    // null or holding nbr_spl * factor values.
    void    interpolate_block_oversampled_internal (float dst[], const float warp[], long nbr_spl, int factor,
                                                    const float mix[]) noexcept;
    // Reads from the reader phase; blends the two nearest levels, divided by the kernel's DC gain.
    void    render_warp_reader (float dst[], long nbr_spl, const float warp[], int factor, const float mix[]) noexcept;
    // One sample per given phase, from the level that suits pitch * ratio; moves nothing.
    void    read_phase_block_random_access (float dst[], const double phases[], long nbr_spl, double ratio) noexcept;
    // Fills a context with the level for pitch * ratio (begins a pending fade first).
    void    make_harm_read_context (HarmReadContext& ctx, double ratio) noexcept;
    // make_harm_read_context of ratio[k] into ctx[k] for k in turn, 0 .. count - 1: the same
    // contexts and the same reader after, from one set-up.
    void    make_harm_read_contexts (HarmReadContext ctx[], const double ratio[], int count) noexcept;
    // make_harm_read_contexts, kept from the last call made with key where nothing it reads
    // changed: key names the same table, pitch and ratios (bit for bit; count at most
    // kMaxRatios), and every context's table still starts where its level does. Then the
    // contexts stand as they are and only the reader's side of the call happens (a pending fade
    // begins); else they are made again and key records what they were made from.
    void    keep_harm_read_contexts (HarmReadContext ctx[], const double ratio[], int count, HarmContextsKey& key) noexcept;
    // 12-tap read of a context at a phase (cycles).
    float   read_harm (const HarmReadContext& ctx, double phase) const noexcept;
    // read_harm at n phases, several reads sharing one pass of the kernel, on the processor's path
    // (kernel_path): equal to read_harm's reads to the bit, or within their last bits where the
    // fused multiply-add path runs (HarmBlock.h).
    void    read_harm_block (const HarmReadContext& ctx, const double phases[], float dst[], long n) const noexcept;
    // read_harm_block at the phases carrier[j] + offset taken into the cycle (HarmBlock.h).
    void    read_harm_offset_block (const HarmReadContext& ctx, const double carrier[], double offset, float dst[],
                                    long n) const noexcept;
    // The reads of read_harm_block and read_harm_offset_block added to dst at a gain, in one pass
    // (HarmBlock.h: add_harm_block_on).
    void    add_harm_block (const HarmReadContext& ctx, const double phases[], float gain, float dst[], long n) const noexcept;
    void    add_harm_offset_block (const HarmReadContext& ctx, const double carrier[], double offset, float gain, float dst[],
                                   long n) const noexcept;

    // The reads of up to eight partials added into dst over n samples (at most 64), one pass for
    // all of them (HarmBlock.h: add_partials_on): false, with nothing read or stepped, where the
    // processor's path or the partials do not allow it.
    bool    add_partials (const HarmPartial parts[], int count, float dst[], long n) const noexcept;

    // What a plain block moves in the steady state (no level fade running or pending, reads at
    // twice the output rate, not in reader mode): the voice and the decimator. A caller may
    // render that block elsewhere (render_plain_group) and hand the result back.
    struct PlainState
    {
        BaseVoiceState          cur;
        Downsampler2Flt::State  dec;
    };
    // Inline: the voices' owners ask these of every voice in every block, mostly to compare.
    bool    is_plain_steady () const noexcept
    {
        return ! _reader_flag && _pack != nullptr && _vp._mip_map != nullptr && ! _vp._fade_flag
               && ! _vp._fade_needed_flag && _vp._cur._ovrspl_flag;
    }
    PlainState get_plain_state () const noexcept { return { _vp._cur, _vp._dwnspl.get_state () }; }
    // The same state written into s field by field: a returned one is built in a temporary whose
    // stores the copy into s then loads back at other widths, which stalls each load.
    void    get_plain_state (PlainState& s) const noexcept
    {
        const auto& v = _vp._cur;
        s.cur._pos = v._pos;
        s.cur._step = v._step;
        s.cur._table = v._table;
        s.cur._table_len = v._table_len;
        s.cur._level = v._level;
        s.cur._ovrspl_flag = v._ovrspl_flag;
        s.cur._loop_flag = v._loop_flag;
        s.cur._wrap_room = v._wrap_room;
        _vp._dwnspl.get_state (s.dec);
    }
    // A state whose level, mode and step are the reader's own (as one rendered elsewhere from
    // this reader's state leaves them) keeps a held pitch's repeat a no-op: set_pitch reads and
    // sets nothing else that the state brings.
    void    set_plain_state (const PlainState& s) noexcept
    {
        _pitch_fresh = _pitch_fresh && s.cur._step == _vp._cur._step && s.cur._level == _vp._cur._level
                       && s.cur._ovrspl_flag == _vp._cur._ovrspl_flag;
        // Field by field: the compiler copies the padded struct, or its bytes, with a string move.
        auto& v = _vp._cur;
        v._pos = s.cur._pos;
        v._step = s.cur._step;
        v._table = s.cur._table;
        v._table_len = s.cur._table_len;
        v._level = s.cur._level;
        v._ovrspl_flag = s.cur._ovrspl_flag;
        v._loop_flag = s.cur._loop_flag;
        v._wrap_room = s.cur._wrap_room;
        _vp._dwnspl.set_state (s.dec);
    }
    // The decimator's part of the plain state alone (read_block_phase_warp_undecimated's caller);
    // setting it leaves a held pitch's repeat a no-op (the pitch sets nothing in the decimator).
    Downsampler2Flt::State get_decimator_state () const noexcept { return _vp._dwnspl.get_state (); }
    // Whether the decimator's state is s, bit for bit (Downsampler2Flt::holds_state).
    bool    decimator_holds (const Downsampler2Flt::State& s) const noexcept { return _vp._dwnspl.holds_state (s); }
    void    set_decimator_state (const Downsampler2Flt::State& s) noexcept { _vp._dwnspl.set_state (s); }
    // The 12-tap kernel the plain oversampled reads use.
    const InterpFlt<1>& plain_kernel () const noexcept { return _pack->_interp_2x; }
    // The pack that kernel belongs to (render_plain_group takes it, with its records' other layout).
    const InterpPackPhaseWarp& plain_pack () const noexcept { return *_pack; }

    bool    is_fading () const noexcept { return _vp._fade_flag; }
    bool    is_fade_pending () const noexcept { return _vp._fade_needed_flag; }
    const BaseVoiceState& use_cur_voice () const noexcept { return _vp._cur; }
    const BaseVoiceState& use_prev_voice () const noexcept { return _vp._prev; }

private:
    void    set_pitch_anew (int64_t pitch) noexcept;
    int     level_for_ratio (double ratio) noexcept;
    int64_t ratio_octave_steps (double ratio) noexcept;
    float   read_level (int level, double x) const noexcept;
    // What every maker of reading contexts does to the reader first (a pending fade begins);
    // returns the table the contexts read.
    const MipMapFlt& begin_harm_reads () noexcept;
    void    fill_harm_read_contexts (const MipMapFlt& mm, HarmReadContext ctx[], const double ratio[], int count) noexcept;
    // The steady state's warped reads of nbr_spl output samples (2 nbr_spl values, halved) into buf.
    void    read_warped_oversampled (float buf[], const float warp[], const float mix[], long nbr_spl, bool wide) noexcept;

    bool    _reader_flag  = false;
    double  _reader_phase = 0;
    double  _reader_inc   = 0;
    int64_t _inc_pitch    = -1;  // the pitch and length _inc_value was computed for
    int64_t _inc_len      = -1;
    double  _inc_value    = 0;
    float   _dc_gain[65]  = {};
    // log2 of the last ratios asked in 1/65536 octaves, rounded: the partial readers ask for the
    // same few ratios run after run, in the same order, so the next one is looked at first.
    // Empty slots hold NaN, which no ratio equals.
    static constexpr unsigned kRatioSlots = 8;
    static constexpr double   kNoRatio    = std::numeric_limits<double>::quiet_NaN ();
    double   _ratio_key[kRatioSlots]   = { kNoRatio, kNoRatio, kNoRatio, kNoRatio, kNoRatio, kNoRatio, kNoRatio, kNoRatio };
    int64_t  _ratio_steps[kRatioSlots] = {};
    unsigned _ratio_next = 0;
    // True while nothing but set_pitch (_fresh_pitch) ran since the last set_pitch, or only calls
    // that leave what it sets as it was (set_plain_state of a state with the same level, mode and
    // step, set_decimator_state, and the block reads made in the steady state, which move the
    // position and the decimator alone): setting the same pitch again would leave every field as
    // it is. Every other mutating call clears it.
    bool    _pitch_fresh = false;
    int64_t _fresh_pitch = 0;
    detail::VoicePair _vp;
    const InterpPackPhaseWarp* _pack = nullptr;
};

} // namespace rsplold
