// The Distortion module (effect type 2) and the per-voice shaper of the oscillator engine: a
// waveshaper and wavefolder whose transfer curve is a user shape, with a phase bend, a strength
// blend toward the straight line, a two-curve crossfade on changes, an optional 16x oversampled
// pass, a display curve with level readouts, and the small curve reads the oscillator uses.
#pragma once

#include "modules/distortion/CurveReader.h"
#include "modules/distortion/CurveRoom.h"
#include "modules/distortion/HalfBandOversampler.h"
#include "modules/distortion/PreparedCurve.h"
#include "modules/distortion/SharedCurves.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class fast_Bezier;
class NIRD_SHAPE_Store;
class SORBEL_WarpOscBank;
struct SORBEL_WarpSegment;

class Vorlo_FX_Distortion
{
public:
    static constexpr int kOversamplingExponent = 4;                // 2^4 = 16 times
    static constexpr int kOversamplingFactor = 1 << kOversamplingExponent;
    static constexpr int kDefaultMaxOversampledBlock = 7072;      // samples per call, base rate
    static constexpr float kEnableStep = 0.005f;                   // on/off fade per sample (200 samples)
    static constexpr float kQuietLevel = 0.0001f;                  // blocks below are not shaped

    // sample_rate in Hz; the second value is not used; curve_tables: the shared tables (not owned,
    // may be null: every shape then counts as absent). Sized for calls of up to 7072 samples in
    // one piece in the oversampled mode and 14144 in the normal mode; longer calls are processed
    // in consecutive pieces.
    Vorlo_FX_Distortion (float sample_rate, float unused, fast_Bezier* curve_tables);

    // As above with a smaller piece size for owners of many instances (the oscillator's voice
    // shapers run 64-sample chunks): max_block samples per piece in the oversampled mode (at
    // least 1), twice that in the normal mode. Memory grows with max_block (about 400 bytes per
    // sample of max_block, mostly the oversampler's stages).
    Vorlo_FX_Distortion (float sample_rate, float unused, fast_Bezier* curve_tables, int max_block);

    ~Vorlo_FX_Distortion();

    Vorlo_FX_Distortion (const Vorlo_FX_Distortion&) = delete;
    Vorlo_FX_Distortion& operator= (const Vorlo_FX_Distortion&) = delete;

    // rate in Hz. A changed rate sets the readout decay and the crossfade speed from it; always
    // re-prepares the oversampler, which clears its filter state. Allocates: not for the audio
    // thread.
    void set_Samplerate (double rate);

    // Drops both cached curves (rebuilt from the next shape), restarts the enable fade from 0,
    // clears the readouts and the oversampler's state and asks for three display curves.
    // Allocates nothing.
    void Clear_Buffers();

    // Stereo entry, in place on left/right (n samples). shape: the transfer shape or null (its
    // changed mark is read and written, see below); strength 0..1; oversample: 16x mode, only
    // together with shaping_on; rate_ratio: 1.0 for every outside caller; wet and dry_wet:
    // parameter value streams (stride 0: one value, 1: one per sample); input_gain: attenuation
    // applied before shaping when below 1; enabled: on/off with a 200-sample fade; bank: a warp
    // wave bank that replaces the shape's curve while it has a bank, or null.
    // Returns a new display curve owned by the caller, or null.
    NIRD_SHAPE_Store* filter (float* left, float* right, NIRD_SHAPE_Store* shape, float strength,
                              bool oversample, double rate_ratio, const float* wet, int64_t wet_stride,
                              bool shaping_on, float input_gain, const float* dry_wet,
                              int64_t dry_wet_stride, bool enabled, int64_t n,
                              const SORBEL_WarpOscBank* bank);

    // Mono entry for one oscillator voice, in place on buffer. drive multiplies the shape's SP
    // (not above 0 or not finite: 1). The shaper always runs; only the caller's changed mark on the
    // shape (1.0) starts a crossfade to the shape's current state. No display curve, no bank.
    void filter_MONO (float* buffer, NIRD_SHAPE_Store* shape, float strength, bool oversample,
                      double rate_ratio, const float* wet, int64_t wet_stride, float drive,
                      const float* dry_wet, int64_t dry_wet_stride, bool enabled, int64_t n,
                      float unused);

