// Vorlo_FX_Distortion: construction, curve cache and crossfade, the stereo and mono block paths,
// the 16x oversampled pass and the enable fade.
#include "modules/distortion/Vorlo_FX_Distortion.h"
#include "modules/distortion/DistortionBank.h"
#include "modules/distortion/ShapeHeaderSlots.h"
#include "modules/distortion/TransferBlock.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// A crossfade lasts 16 samples at 44100 Hz: 1 / (rate * 0.000362811785) per sample.
constexpr double kCrossfadeSeconds = 0.000362811785;
// Readout decay per call and silence-counter step: rate / 11289600 until the first rate change,
// rate / 2822400 after it (at 44100 Hz with 64-sample calls: every 32nd, then every 8th silent
// call is processed).
constexpr double kConstructionLevelDivisor = 11289600.0;
constexpr double kLevelDivisor = 2822400.0;
// The counters test with less-than, so a call that brings the count to exactly 8 is let through.
constexpr float kSilenceLimit = 8.0f;

// NaN fails both comparisons and comes back unchanged, so a caller that may hold one has to test
// for it first.
inline float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Zero, negative, infinite and NaN rates become 44100, because the rate is later used as a divisor
// for the crossfade step.
inline double usable_rate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
}

// Stride 0 means one value for the whole call. A nonzero stride only selects per-sample reading;
// its size is not used.
inline float stream_at (const float* s, int64_t stride, int i) noexcept
{
    return s[stride != 0 ? i : 0];
}

// Looks only at the first and last sample of each channel, so n must be at least 1. Minus zero
// counts as silent, NaN does not.
inline bool ends_silent (float* const* channels, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        if (channels[c][0] != 0.0f || channels[c][n - 1] != 0.0f)
            return false;
    return true;
}

// The comparison is negated so that a NaN sample makes the block count as not quiet.
inline bool is_quiet (float* const* channels, int count, int n) noexcept
{
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            if (! (std::fabs (channels[c][i]) < Vorlo_FX_Distortion::kQuietLevel))
                return false;
    return true;
}
}

// What one shaping call needs to know about drive and bend, worked out once before its samples are
// read.
struct Vorlo_FX_Distortion::BlockValues
{
    float g = 1.0f; // drive: the curves' SP (blended during a crossfade), times the mono drive
    float s = 0.5f; // phase bend, 0.5 = none
    sorbel::distortion::ReadySegment bend; // the bend's segment, (0, 0) to (1, 1), controls (1 - s, s)

    // The result may point at this object's own bend, so the BlockValues must outlive every use of
    // it. shape_channels keeps its copy for the whole pass.
    sorbel::distortion::TransferValues transfer_values() const noexcept
    {
        const bool bends = s != 0.5f && bend.kind == sorbel::distortion::ReadySegment::curved;
        return { g, bends ? &bend : nullptr };
    }
};

// ---------------------------------------------------------------------------------------------
// Construction and state

Vorlo_FX_Distortion::Vorlo_FX_Distortion (float rate, float unused, fast_Bezier* curve_tables)
    : Vorlo_FX_Distortion (rate, unused, curve_tables, kDefaultMaxOversampledBlock)
{
}

// The second float is ignored. max_block is raised to at least 1, since it sizes the buffers and
// is the step by which the entry loops advance.
Vorlo_FX_Distortion::Vorlo_FX_Distortion (float rate, float, fast_Bezier* curve_tables, int max_block_in)
    : tables (curve_tables), max_block (std::max (1, max_block_in))
{
    sample_rate = usable_rate (static_cast<double> (rate));
    // At 44100 Hz this is 1/256 per sample, so 64 samples add 0.25 to the silence counter.
    level_step = static_cast<float> (sample_rate / kConstructionLevelDivisor);
    // At 44100 Hz this comes to about 1/16 per sample.
    crossfade_step = static_cast<float> (1.0 / (sample_rate * kCrossfadeSeconds));

    bend_blends.reserve (1); // room for the bend's one blend, taken on the audio thread

    // The input copy serves both the dry/wet mix and the enable fade, so the fade never needs a
    // copy of its own on the audio thread.
    dry_left.assign (static_cast<size_t> (2 * max_block), 0.0f);
    // Twice max_block, because the entries hand over pieces of that length when they do not
    // oversample.
    dry_right.assign (static_cast<size_t> (2 * max_block), 0.0f);

    // The work buffers and the 1/16 rate ratio are computed from kOversamplingFactor, so the
    // oversampler has to use the same factor.
    static_assert (sorbel::distortion::HalfBandOversampler::kFactor == kOversamplingFactor);
    oversampler = std::make_unique<sorbel::distortion::HalfBandOversampler> (static_cast<size_t> (max_block));
    work_left.assign (static_cast<size_t> (kOversamplingFactor * max_block), 0.0f);
    work_right.assign (static_cast<size_t> (kOversamplingFactor * max_block), 0.0f);
}

Vorlo_FX_Distortion::~Vorlo_FX_Distortion() = default;

