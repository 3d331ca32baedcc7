// Level estimator of the randomizer.
#include "randomizer/SORBEL_RandomLevelEstimator.h"

#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>

namespace
{
// Serves as the engine's block size, the length of the render buffers and the shortest render, so
// a pass can never write past left and right.
constexpr int kBlock = 128;
}

// Renders through the estimator's engine: the note starts at sample 0 with the engine's generators
// seeded from the record, and the engine is reset afterwards, so one record always measures the
// same and the next render starts from silence.
struct SORBEL_RandomLevelEstimator::OwnRenderer final : Renderer
{
    explicit OwnRenderer (SORBEL_RandomLevelEstimator& o) : owner (o) {}

    // On success metricsOut holds the RMS level and then the peak, both linear. It returns false
    // and leaves metricsOut alone when there is no engine or the result is not finite.
    bool render (const RenderParams& p, NIRD_SHAPE_Store* unisonShape, NIRD_SHAPE_Store* curveShape,
                 float* metricsOut) override
    {
        Vorlo_FX_RingMod* m = owner.module.get();
        if (m == nullptr || metricsOut == nullptr)
            return false;
        const double rate = m->sample_rate;
        // The length stays between one block and four seconds. The settle time is then capped at
        // total - 1, so at least one sample is measured even when settling was asked to outlast
        // the render.
        const int total = std::clamp ((int) std::lround ((double) p.render_seconds * rate), kBlock, (int) (4.0 * rate));
        const int from = std::clamp ((int) std::lround ((double) p.settle_seconds * rate), 0, total - 1);

        m->SORBEL_Memset_Zero_LIGHT();
        // Folds the upper half of the seed into the lower one, so seeds that differ only in their
        // high bits still start this 32-bit generator differently.
        m->twister.seed ((std::mt19937::result_type) ((uint64_t) p.seed ^ ((uint64_t) p.seed >> 32)));
        m->random.setSeed (p.seed);

        const sorbel::ShotNote note { std::clamp (p.note, 0, 127), 1 };
        m->SEND_MIDISHOT_NOTE_TO_SORBEL (&note, 1);
        m->current_note = note.note;
        m->midishot_offset = 0;

        // Constant streams: one value per call (stride 0).
        const float pitch = p.pitch, bend = p.pitch_bend, volume = p.volume, fine = p.fine_post;
        const float post = p.pitch_post, wet = p.wet_gain, mix = p.dry_wet, velocity = 1.0f, morph = p.morph_mix;

        // The streams hold pointers to the locals above, which therefore have to live until the
        // last block is rendered.
        sorbel::ringmod::UnisonArgs a;
        a.pitch = { &pitch, 0 };
        a.pitch_bend = { &bend, 0 };
        a.pitch_bend_range = p.pitch_bend_range;
        a.volume = { &volume, 0 };
        a.fine_post = { &fine, 0 };
        a.pitch_post = { &post, 0 };
        a.wet_gain = { &wet, 0 };
        a.dry_wet = { &mix, 0 };
        a.v2a_velocity = { &velocity, 0 };
        a.morph = { &morph, 0 };
        // Choice indices are clamped to their ranges here and in the lines below, while most
        // continuous settings pass through as given.
        a.wave_index = std::clamp (p.wave_index, 0, Vorlo_FX_RingMod::kWaves - 1);
        a.zidure = p.zidure;
        a.scale = std::clamp (p.scale, 0, 37);
        a.microtuning = std::clamp (p.microtuning, 0, 54);
        a.osc_note = p.osc_note;
        a.legato = p.legato;
        a.velocity_to_amp = p.velocity_to_amp;
        a.v2a_level = p.v2a_level;
        a.slide_up = p.slide_up;
        a.slide_down = p.slide_down;
        a.phase = p.phase;
        a.unison_count = std::clamp (p.unison_count, 2, 55);
        a.unison_freq = p.unison_freq;
        a.curve_on = p.curve_on;
        a.curve_mode = std::clamp (p.curve_mode, 0, 28);
        a.curve_shape = curveShape;
        a.unison_shape = unisonShape;
        a.unison_lock = p.unison_lock;
        a.random_pitch = p.random_pitch;
        // Noise is fed at half level for ofx 1 and 2 and not at all otherwise: noise 0.8 feeds
        // 0.4.
        a.noise_feed = (p.ofx == 1 || p.ofx == 2) ? 0.5f * p.noise : 0.0f;
        a.ofx_choice2 = p.ofx == 2;
        a.random_phase = p.random_phase;
        a.unison_depth = p.unison_depth;
        a.morph_mix = p.morph_mix;
        a.blend = p.blend;
        a.flip = p.flip;
        a.ofx = std::clamp (p.ofx, 0, 4);
        a.noise = p.noise;
        a.shaper_st = p.shaper_st;
        a.factor = std::max (1, p.oversampling);
        a.partner_osc = p.partner_osc;
        a.warp_mode = std::clamp (p.warp_mode, 0, 15);
        a.sym = p.sym;
        a.ratio_3_2 = p.ratio_3_2;
        a.ratio_2 = p.ratio_2;
        a.ratio_4 = p.ratio_4;
        a.ratio_div = p.ratio_div;
        a.ratio_alt = p.ratio_alt;
        a.post_spread = p.post_spread;
        a.pitch_crossfade = p.pitch_crossfade;
        a.on = p.on;
        a.ow6db = p.ow6db;
        a.morph_f = p.morph_f;
        a.bow = p.bow;
        a.harmonic_snap = p.harmonic_snap;
        a.bass_crossover = p.bass_crossover;

        double sum = 0.0;
        float peak = 0.0f;
        int measured = 0;
        for (int done = 0; done < total; done += kBlock)
        {
            // The last block may be short. At 48000 Hz, half a second is 24000 samples: 187 full
            // blocks and one of 64.
            const int n = std::min (kBlock, total - done);
            // Cleared before each pass, so that nothing from the previous block can be counted
            // again.
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
            a.left = left;
            a.right = right;
            a.n = n;
            // Marks the note's start on the first block alone; later blocks continue the same
            // note.
            a.starts_at_note = done == 0;
            // The returned object is ours to free and is not needed, as the sound is read from
            // left and right.
            delete m->UNISON_filter (a);
            // Skips the settling part across block borders. With from = 200, the first block adds
            // nothing and the second starts at sample 72.
            for (int i = std::max (0, from - done); i < n; ++i)
            {
                // Averages the power of both channels: 0.5 on both sides measures 0.5, on one side
                // about 0.35.
                sum += 0.5 * ((double) left[i] * left[i] + (double) right[i] * right[i]);
                peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
                ++measured;
            }
        }

        // Runs before the result is judged, so a render that failed leaves no note or state behind
        // either.
        m->SEND_MIDISHOT_NOTE_TO_SORBEL (nullptr, 0);
        m->SORBEL_Memset_Zero_LIGHT();

        const double rms = measured > 0 ? std::sqrt (sum / measured) : 0.0;
        // A NaN sample can slip past std::max and miss the peak, but it stays in the sum, so the
        // RMS test catches it.
        if (! std::isfinite (rms) || ! std::isfinite (peak))
            return false;
        metricsOut[0] = (float) rms;
        metricsOut[1] = peak;
        return true;
    }