    // The shape read as a bent phase curve at x (wrapped to 0..1), bend from the shape's ST;
    // bipolar reads the shape as an odd curve around the middle. Result 0..1; no shape: frac(x).
    float get_phase_curve_01 (float x, bool bipolar, NIRD_SHAPE_Store* shape);

    // The shape as this module's transfer curve over input -1..1 (x 0..1) and output -1..1
    // (0..1), folded by its SP when `folded`; the plain shape value otherwise. Result 0..1.
    float get_display_curve_01 (float x, bool folded, NIRD_SHAPE_Store* shape);

    // The shape at x (clamped 0..1) with its segment pulled toward the straight line by
    // 1 - strength; NaN when there is no value (no shape, tables or segment, non-finite input).
    static float read_warp_curve_shape (const NIRD_SHAPE_Store* shape, float x, float strength,
                                        fast_Bezier* tables);

    // ---- transfer curves made ahead (the distortion slot's node swapped to new shapes)
    // Worker side: the curve for `shape` at `strength` with its display curve, ready to be
    // offered, with room for curves of `room` segments. Reads only the shared tables.
    std::unique_ptr<sorbel::distortion::PreparedCurve> prepare_curve (const NIRD_SHAPE_Store& shape, float strength,
                                                                      size_t room = 0) const;
    // Audio side, no allocation: keeps `curve` for the next change to that shape at that strength;
    // `curve` gets back what the module held there (a curve made ahead and not taken, or one the
    // module is done with), which its caller frees off the audio thread.
    void offer_curve (std::unique_ptr<sorbel::distortion::PreparedCurve>& curve) noexcept { waiting.swap (curve); }
    // Audio side: a display curve the stereo entry handed out that its owner has now replaced.
    // One with room for any fold is kept and made again in place for a later display; any other
    // is kept to be freed with the next offer's return; it stays in `old` when there is no room.
    void keep_replaced_display (std::unique_ptr<NIRD_SHAPE_Store>& old) noexcept;
    // ---- room for the cached curves, so that a shape larger than any before is built without
    // allocating. A shape is built into a cached curve that holds it, or into a spare one that
    // does (the two trade places).
    // Segments every curve the module builds may have without allocating (any thread may ask).
    size_t curve_room() const noexcept { return curves.room(); }
    // Worker side: a spare curve with room for `segments` segments, to offer (lean for a shaper
    // that shares its curves).
    std::unique_ptr<sorbel::distortion::PreparedCurve> make_room (size_t segments) const;
    // Audio side, no allocation: keeps `room` as a spare when it has more room than a spare held
    // now; `room` gets back what it replaces (or itself), for its caller to free off the audio thread.
    void offer_room (std::unique_ptr<sorbel::distortion::PreparedCurve>& room) noexcept;
    // Gives both cached curves room for `segments` segments (allocates; not for the audio thread).
    void reserve_curve_room (size_t segments);

    // ---- curves shared with other shapers (the mono entry's voice shapers)
    // From now on this shaper reads the set's curves, built once for every shaper that asks for
    // the same shape and strength; its own curves become lean ones (no blends held), used only
    // when the set has no free curve with room, so a build still never allocates. Not for the
    // stereo entry (its curves made ahead are its own). Allocates: not for the audio thread.
    void share_curves (sorbel::distortion::SharedCurves* set);
    sorbel::distortion::SharedCurves* shared_curves() const noexcept { return shared; }

    // Room for the display curves of the stereo entry: two stores that hold any fold, so that
    // once their owner hands each replaced one back, making a display allocates nothing (only
    // owners of the stereo entry ask for it; the voice shapers show nothing). Allocates.
    void reserve_display_stores();

    // ---- header values a store carries for this module (see the .cpp for where they live)
    // 1.0: the store changed and the change is not yet taken up; 0.0: nothing pending.
    static float get_changed_mark (const NIRD_SHAPE_Store* shape) noexcept;
    static void set_changed_mark (NIRD_SHAPE_Store* shape, float mark) noexcept;
    // Readouts written into a display curve: input peak, output peak, repeat (the shape's SP).
    static float get_display_input_level (const NIRD_SHAPE_Store* display) noexcept;
    static float get_display_output_level (const NIRD_SHAPE_Store* display) noexcept;
    static float get_display_repeat (const NIRD_SHAPE_Store* display) noexcept;