// The steps change only when the rate differs from the current one: setting 44100 on an object
// built at 44100 keeps the construction step of 1/256. The oversampler and work buffers are set up
// again in either case.
void Vorlo_FX_Distortion::set_Samplerate (double rate)
{
    rate = usable_rate (rate);
    if (rate != sample_rate)
    {
        // Four times the construction step for the same rate: 1/64 per sample at 44100 Hz.
        level_step = static_cast<float> (rate / kLevelDivisor);
        crossfade_step = static_cast<float> (1.0 / (rate * kCrossfadeSeconds));
        sample_rate = rate;
    }
    oversampler->initProcessing (static_cast<size_t> (max_block));
    work_left.assign (static_cast<size_t> (kOversamplingFactor * max_block), 0.0f);
    work_right.assign (static_cast<size_t> (kOversamplingFactor * max_block), 0.0f);
}

// Puts curves, fades, readouts and the oversampler back to their starting state. The rate, its
// steps and the spare display stores stay. Both curves count as unbuilt, so the next curve_upkeep
// builds them again before they are read.
void Vorlo_FX_Distortion::Clear_Buffers()
{
    release_shared (0);
    release_shared (1);
    curve_built[0] = curve_built[1] = false;
    crossfade_position = 0.0f;
    curve_index = 0;
    crossfading = false;
    enable_level = 0.0f;
    input_level = output_level = 0.0f;
    // Each of the next three curve_upkeep calls uses up one of these, and a stereo one makes a
    // fresh display curve.
    display_refresh.store (3, std::memory_order_relaxed);
    // A first strength other than 0 therefore differs from this and, on the stereo path, marks the
    // shape as changed.
    last_strength = 0.0f;
    silence_counter = 0.0f;
    oversampler->reset();
}

// ---------------------------------------------------------------------------------------------
// Curve cache and crossfade

const sorbel::distortion::PreparedCurve& Vorlo_FX_Distortion::cached (int index) const noexcept
{
    // An index of 0 or more is a place in the shared set; -1 means that the slot uses its own
    // curve.
    return shared_at[index] >= 0 ? shared->curve (shared_at[index]) : curves.curve (index);
}

// A shared curve can have several readers, so the segment position for it is kept in this object.
// An own curve keeps the position in its store.
int32_t& Vorlo_FX_Distortion::read_cache (int index) noexcept
{
    return shared_at[index] >= 0 ? shared_cache[index] : curves.curve (index).store->cached_segment;
}

// Gives the slot's place back to the set and marks it -1, so a second call does not give the same
// place back twice. With a set present, release is also called for a slot already at -1.
void Vorlo_FX_Distortion::release_shared (int index) noexcept
{
    if (shared != nullptr)
        shared->release (shared_at[index]);
    shared_at[index] = -1;
}

// The places held must go back to the old set before the pointer changes, since their indices mean
// nothing in another set. Both curves are then built again by the next curve_upkeep; a null set
// returns to own curves.
void Vorlo_FX_Distortion::share_curves (sorbel::distortion::SharedCurves* set)
{
    release_shared (0);
    release_shared (1);
    curve_built[0] = curve_built[1] = false;
    shared = set;
    curves.renew (set != nullptr);
}

// Fills one slot, from the shared set if there is one and it has a place, otherwise with a curve
// of its own. The tables must not be null, which the entries ensure by dropping the shape when
// they are.
void Vorlo_FX_Distortion::build_curve (int index, const NIRD_SHAPE_Store* shape, float strength)
{
    if (shared != nullptr)
    {
        // The old place goes back first, so the slot never holds two places of the set.
        release_shared (index);
        shared_at[index] = shared->acquire (*shape, strength, *tables);
        if (shared_at[index] >= 0)
        {
            // Read from its start, as a curve built here is.
            shared_cache[index] = 0;
            curve_built[index] = true;
            return;
        }
    }
    // Reached without a set, or when the set returned a negative index. Room for the shape's
    // segment count is made before the build.
    curves.make_room_for (index, shape->segments().size());
    curves.curve (index).build (*shape, strength, *tables);
    curve_built[index] = true;
}

std::unique_ptr<sorbel::distortion::PreparedCurve> Vorlo_FX_Distortion::make_room (size_t segments) const
{
    return sorbel::distortion::CurveRoom<2>::make_room (segments, shared != nullptr);
}

void Vorlo_FX_Distortion::offer_room (std::unique_ptr<sorbel::distortion::PreparedCurve>& room) noexcept
{
    curves.offer_room (room);
}

void Vorlo_FX_Distortion::reserve_curve_room (size_t segments)
{
    curves.reserve (segments);
}

// Does the costly part of a curve change ahead of time: it builds the curve and its display, and
// notes the source, signature and strength that take_waiting later compares. It changes nothing in
// this object and gives null without tables.
std::unique_ptr<sorbel::distortion::PreparedCurve> Vorlo_FX_Distortion::prepare_curve (const NIRD_SHAPE_Store& shape,
                                                                                        float strength, size_t room) const
{
    if (tables == nullptr)
        return nullptr;
    // The same replacement as in filter, so the strength noted here can equal the one the audio
    // call asks for; a NaN would equal nothing.
    if (! std::isfinite (strength))
        strength = 0.0f;
    auto curve = std::make_unique<sorbel::distortion::PreparedCurve>();
    curve->reserve (room);
    curve->build (shape, strength, *tables);
    curve->source = &shape;
    // The address alone would not show that the shape was edited after this build; the signature
    // is compared again when the curve is taken.
    curve->source_signature = sorbel::distortion::PreparedCurve::signature (shape);
    curve->strength = strength;
    // With room for any fold, so that once replaced it serves as one of the module's spares.
    curve->display = std::make_unique<NIRD_SHAPE_Store>();
    curve->display->reserve_segments (NIRD_SHAPE_Store::kMaxFoldSegments);
    curve->display->assign_folded (shape, strength);
    return curve;
}