    SORBEL_RandomLevelEstimator& owner;
    float left[kBlock] {}, right[kBlock] {};
};

SORBEL_RandomLevelEstimator::SORBEL_RandomLevelEstimator() = default;

SORBEL_RandomLevelEstimator::~SORBEL_RandomLevelEstimator()
{
    // Waits for an estimate in progress to finish before the engine goes away.
    const juce::ScopedLock sl (lock);
    module.reset(); // joins nothing: its wave bank was stopped when it was built
}

// The first call builds the engine and later calls reuse it, changing the sample rate if needed.
// The result says whether something can render, not whether calibration worked; estimate_db checks
// that for itself.
bool SORBEL_RandomLevelEstimator::prepare (double sampleRate, fast_Bezier* curveTables)
{
    const juce::ScopedLock sl (lock);
    // Written as a negated comparison so that a NaN rate is refused as well.
    if (! (sampleRate > 1000.0) || curveTables == nullptr)
    {
        valid = false;
        return false;
    }
    if (module != nullptr)
    {
        if (built_with != curveTables)
        {
            // The engine reads the tables it was built with; other tables mean they may be gone.
            valid = false;
            return false;
        }
        if (sampleRate != rate)
            module->set_Samplerate (sampleRate);
        module->SORBEL_Memset_Zero_LIGHT();
    }
    else
    {
        try
        {
            // An exception here is not fatal: the module stays null, and a renderer given to
            // set_renderer can still make the estimator valid.
            module = std::make_unique<Vorlo_FX_RingMod> (sampleRate, kBlock, curveTables, 1);
        }
        catch (const std::exception&)
        {
            module.reset();
        }
        if (module != nullptr)
        {
            // The estimate renders without a wave bank: a bank builds on its own time, so the same
            // settings would measure differently from one run to the next.
            module->bank.stop();
            built_with = curveTables;
        }
    }
    rate = sampleRate;
    if (own == nullptr)
        own = std::make_unique<OwnRenderer> (*this);
    valid = module != nullptr || renderer != nullptr;
    // Zeroed before calibrating, so a failed calibration leaves no level from an earlier rate or
    // renderer, and estimate_db refuses to work from the zero.
    metrics[0] = metrics[1] = 0.0f;
    if (valid)
        calibrate();
    return valid;
}