    // ---- state read by the slot, the chain and the oscillator engine
    // On/off fade level 0..1; the effect counts as active above 1e-6.
    float get_enable_level() const noexcept { return enable_level; }
    // Display curves still to build (the chain asks for 3 on refresh; any thread may store it).
    void set_display_refresh (int32_t count) noexcept { display_refresh.store (count, std::memory_order_relaxed); }
    int32_t get_display_refresh() const noexcept { return display_refresh.load (std::memory_order_relaxed); }
    float get_input_level() const noexcept { return input_level; }
    float get_output_level() const noexcept { return output_level; }
    double get_sample_rate() const noexcept { return sample_rate; }
    // The longest call handled in one piece by the oversampled mode.
    int get_max_oversampled_block() const noexcept { return max_block; }

    // The 16x oversampler (2 channels) and its first work buffer, which the oscillator's render
    // core also drives directly for its own oversampled modes on the audio thread.
    sorbel::distortion::HalfBandOversampler& get_oversampler() noexcept { return *oversampler; }
    float* get_work_buffer() noexcept { return work_left.data(); }
    size_t get_work_buffer_size() const noexcept { return work_left.size(); }

private:
    struct BlockValues;

    NIRD_SHAPE_Store* filter_piece (float* left, float* right, NIRD_SHAPE_Store* shape, float strength,
                                    bool oversample, double rate_ratio, const float* wet,
                                    int64_t wet_stride, bool shaping_on, float input_gain,
                                    const float* dry_wet, int64_t dry_wet_stride, bool enabled, int n,
                                    const SORBEL_WarpOscBank* bank);
    void mono_piece (float* buffer, NIRD_SHAPE_Store* shape, float strength, bool oversample,
                     double rate_ratio, const float* wet, int64_t wet_stride, float drive,
                     const float* dry_wet, int64_t dry_wet_stride, bool enabled, int n);

    // Curve cache upkeep before shaping; returns the display curve built in this call (display
    // curves only for the stereo entry) or null.
    NIRD_SHAPE_Store* curve_upkeep (NIRD_SHAPE_Store* shape, float strength, bool stereo);
    void build_curve (int index, const NIRD_SHAPE_Store* shape, float strength);
    // Takes the curve made ahead into cached slot `index` when it was made for `shape` at
    // `strength`; its display curve is handed out in `display`.
    bool take_waiting (int index, const NIRD_SHAPE_Store* shape, float strength, NIRD_SHAPE_Store*& display) noexcept;
    void end_crossfade() noexcept;
    void advance_crossfade (float amount) noexcept;

    // The block's drive and bend (which may take a blended curve from the pool).
    BlockValues block_values (float strength, float drive);
    // The transfer function of cached curve 0 or 1 at input x with the block's drive and bend.
    float transfer (int curve, float x, const BlockValues& b);
    float shape_value (int curve, float x, const BlockValues& b, const SORBEL_WarpOscBank* bank,
                       bool bank_ready, bool bank_fallback, int position, float strength);

    // Shapes channels [0, channels) of n samples in place at rate_ratio (the upsampled pass);
    // mirrors the normal mode's shaping without upkeep, mix or fade.
    void shaping_pass (float* const* channels, int channel_count, NIRD_SHAPE_Store* shape,
                       float strength, double rate_ratio, bool shaping_on, bool enabled, int n,
                       float drive, const SORBEL_WarpOscBank* bank);
    // Shapes n samples of each channel with the current curve(s) at the given crossfade step.
    void shape_channels (float* const* channels, int channel_count, int n, float strength,
                         float drive, float step, double rate_ratio, const SORBEL_WarpOscBank* bank);
    // Writes the level readouts and the shape's repeat into a display curve.
    void write_readouts (NIRD_SHAPE_Store* display, const NIRD_SHAPE_Store* shape) const noexcept;