bool Vorlo_FX_Distortion::take_waiting (int index, const NIRD_SHAPE_Store* shape, float strength,
                                        NIRD_SHAPE_Store*& display) noexcept
{
    // Curves made ahead are the stereo entry's own; a shaper sharing the set never has one.
    jassert (shared == nullptr);
    // On success the waiting curve is in the slot and its display is handed to the caller as a raw
    // pointer. On failure nothing has changed and the caller builds the curve itself.
    auto& w = waiting;
    // Every part has to match, strength exactly: a curve made for 0.5 is refused when 0.51 is
    // asked for.
    if (w == nullptr || w->source != shape || w->strength != strength || w->display == nullptr
        || w->source_signature != sorbel::distortion::PreparedCurve::signature (*shape))
        return false;
    // A swap, so nothing is built or freed here. The replaced curve ends up in waiting, and the
    // slot must have held one, because w is dereferenced below.
    curves.place (index).swap (w);
    curve_built[index] = true;
    curves.publish_room();
    // A node's store is taken up once: the slot reading it again finds nothing waiting for it.
    w->source = nullptr;
    // Ownership leaves the curve with this release; whoever receives the pointer must pass it on
    // or give it to drop_display.
    display = curves.curve (index).display.release();
    return true;
}

// Takes the store over by swapping it into an empty place. If none is found, old is left as it was
// and its owner frees it.
void Vorlo_FX_Distortion::keep_replaced_display (std::unique_ptr<NIRD_SHAPE_Store>& old) noexcept
{
    if (old == nullptr)
        return;
    // Only stores with room for the largest fold become spares, because make_display refills a
    // spare with whatever shape comes next.
    if (old->segment_capacity() >= NIRD_SHAPE_Store::kMaxFoldSegments)
        for (auto& spare : display_spares)
            if (spare == nullptr)
            {
                spare.swap (old);
                return;
            }
    // A smaller store, or one that found the spare places full, can still go to a waiting curve
    // without a display. A curve swapped out by take_waiting has a null source, so the store is
    // not handed out as its display.
    if (waiting != nullptr && waiting->display == nullptr)
        waiting->display.swap (old);
}

// Allocates, and only for the places that are empty. Filled ahead, they let make_display work
// without creating a store.
void Vorlo_FX_Distortion::reserve_display_stores()
{
    for (auto& spare : display_spares)
        if (spare == nullptr)
        {
            spare = std::make_unique<NIRD_SHAPE_Store>();
            spare->reserve_segments (NIRD_SHAPE_Store::kMaxFoldSegments);
        }
}

NIRD_SHAPE_Store* Vorlo_FX_Distortion::make_display (const NIRD_SHAPE_Store* shape, float strength, NIRD_SHAPE_Store* reuse)
{
    // The store is chosen in this order: the one passed in, a spare, a new one. The test for null
    // inside the loop stops after one spare, so the others stay in place. The caller owns the
    // result.
    NIRD_SHAPE_Store* display = reuse;
    for (auto& spare : display_spares)
        if (display == nullptr && spare != nullptr)
            display = spare.release();
    if (display == nullptr)
        return new NIRD_SHAPE_Store (shape, false, 64, 0.0f, strength, tables);
    display->assign_folded (*shape, strength);
    return display;
}

// Takes ownership of the pointer; null is allowed and does nothing.
void Vorlo_FX_Distortion::drop_display (NIRD_SHAPE_Store* display) noexcept
{
    // Freed here only when no spare place and no curve made ahead can take it.
    std::unique_ptr<NIRD_SHAPE_Store> dropped (display);
    keep_replaced_display (dropped);
}