// Measures the reference level that estimate_db divides by, using a full ramp as the unison shape.
// The caller must hold the lock. The ramp is freed on return, so a renderer may not keep it.
bool SORBEL_RandomLevelEstimator::calibrate()
{
    std::unique_ptr<NIRD_SHAPE_Store> linear (makeLinearShape (0.0f, 1.0f));
    float m[2] {};
    if (! renderWithShapes (calibration_record(), linear.get(), nullptr, nullptr, m))
        return false;
    metrics[0] = m[0];
    metrics[1] = m[1];
    return true;
}

NIRD_SHAPE_Store* SORBEL_RandomLevelEstimator::makeLinearShape (float y0, float y1)
{
    auto* store = new NIRD_SHAPE_Store();
    NIRD_SHAPE_SEGMENT_Store s;
    s.x1 = 0.0f;
    // Bounds that are not finite fall back to 0 and 1, a rising ramp, and others are clamped to 0
    // .. 1. The caller owns the store.
    s.y1 = std::clamp (std::isfinite (y0) ? y0 : 0.0f, 0.0f, 1.0f);
    s.x2 = 1.0f;
    s.y2 = std::clamp (std::isfinite (y1) ? y1 : 1.0f, 0.0f, 1.0f);
    s.c1 = s.c2 = 0.5f;
    store->push_segment (s);
    return store;
}

bool SORBEL_RandomLevelEstimator::renderWithShapes (const RenderParams& params, NIRD_SHAPE_Store* unisonShape,
                                                    NIRD_SHAPE_Store* curveShape, NIRD_SHAPE_Store* shaperShape,
                                                    float* metricsOut)
{
    // A renderer has no argument for a shaper shape, so the request is refused instead of being
    // measured without it.
    if (shaperShape != nullptr || metricsOut == nullptr)
        return false;
    // A replacement renderer takes precedence over the engine, even when both exist.
    Renderer* r = renderer != nullptr ? renderer : (module != nullptr ? own.get() : nullptr);
    if (r == nullptr)
        return false;
    // Results go through a local pair, so metricsOut is written only after both values proved
    // finite. This method takes no lock; calibrate and estimate_db reach it with the lock held.
    float m[2] {};
    if (! r->render (params, unisonShape, curveShape, m) || ! std::isfinite (m[0]) || ! std::isfinite (m[1]))
        return false;
    metricsOut[0] = m[0];
    metricsOut[1] = m[1];
    return true;
}

bool SORBEL_RandomLevelEstimator::estimate_db (const RenderParams& params, NIRD_SHAPE_Store* unisonShape,
                                               NIRD_SHAPE_Store* curveShape, float& db)
{
    // Gives up at once if another thread holds the lock, so a caller may get false merely because
    // the estimator is busy. A calibration level of zero is refused too, since the ratio below
    // divides by it. In these cases db is left untouched.
    const juce::ScopedTryLock tl (lock);
    if (! tl.isLocked() || ! valid || ! (metrics[0] > 0.0f))
        return false;
    float m[2] {};
    if (! renderWithShapes (params, unisonShape, curveShape, nullptr, m))
        return false;
    // A silent result has no level to correct; it counts as far below the calibration.
    db = 20.0f * std::log10 (std::max (m[0], 1e-6f) / metrics[0]);
    // Half the calibration level gives about -6 dB. With a calibration of 0.1, the 1e-6 floor
    // makes silence -100 dB instead of minus infinity.
    return std::isfinite (db);
}

// Null returns to the engine's own renderer, if an engine was built. A replacement also works
// without an engine. Calibration is repeated because levels from two renderers cannot be compared.
void SORBEL_RandomLevelEstimator::set_renderer (Renderer* replacement)
{
    const juce::ScopedLock sl (lock);
    renderer = replacement;
    if (own == nullptr)
        own = std::make_unique<OwnRenderer> (*this);
    valid = module != nullptr || renderer != nullptr;
    metrics[0] = metrics[1] = 0.0f;
    if (valid)
        calibrate();
}