    // Enable gate of the normal and oversampled modes: false when the call must return at once.
    bool enable_gate (bool enabled) noexcept;
    void apply_wet (float* const* channels, int channel_count, const float* wet, int64_t stride, int n) noexcept;
    void apply_dry_wet (float* const* channels, const float* const* dry, int channel_count,
                        const float* mix, int64_t stride, int n) noexcept;
    void apply_enable_fade (float* const* channels, const float* const* dry, int channel_count,
                            bool enabled, int n) noexcept;
    // Up, shape at 1/16 of the rate, down, for 1 or 2 channels of n samples in place.
    void oversampled_pass (float* const* channels, int channel_count, NIRD_SHAPE_Store* shape,
                           float strength, bool enabled, int n, float drive,
                           const SORBEL_WarpOscBank* bank);

    double sample_rate = 44100.0;
    std::vector<float> dry_left, dry_right; // input copy for the dry/wet mix and the enable fade
    fast_Bezier* tables = nullptr;          // not owned
    // The two cached curves and their spares (offer_room); each is kept allocated and counts as
    // absent until built, so rebuilding after Clear_Buffers reuses its memory.
    sorbel::distortion::CurveRoom<2> curves;
    sorbel::distortion::BlendPool bend_blends; // the phase bend's blended table curve
    // A curve made ahead and offered, or (once taken) the cached one it replaced.
    std::unique_ptr<sorbel::distortion::PreparedCurve> waiting;
    // The shared set, and which of its curves each cached slot reads (-1: the slot's own curve),
    // with the segment lookup's place kept per slot (the set's curves are read by many).
    sorbel::distortion::SharedCurves* shared = nullptr;
    int shared_at[2] = { -1, -1 };
    int32_t shared_cache[2] = { 0, 0 };
    const sorbel::distortion::PreparedCurve& cached (int index) const noexcept;
    int32_t& read_cache (int index) noexcept;
    void release_shared (int index) noexcept;
    // Display curves handed back, made again in place for the next display (make_display).
    static constexpr int kDisplaySpares = 2;
    std::unique_ptr<NIRD_SHAPE_Store> display_spares[kDisplaySpares];
    // The display curve of `shape` at `strength`: into `reuse` when given, else into a spare, else
    // a new store.
    NIRD_SHAPE_Store* make_display (const NIRD_SHAPE_Store* shape, float strength, NIRD_SHAPE_Store* reuse);
    // A display curve this call made and no longer hands out, kept as a spare when there is room.
    void drop_display (NIRD_SHAPE_Store* display) noexcept;
    bool curve_built[2] = { false, false };
    float crossfade_position = 0.0f;
    float crossfade_step = 0.0f;
    int32_t curve_index = 0;
    bool crossfading = false;
    float input_level = 0.0f;
    float output_level = 0.0f;
    float level_step = 0.0f;
    std::atomic<int32_t> display_refresh { 0 };
    float last_strength = 0.0f;
    float enable_level = 0.0f;
    std::unique_ptr<sorbel::distortion::HalfBandOversampler> oversampler;
    std::vector<float> work_left, work_right;
    float silence_counter = 0.0f;
    int max_block = kDefaultMaxOversampledBlock;
};

// Sampler callbacks of the oscillator's warp wave bank. user: a private copy of the curve tables
// (a fast_Bezier owned by the bank's sampler). The read clamps x into the segment and reads the
// tables without any cache, so the bank's builder thread may call it freely.
float read_warp_bank_bezier (void* user, float x, const SORBEL_WarpSegment& segment);
// read_warp_bank_bezier of `count` positions on one segment (the same values), the segment's
// shortcuts and table cells worked out once for the run.
void read_warp_bank_bezier_run (void* user, const SORBEL_WarpSegment& segment, const float* x, int count, float* out);
// Frees the private table copy; nothing for null.
void delete_warp_bank_bezier (void* user);

// Free-standing form of Vorlo_FX_Distortion::read_warp_curve_shape.
inline float read_warp_curve_shape (const NIRD_SHAPE_Store* shape, float x, float strength,
                                    fast_Bezier* tables)
{
    return Vorlo_FX_Distortion::read_warp_curve_shape (shape, x, strength, tables);
}