// Keeps both curve slots ready and starts a crossfade when the shape or strength has changed. It
// returns a new display curve that the caller owns, or null if none was made; a call with stereo
// false returns null. Must run before the shaping of the same block, which reads the slots.
NIRD_SHAPE_Store* Vorlo_FX_Distortion::curve_upkeep (NIRD_SHAPE_Store* shape, float strength, bool stereo)
{
    NIRD_SHAPE_Store* display = nullptr;
    // Hands the display already made in this call back for reuse, so a build and a refresh in one
    // call fill the same store twice instead of losing the first.
    const auto make_display = [&]
    {
        if (! stereo)
            return;
        display = this->make_display (shape, strength, display); // at most one display curve leaves a call
    };

    if (! curve_built[0])
    {
        build_curve (0, shape, strength);
        make_display();
    }
    // The second slot gets no display of its own, since both are built from the same shape and
    // strength here.
    if (! curve_built[1])
        build_curve (1, shape, strength);

    // The count goes down on mono calls too, although those make no display.
    if (display_refresh.load (std::memory_order_relaxed) > 0)
    {
        display_refresh.fetch_sub (1, std::memory_order_relaxed);
        make_display();
    }

    // A change during a crossfade waits: the mark stays set and last_strength keeps its old value,
    // so the first call after the fade sees the difference and fades on to the strength of that
    // moment.
    if (! crossfading)
    {
        // Compared exactly, so the smallest move counts. Non-finite strengths were replaced by 0
        // at the entry; a NaN would differ from itself on each call.
        if (strength != last_strength)
        {
            last_strength = strength;
            if (stereo) // the voice shaper's caller alone decides when its curve changes
                set_changed_mark (shape, 1.0f);
        }
        if (get_changed_mark (shape) == 1.0f)
        {
            // Cleared as the crossfade starts, otherwise the same change would start another one
            // as soon as this ended.
            set_changed_mark (shape, 0.0f);
            crossfading = true;
            crossfade_position = 0.0f;
            NIRD_SHAPE_Store* made_ahead = nullptr;
            // The new curve goes into the slot not being heard, 1 - curve_index, while the current
            // one remains the start of the fade.
            if (stereo && take_waiting (1 - curve_index, shape, strength, made_ahead))
            {
                // A build or refresh above may already have made a display in this call; it must
                // be given up before the pointer is overwritten.
                drop_display (display);
                display = made_ahead;
            }
            else
            {
                build_curve (1 - curve_index, shape, strength);
                make_display();
            }
        }
    }
    return display;
}

// The slots swap roles: with curve_index 0, slot 1 becomes the current one and slot 0 is released.
// Its curve_built flag stays true, so the rebuild comes from the next crossfade and not from the
// first checks in curve_upkeep.
void Vorlo_FX_Distortion::end_crossfade() noexcept
{
    crossfading = false;
    crossfade_position = 0.0f;
    curve_index = 1 - curve_index;
    // The curve faded from is built again before it is read: a shared one goes back to the set.
    release_shared (1 - curve_index);
}

// Moves the fade on without reading a curve, for blocks that are quiet or not shaped. At 44100 Hz,
// 8 samples add about 0.5 and a block of 64 ends the fade at once.
void Vorlo_FX_Distortion::advance_crossfade (float amount) noexcept
{
    if (! crossfading)
        return;
    crossfade_position = std::min (1.0f, crossfade_position + amount);
    if (crossfade_position >= 1.0f)
        end_crossfade();
}

// ---------------------------------------------------------------------------------------------
// Transfer function

Vorlo_FX_Distortion::BlockValues Vorlo_FX_Distortion::block_values (float strength, float drive)
{
    // Both values are read from the cached curves and not from the live shape, so they change
    // together with the curve and fade with it.
    const auto& c0 = *cached (curve_index).store;
    float sp = c0.SP, st = c0.ST;
    if (crossfading)
    {
        const auto& c1 = *cached (1 - curve_index).store;
        // Taken once, so drive and bend hold still for the whole call, while shape_channels moves
        // the mix of the two curves at each sample.
        const float q = crossfade_position;
        sp = (1.0f - q) * c0.SP + q * c1.SP;
        st = (1.0f - q) * c0.ST + q * c1.ST;
    }
    BlockValues b;
    b.g = sp * drive;
    // Maps the product from -1..1 to 0..1. ST 0 gives 0.5, no bend; ST -0.5 at strength 1 gives
    // 0.25, and so the controls 0.75 and 0.25 below.
    const float s = (st * strength + 1.0f) * 0.5f;
    // Tested before clamping because clamp01 lets NaN through. An infinite value also ends as no
    // bend instead of a full one.
    b.s = std::isfinite (s) ? clamp01 (s) : 0.5f;
    if (b.s != 0.5f)
    {
        // The last call's blend is given back first, since room was reserved for one only. A bend
        // from an earlier call should not be read after this.
        bend_blends.release (0);
        NIRD_SHAPE_SEGMENT_Store unit;
        unit.x1 = 0.0f;
        unit.y1 = 0.0f;
        unit.c1 = 1.0f - b.s;
        unit.c2 = b.s;
        unit.x2 = 1.0f;
        unit.y2 = 1.0f;
        b.bend = sorbel::distortion::ReadySegment::make (unit, *tables, bend_blends, 0);
    }
    return b;
}

// Each slot reads with its own segment position, so during a crossfade the two searches do not
// disturb each other.
float Vorlo_FX_Distortion::transfer (int curve, float x, const BlockValues& b)
{
    return sorbel::distortion::transfer_one (cached (curve).reader, read_cache (curve), x, b.transfer_values());
}

// One sample through the shape or the bank. Without a ready bank the position and the fallback
// flag have no effect.
float Vorlo_FX_Distortion::shape_value (int curve, float x, const BlockValues& b, const SORBEL_WarpOscBank* bank,
                                        bool bank_ready, bool bank_fallback, int position, float strength)
{
    if (! bank_ready)
        return transfer (curve, x, b);
    // The bank's curve takes the shape's place; the shape is only evaluated while the bank fades
    // in from nothing, as the value it fades from.
    const float fallback = bank_fallback ? transfer (curve, x, b) : 0.0f;
    return sorbel::distortion::bank_transfer (bank, x, position, fallback, strength);
}

// Shapes the channels in place. With a steady curve each channel runs as blocks; during a
// crossfade it goes sample by sample, because the mix moves at each sample and must be the same in
// all channels. The curves have to be built beforehand.
void Vorlo_FX_Distortion::shape_channels (float* const* channels, int count, int n, float strength,
                                          float drive, float step, double rate_ratio,
                                          const SORBEL_WarpOscBank* bank)
{
    // Asked once per call, so the choice between shape and bank cannot change in the middle of a
    // block.
    const bool ready = bank != nullptr && sorbel::distortion::bank_has_curves (bank);
    const bool fallback = ready && sorbel::distortion::bank_fades_in_alone (bank);
    const BlockValues b = block_values (strength, drive);
    const int c0 = curve_index;

    if (! crossfading)
    {
        for (int c = 0; c < count; ++c)
        {
            float* x = channels[c];
            if (! ready)
            {
                sorbel::distortion::transfer_block (cached (c0).reader, read_cache (c0), x, n, b.transfer_values());
                continue;
            }
            // Sample i reads the bank at position i * rate_ratio, truncated: runs of whole samples
            // (rate_ratio 1) or of the 16x pass's sub-samples go to the bank as block reads.
            const int per = rate_ratio == 1.0 ? 1 : (rate_ratio == 1.0 / kOversamplingFactor ? kOversamplingFactor : 0);
            // Other ratios do not divide into the whole runs handled below, so each sample gets
            // its own position: at a ratio of 0.3, sample 7 reads position 2.
            if (per == 0)
            {
                for (int i = 0; i < n; ++i)
                    x[i] = shape_value (c0, x[i], b, bank, ready, fallback, static_cast<int> (i * rate_ratio), strength);
                continue;
            }
            // A multiple of the factor, so start / per divides exactly at each run. The second run
            // starts at 256, which is position 16 in the 16x pass and position 256 at the normal
            // rate.
            constexpr int kRun = 16 * kOversamplingFactor;
            float fallbacks[kRun];
            for (int start = 0; start < n; start += kRun)
            {
                const int len = std::min (kRun, n - start);
                // The shape needs the unshaped input, so its values are taken from a copy before
                // the bank overwrites x.
                if (fallback)
                {
                    std::copy_n (x + start, len, fallbacks);
                    sorbel::distortion::transfer_block (cached (c0).reader, read_cache (c0), fallbacks, len,
                                                        b.transfer_values());
                }
                sorbel::distortion::bank_transfer_block (bank, x + start, len, start / per, per,
                                                         fallback ? fallbacks : nullptr, strength);
            }
        }
        return;
    }

    const int c1 = 1 - c0;
    float q = crossfade_position;
    // The channels are the inner loop, so both get the same q for sample i.
    for (int i = 0; i < n; ++i)
    {
        // Truncated: at 1/16, sub-samples 32 to 47 all read position 2.
        const int position = static_cast<int> (i * rate_ratio);
        for (int c = 0; c < count; ++c)
        {
            // Read once before the write below, as both curves need the unshaped sample.
            const float x = channels[c][i];
            const float a = shape_value (c0, x, b, bank, ready, fallback, position, strength);
            const float z = shape_value (c1, x, b, bank, ready, fallback, position, strength);
            channels[c][i] = (1.0f - q) * a + q * z;
        }
        // Stepped after use, so a fade starts with one sample of the old curve alone. Once q has
        // reached 1, the rest of the block carries only the new curve's weight.
        q = std::min (1.0f, q + step);
    }
    // The fade ends after the loop: end_crossfade flips curve_index and may release the old curve,
    // which the loop still reads.
    crossfade_position = q;
    if (q >= 1.0f)
        end_crossfade();
}

// Shaping alone, for callers that run at a fraction of the rate. It builds no curves, so it does
// nothing until a curve_upkeep call has filled the slots it would read.
void Vorlo_FX_Distortion::shaping_pass (float* const* channels, int count, NIRD_SHAPE_Store* shape,
                                        float strength, double rate_ratio, bool shaping_on, bool enabled,
                                        int n, float drive, const SORBEL_WarpOscBank* bank)
{
    if (shape == nullptr || (! enabled && enable_level == 0.0f) || ! curve_built[curve_index]
        || (crossfading && ! curve_built[1 - curve_index]))
        return;
    // A sub-sample covers less time, so it moves the fade less: 1/16 per sample becomes 1/256 in
    // the 16x pass, and the fade lasts equally long.
    const float step = static_cast<float> (crossfade_step * rate_ratio);
    if (! shaping_on)
    {
        advance_crossfade (static_cast<float> (n) * step);
        return;
    }
    shape_channels (channels, count, n, strength, drive, step, rate_ratio, bank);
}

// Runs before the output level is updated, so a display carries this call's input level and the
// output level left by the call before. display and shape must not be null.
void Vorlo_FX_Distortion::write_readouts (NIRD_SHAPE_Store* display, const NIRD_SHAPE_Store* shape) const noexcept
{
    using namespace sorbel::distortion;
    write_header_slot (display, kFirstReadingSlot, input_level);
    write_header_slot (display, kFirstReadingSlot + 1, output_level);
    write_header_slot (display, kFirstReadingSlot + 2, shape->SP);
}

// ---------------------------------------------------------------------------------------------
// Mix stages

bool Vorlo_FX_Distortion::enable_gate (bool enabled) noexcept
{
    // A level above 0 keeps the module running even when it is switched off, until the fade-out
    // has reached 0.
    if (enable_level != 0.0f)
        return true;
    if (! enabled)
        return false;
    // Starts one step up instead of at 0, so the wet signal is present from the first sample of
    // the fade.
    enable_level = kEnableStep;
    // Whatever the oversampler held dates from before the switch-off; start it clean.
    oversampler->reset();
    return true;
}

// A null stream leaves the channels as they are. Stride 0 scales the whole block by wet[0], which
// costs nothing at 1.
void Vorlo_FX_Distortion::apply_wet (float* const* channels, int count, const float* wet, int64_t stride, int n) noexcept
{
    if (wet == nullptr)
        return;
    if (stride == 0)
    {
        const float v = wet[0];
        if (v == 1.0f)
            return;
        for (int c = 0; c < count; ++c)
        {
            // Filling also clears infinities and NaN, which a multiplication by 0 would turn into
            // or keep as NaN.
            if (v == 0.0f)
                std::fill (channels[c], channels[c] + n, 0.0f);
            else
                for (int i = 0; i < n; ++i)
                    channels[c][i] *= v;
        }
        return;
    }
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= wet[i];
}

void Vorlo_FX_Distortion::apply_dry_wet (float* const* channels, const float* const* dry, int count,
                                         const float* mix, int64_t stride, int n) noexcept
{
    // At a mix of 1 the weights would be 1 for wet and 0 for dry, so the loop can be left out.
    if (mix == nullptr || (stride == 0 && mix[0] == 1.0f))
        return;
    for (int i = 0; i < n; ++i)
    {
        const float m = stream_at (mix, stride, i);
        // Both signals are at full level in the middle. A mix of 0.25 gives wet 0.5 and dry 1, 0.5
        // gives 1 and 1, and 0.75 gives wet 1 and dry 0.5. There is no lower limit, so the weights
        // assume a mix within 0..1.
        const float w = std::min (1.0f, 2.0f * m);
        const float d = std::min (1.0f, 2.0f - 2.0f * m);
        for (int c = 0; c < count; ++c)
            channels[c][i] = channels[c][i] * w + dry[c][i] * d;
    }
}

void Vorlo_FX_Distortion::apply_enable_fade (float* const* channels, const float* const* dry, int count,
                                             bool enabled, int n) noexcept
{
    // Only a complete fade-in is skipped; at level 1 with enabled false the fade-out starts here.
    if (enable_level >= 1.0f && enabled)
        return;
    float level = enable_level;
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < count; ++c)
            channels[c][i] = level * channels[c][i] + (1.0f - level) * dry[c][i];
        // Steps of 0.005 do not add up exactly in single precision; snapping the ends keeps the
        // fade at 200 samples each way.
        if (enabled)
            level = level + kEnableStep > 0.999999f ? 1.0f : level + kEnableStep;
        else
            level = level - kEnableStep < 0.000001f ? 0.0f : level - kEnableStep;
    }
    // The exact end values matter: enable_gate compares with 0 to stop the processing, and this
    // method compares with 1 to skip the fade.
    enable_level = level;
}

// Shapes a copy of the channels at 16 times the rate and writes the result back. n may not exceed
// max_block, for which the oversampler was set up; the entries cut their pieces accordingly.
void Vorlo_FX_Distortion::oversampled_pass (float* const* channels, int count, NIRD_SHAPE_Store* shape,
                                            float strength, bool enabled, int n, float drive,
                                            const SORBEL_WarpOscBank* bank)
{
    float* work[2] = { work_left.data(), work_right.data() };
    for (int c = 0; c < count; ++c)
        std::memcpy (work[c], channels[c], sizeof (float) * static_cast<size_t> (n));

    // Only refers to the work buffers, so the downsampled result appears in them and is copied
    // back at the end.
    juce::dsp::AudioBlock<float> block (work, static_cast<size_t> (count), static_cast<size_t> (n));
    auto up = oversampler->processSamplesUp (block);
    const int m = static_cast<int> (up.getNumSamples());
    // Points into the oversampled block, so shaping in place changes what processSamplesDown
    // reads.
    float* upsampled[2] = { up.getChannelPointer (0), count > 1 ? up.getChannelPointer (1) : nullptr };

    // The shaping pass runs as a call of its own at 1/16 of the rate, with its own silence skip.
    constexpr double ratio = 1.0 / kOversamplingFactor;
    bool skip = ends_silent (upsampled, count, m);
    // Mono skips every silent pass, stereo counts in the counter shared with filter_piece. With 64
    // samples m is 1024, which at 1/64 per sample adds 16 and passes at once; at the construction
    // step it adds 4, so every second such pass is shaped.
    if (skip && count > 1)
    {
        silence_counter += static_cast<float> (m) * level_step;
        skip = silence_counter < kSilenceLimit;
        if (! skip)
            silence_counter = 0.0f;
    }
    if (! skip)
        shaping_pass (upsampled, count, shape, strength, ratio, true, enabled, m, drive, bank);

    // Also runs after a skipped shaping pass, so the oversampler goes through every block and the
    // channels get its output either way.
    oversampler->processSamplesDown (block);
    for (int c = 0; c < count; ++c)
        std::memcpy (channels[c], work[c], sizeof (float) * static_cast<size_t> (n));
}

// ---------------------------------------------------------------------------------------------
// Stereo entry

NIRD_SHAPE_Store* Vorlo_FX_Distortion::filter (float* left, float* right, NIRD_SHAPE_Store* shape, float strength,
                                               bool oversample, double rate_ratio, const float* wet,
                                               int64_t wet_stride, bool shaping_on, float input_gain,
                                               const float* dry_wet, int64_t dry_wet_stride, bool enabled,
                                               int64_t n, const SORBEL_WarpOscBank* bank)
{
    if (n <= 0 || left == nullptr || right == nullptr)
        return nullptr;
    // Building a curve or a bend dereferences the tables; without a shape those steps are not
    // reached.
    if (tables == nullptr)
        shape = nullptr;
    if (! std::isfinite (strength))
        strength = 0.0f;

    // Calls longer than the buffers are run piece by piece; the newest display curve is kept.
    const int64_t piece = (oversample && shaping_on && rate_ratio == 1.0) ? max_block : 2 * max_block;
    NIRD_SHAPE_Store* display = nullptr;
    for (int64_t done = 0; done < n; done += piece)
    {
        // With max_block 512, an oversampled call of 1300 samples runs as 512, 512 and 276, any
        // other as 1024 and 276.
        const int len = static_cast<int> (std::min (piece, n - done));
        const int64_t offset = done;
        // A per-sample stream moves along with the audio, while a single value must be read from
        // the same place for each piece.
        const float* w = wet != nullptr && wet_stride != 0 ? wet + offset : wet;
        const float* m = dry_wet != nullptr && dry_wet_stride != 0 ? dry_wet + offset : dry_wet;
        if (auto* d = filter_piece (left + offset, right + offset, shape, strength, oversample, rate_ratio,
                                    w, wet_stride, shaping_on, input_gain, m, dry_wet_stride, enabled, len, bank))
        {
            // The older display is given up only once a newer one has arrived; passing null the
            // first time is fine.
            drop_display (display);
            display = d;
        }
    }
    return display;
}

// Runs one piece in a fixed order: silence skip, enable gate, dry copy, input gain, curve upkeep,
// shaping, readouts, wet level, dry/wet mix, enable fade. The upkeep has to come before the
// shaping, and the dry copy before anything that alters the samples.
NIRD_SHAPE_Store* Vorlo_FX_Distortion::filter_piece (float* left, float* right, NIRD_SHAPE_Store* shape,
                                                     float strength, bool oversample, double rate_ratio,
                                                     const float* wet, int64_t wet_stride, bool shaping_on,
                                                     float input_gain, const float* dry_wet,
                                                     int64_t dry_wet_stride, bool enabled, int n,
                                                     const SORBEL_WarpOscBank* bank)
{
    float* channels[2] = { left, right };
    const float* dry[2] = { dry_left.data(), dry_right.data() };

    // Silent calls (end samples exactly 0) are skipped until the counter lets one through.
    if (ends_silent (channels, 2, n))
    {
        silence_counter += static_cast<float> (n) * level_step;
        // A skipped call leaves everything else where it was, including the crossfade and the
        // enable fade.
        if (silence_counter < kSilenceLimit)
            return nullptr;
        silence_counter = 0.0f;
    }

    // At another rate only the shaping is done: no curve upkeep, no gate and no mix, so the curves
    // must come from an earlier call at ratio 1.
    if (rate_ratio != 1.0)
    {
        shaping_pass (channels, 2, shape, strength, rate_ratio, shaping_on, enabled, n, 1.0f, bank);
        return nullptr;
    }

    const bool oversampled = oversample && shaping_on;
    // The oversampled path goes on without a shape; its shaping pass then returns early and the
    // signal only passes through the oversampler.
    if (! oversampled && shape == nullptr)
        return nullptr;
    // The oversampled mode fades like the normal one, so "On" off really switches it off.
    if (! enable_gate (enabled))
        return nullptr;

    // Copied before the input gain, so the dry part of the mix and the switched-off signal keep
    // their original level.
    std::memcpy (dry_left.data(), left, sizeof (float) * static_cast<size_t> (n));
    std::memcpy (dry_right.data(), right, sizeof (float) * static_cast<size_t> (n));

    // The gain can only lower the input; 1 and above, or NaN, leave it alone.
    if (shaping_on && input_gain < 1.0f)
        for (int i = 0; i < n; ++i)
        {
            left[i] *= input_gain;
            right[i] *= input_gain;
        }

    // A held peak taken from the first sample of each piece. Line by line it falls through the
    // decay further down, one step per processed piece.
    input_level = std::max ({ std::fabs (left[0]), std::fabs (right[0]), input_level });

    NIRD_SHAPE_Store* display = shape != nullptr ? curve_upkeep (shape, strength, true) : nullptr;

    if (oversampled)
    {
        if (display != nullptr)
            write_readouts (display, shape);
        oversampled_pass (channels, 2, shape, strength, enabled, n, 1.0f, bank);
    }
    else
    {
        // A quiet block is not shaped, but the fade still moves on by its length, so a curve
        // change does not hang while the input rests.
        if (is_quiet (channels, 2, n))
            advance_crossfade (static_cast<float> (n) * crossfade_step);
        else if (crossfading && ! shaping_on)
            advance_crossfade (static_cast<float> (n) * crossfade_step);
        else if (shaping_on)
            shape_channels (channels, 2, n, strength, 1.0f, crossfade_step, 1.0, bank);
        if (display != nullptr)
            write_readouts (display, shape);
    }

    // The peak is taken first, then lowered by one step and stopped at 0. With a step of 1/64, a
    // held 0.5 reads 0.484375 after a piece whose first samples are lower.
    output_level = std::max (0.0f, std::max ({ std::fabs (left[0]), std::fabs (right[0]), output_level }) - level_step);
    input_level = std::max (0.0f, input_level - level_step);

    if (shaping_on)
        apply_wet (channels, 2, wet, wet_stride, n);
    apply_dry_wet (channels, dry, 2, dry_wet, dry_wet_stride, n);
    // Last, so that at level 0 the output is the dry copy, whatever the wet and mix stages did.
    apply_enable_fade (channels, dry, 2, enabled, n);
    return display;
}

// ---------------------------------------------------------------------------------------------
// Mono entry

void Vorlo_FX_Distortion::filter_MONO (float* buffer, NIRD_SHAPE_Store* shape, float strength, bool oversample,
                                       double rate_ratio, const float* wet, int64_t wet_stride, float drive,
                                       const float* dry_wet, int64_t dry_wet_stride, bool enabled, int64_t n,
                                       float)
{
    if (n <= 0 || buffer == nullptr)
        return;
    if (tables == nullptr)
        shape = nullptr;
    if (! std::isfinite (strength))
        strength = 0.0f;
    // Written as a negated comparison so that NaN is caught along with zero and negative drives;
    // infinity needs the second test.
    if (! (drive > 0.0f) || ! std::isfinite (drive))
        drive = 1.0f;

    // Oversampled pieces must fit the oversampler's max_block, the others the dry copy of twice
    // that length.
    const int64_t piece = (oversample && rate_ratio == 1.0) ? max_block : 2 * max_block;
    for (int64_t done = 0; done < n; done += piece)
    {
        const int len = static_cast<int> (std::min (piece, n - done));
        const float* w = wet != nullptr && wet_stride != 0 ? wet + done : wet;
        const float* m = dry_wet != nullptr && dry_wet_stride != 0 ? dry_wet + done : dry_wet;
        mono_piece (buffer + done, shape, strength, oversample, rate_ratio, w, wet_stride, drive, m,
                    dry_wet_stride, enabled, len);
    }
}

// The same order as the stereo piece, but without bank, display curve, level readouts or silence
// counter. The drive multiplies the curves' SP in block_values.
void Vorlo_FX_Distortion::mono_piece (float* buffer, NIRD_SHAPE_Store* shape, float strength, bool oversample,
                                      double rate_ratio, const float* wet, int64_t wet_stride, float drive,
                                      const float* dry_wet, int64_t dry_wet_stride, bool enabled, int n)
{
    float* channels[1] = { buffer };
    const float* dry[1] = { dry_left.data() };

    // Returns on every silent piece, with no counter to let one through, so the fades wait until
    // sound returns.
    if (buffer[0] == 0.0f && buffer[n - 1] == 0.0f)
        return;

    if (rate_ratio != 1.0)
    {
        shaping_pass (channels, 1, shape, strength, rate_ratio, true, enabled, n, drive, nullptr);
        return;
    }

    if (! oversample && shape == nullptr)
        return;
    if (! enable_gate (enabled))
        return;

    std::memcpy (dry_left.data(), buffer, sizeof (float) * static_cast<size_t> (n));
    // The result can be dropped: with stereo false no display curve is made, so nothing is lost.
    if (shape != nullptr)
        curve_upkeep (shape, strength, false);

    // Only the unoversampled path tests for quiet input and moves the crossfade by itself; in the
    // oversampled pass the fade moves within the shaping.
    if (oversample)
        oversampled_pass (channels, 1, shape, strength, enabled, n, drive, nullptr);
    else if (is_quiet (channels, 1, n))
        advance_crossfade (static_cast<float> (n) * crossfade_step);
    else
        shape_channels (channels, 1, n, strength, drive, crossfade_step, 1.0, nullptr);

    apply_wet (channels, 1, wet, wet_stride, n);
    apply_dry_wet (channels, dry, 1, dry_wet, dry_wet_stride, n);
    // The dry copy holds the buffer as it came in, so switching off fades back to the untouched
    // input.
    apply_enable_fade (channels, dry, 1, enabled, n);
}
