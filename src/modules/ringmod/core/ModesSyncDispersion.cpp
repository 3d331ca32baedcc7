// The render core's last two modes. 14 "SYNC": a slave reading of the voice's wave, hard-synced
// to the carrier (the master) and running at the modulator ratio bent by the curve; a change of
// ratio crossfades between the old and the new slave over 12 ms. 15 "DISPERSION": eight
// second-order all-pass sections at multiples of the note drawn apart by the curve smear the
// tone's phases; the section frequencies glide in the log domain so curve moves never click.
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::ringmod::core
{
namespace
{
constexpr double kSectionRatio[8] = { 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0 };
}

void render_mode_14 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    auto& ms = *f.ms;
    auto& rec = ms.partial;
    double rs = std::abs (f.R);
    rs = std::isfinite (rs) ? std::clamp (rs, 1.0 / 64.0, 64.0) : 1.0;
    double master = f.tone_phase();
    double slave = ms.slave_phase;

    if (! (f.curve && f.A > 0.0f && f.shaper != nullptr))
    {
        rec.initialised = false;
        rec.fade_length = 0;
        for (int j = 0; j < n; ++j)
        {
            master += f.inc;
            if (master >= 1.0 || master < 0.0)
            {
                master = wrap01 (master);
                slave = 0.0;
            }
            else
                slave = wrap01 (slave + rs * f.inc);
        }
        f.tone (c.out, n);
        if (f.curve)
            SORBEL_apply_identity_level_mix (c.out, n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
        ms.slave_phase = slave;
        f.st.main_phase = master;
        return;
    }

    if (! rec.initialised)
    {
        rec.ratio = rs;
        rec.fade_length = 0;
        rec.initialised = true;
    }
    else if (rs != rec.ratio && rec.fade_length == 0)
    {
        rec.previous_ratio = rec.ratio;
        rec.previous_slave = slave;
        rec.ratio = rs;
        const bool usable = std::isfinite (f.rate) && f.rate > 0.0;
        rec.fade_length = usable ? std::max (2, (int) std::lround (0.012 * f.rate)) : 529;
        rec.fade_position = 0;
    }

    auto& s = f.store;
    const bool fading = rec.fade_length > 0;
    const double bend = 4.0 * f.A;
    double previous = rec.previous_slave;
    // The master's phases do not depend on the slave: the curve is read for the whole run first.
    // Neither do the samples at which it wraps.
    alignas (16) double master_phase[kChunk];
    alignas (16) float curve[kChunk];
    bool master_wraps[kChunk];
    const double m = sync_master (master, f.inc, n, master_phase, master_wraps);
    f.phase_reads (master_phase, n, curve);
    // The curve's bends of the slave's rate do not depend on the slave either, nor do its steps:
    // they are made first, and its chain runs alone.
    alignas (16) double bent[kChunk], step[kChunk];
    const bool unit_steps = sync_steps (curve, bend, f.inc, rec.ratio, n, bent, step);
    if (! fading)
    {
        slave = unit_steps ? sync_slave_unit_steps (slave, step, master_wraps, f.mod1, f.mod2, n, s.phases_a)
                           : sync_slave (slave, step, master_wraps, f.mod1, f.mod2, n, s.phases_a);
        master = m;
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            const double speed = f.inc * bent[j];
            s.phases_a[j] = slave;
            s.phases_b[j] = previous;
            if (master_wraps[j])
            {
                slave = sync_reset (slave, f.mod1, f.mod2);
                previous = sync_reset (previous, f.mod1, f.mod2);
            }
            else
            {
                slave = wrap01 (slave + rec.ratio * speed);
                // The old slave is heard only during a crossfade, which starts it from the slave.
                previous = wrap01 (previous + rec.previous_ratio * speed);
            }
        }
        master = m;
    }
    if (! std::isfinite (slave))
        slave = 0.0;

    f.reader.read_phase_block_random_access (s.read_b, s.phases_a, n, rec.ratio * 4.0);
    if (fading)
    {
        f.reader.read_phase_block_random_access (s.sum_old, s.phases_b, n, rec.previous_ratio * 4.0);
        for (int j = 0; j < n; ++j)
        {
            float w = 1.0f;
            if (rec.fade_position < rec.fade_length)
                w = smoothstep ((float) rec.fade_position++ / (float) rec.fade_length);
            s.read_b[j] = s.sum_old[j] + (s.read_b[j] - s.sum_old[j]) * w;
        }
        if (rec.fade_position >= rec.fade_length)
            rec.fade_length = 0;
    }
    rec.previous_slave = previous;

    f.tone (c.out, n);
    const float A = f.A;
    for (int j = 0; j < n; ++j)
        s.read_b[j] = s.read_b[j] * A * 0.5f + c.out[j] * (1.0f - A);
    SORBEL_mix_wet_branch (c.out, s.read_b, n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
    ms.slave_phase = slave;
    f.st.main_phase = master;
}

void render_mode_15 (Frame& f) noexcept
{
    const auto& c = f.c;
    const int n = c.n;
    f.tone (c.out, n);
    if (! f.curve)
        return;
    if (f.shaper == nullptr || ! std::isfinite (f.inc) || f.inc == 0.0)
    {
        SORBEL_apply_identity_level_mix (c.out, n, c.wet.data, c.wet.stride, c.level.data, c.level.stride, c.offset, f.cv);
        return;
    }
    auto& rec = f.ms->dispersion;
    constexpr int K = DispersionRecord::kSections;

    const double lo = 22.05 / f.rate, hi = 0.48;
    const double octaves = std::isfinite (c.pitch_offset) ? c.pitch_offset / 65536.0 : 0.0;
    const double cents = std::clamp (octaves * 1200.0, -12.0, 12.0);
    double r = std::abs (f.R);
    r = std::isfinite (r) ? std::clamp (r, 1.0 / 32.0, 64.0) : 1.0;
    const double f0 = r * std::abs (f.inc) / std::exp2 (octaves) * std::exp2 (cents / 1200.0);
    float curve[K];
    f.curve_samples (K, curve);
    // The targets depend on the curve, the amount, the base and the stretch alone: the same
    // inputs as the last block's give the same targets.
    const bool same_targets = rec.targets_made && std::equal (curve, curve + K, rec.targets_curve) && rec.targets_amount == f.A
                              && rec.targets_mod2 == f.mod2 && rec.targets_base == f0 && rec.targets_low == lo;
    const double* target = rec.target;
    const double stretch = same_targets || f.mod2 == 0.0f ? 1.0 : std::exp2 ((double) f.mod2);
    if (same_targets)
        keep_sections_in_range (rec.freq, rec.target_freq, lo, hi);
    for (int k = 0; k < K && ! same_targets; ++k)
    {
        const double ck = curve[k];
        const double ratio = f.mod2 != 0.0f ? std::pow (kSectionRatio[k], stretch) : kSectionRatio[k];
        double t = std::exp2 ((2.0 * ck - 1.0) * 8.0 * f.A) * ratio * f0;
        t = std::isfinite (t) ? std::clamp (t, lo, hi) : lo;
        rec.target_freq[k] = t;
        rec.target[k] = std::log2 (t);
        double& now = rec.freq[k];
        now = (std::isfinite (now) && now > 0.0) ? std::clamp (now, lo, hi) : rec.target_freq[k];
    }
    if (! same_targets)
    {
        rec.settled = false;
        std::copy (curve, curve + K, rec.targets_curve);
        rec.targets_amount = f.A;
        rec.targets_mod2 = f.mod2;
        rec.targets_base = f0;
        rec.targets_low = lo;
        rec.targets_made = true;
    }

    // Once per chunk of up to 8 samples the sections move 1 - q^m of the way in octaves.
    if (rec.rate_of != f.rate)
    {
        rec.rate_of = f.rate;
        rec.glide = std::pow (0.9985, 44100.0 / f.rate);
        rec.depth_coef = 1.0 - std::exp (-1.0 / (0.005 * f.rate));
        rec.glide8 = 1.0 - std::pow (rec.glide, 8.0);
    }
    const double q = rec.glide;
    const double kd = rec.depth_coef;
    const double A = f.A;
    const float q_shift = f.mod1 != 0.0f ? std::exp2 (2.0f * f.mod1) : 1.0f;
    double d = rec.depth;
    // An amount that has arrived stays where it is (its steps add 0): one depth for the block.
    const bool depth_held = d == A;
    const double step8 = rec.glide8;
    // The sections' coefficients chunk by chunk and the depth at each sample first (neither
    // depends on the signal), then the cascade over the block.
    // A chunk that finds the sections as the last one left them (`held`) keeps its set; while
    // every chunk's set is the first one's, only the first is written and the cascade is told so.
    AllPassSet sets[kChunk / 8];
    bool one_set = true;
    alignas (16) float depth[kChunk];
    if (depth_held)
        std::fill (depth, depth + n, (float) d);
    // Sections that had settled, a depth that holds and a quality as the sections' coefficients
    // were made with: every chunk of eight finds the sections held and keeps the first one's set.
    const bool all_held = [&] {
        if (! (rec.settled && depth_held && n > 0 && n % 8 == 0))
            return false;
        float Q = (float) (7.0 * d + 0.65);
        if (f.mod1 != 0.0f)
            Q = std::clamp (Q * q_shift, 0.35f, 24.0f);
        if (Q != rec.coef_q)
            return false;
        rec.coef_q = Q;
        std::memcpy (sets[0].a1, rec.a1, sizeof (sets[0].a1));
        std::memcpy (sets[0].a2, rec.a2, sizeof (sets[0].a2));
        return true;
    }();
    for (int done = 0; done < n && ! all_held; done += 8)
    {
        const int m = std::min (8, n - done);
        const double step = m == 8 ? step8 : 1.0 - std::pow (q, (double) m);
        float Q = (float) (7.0 * d + 0.65);
        if (f.mod1 != 0.0f)
            Q = std::clamp (Q * q_shift, 0.35f, 24.0f);
        // The glide, and the coefficients, computed only where their inputs moved (the same
        // inputs give the same values); once the sections have settled, not at all.
        const bool q_moved = Q != rec.coef_q;
        rec.coef_q = Q;
        const bool held = rec.settled && m == 8 && ! q_moved;
        bool moved_any = false;
        for (int k = 0; k < K && ! held; ++k)
        {
            if (rec.freq[k] != rec.log_of[k])
            {
                rec.log_of[k] = rec.freq[k];
                rec.log_freq[k] = std::log2 (rec.freq[k]);
            }
            const double l = rec.log_freq[k];
            const double moved = l + (target[k] - l) * step;
            if (moved != rec.exp_of[k])
            {
                rec.exp_of[k] = moved;
                rec.exp_value[k] = std::exp2 (moved);
            }
            const double glided = std::clamp (rec.exp_value[k], lo, hi);
            moved_any = moved_any || glided != rec.freq[k];
            rec.freq[k] = glided;
            if (q_moved || rec.freq[k] != rec.coef_freq[k])
            {
                rec.coef_freq[k] = rec.freq[k];
                const auto ap = all_pass (rec.freq[k], Q);
                rec.a1[k] = (float) ap.a1;
                rec.a2[k] = (float) ap.a2;
            }
        }
        if (! held)
            rec.settled = m == 8 && ! q_moved && ! moved_any;
        const int chunk = done / 8;
        if (chunk == 0 || ! held)
        {
            AllPassSet& set = sets[chunk];
            std::memcpy (set.a1, rec.a1, sizeof (set.a1));
            std::memcpy (set.a2, rec.a2, sizeof (set.a2));
            if (chunk > 0 && one_set && std::memcmp (&set, &sets[0], sizeof (AllPassSet)) != 0)
            {
                one_set = false;
                std::fill (sets + 1, sets + chunk, sets[0]);
            }
        }
        else if (! one_set)
            sets[chunk] = sets[chunk - 1];
        if (! depth_held)
            for (int j = done; j < done + m; ++j)
            {
                d += (A - d) * kd;
                if (std::abs (d - A) < 1e-10)
                    d = A;
                depth[j] = (float) d;
            }
    }
    auto& s = f.store;
    if (one_set)
        dispersion_cascade_held (c.out, depth, sets[0], n, rec.state, s.read_b);
    else
        dispersion_cascade (c.out, depth, sets, n, rec.state, s.read_b);

    const bool constant = level_is_constant (c.level.data, c.level.stride, c.wet.data, c.wet.stride, f.cv);
    const float a0 = f.level_at (0), ds0 = dry_side (a0), ws0 = wet_side (a0), w0 = f.wet_at (0);
    auto bypass_at = [&] (int j) { return 1.0f - smoothstep (std::min (depth[j] / 0.02f, 1.0f)); };
    if (constant && depth_held)
    {
        const float keep = bypass_at (0);
        for (int j = 0; j < n; ++j)
        {
            const float x = c.out[j];
            const float dispersed = 2.0f * (s.read_b[j] - x) + keep * x;
            c.out[j] = x * ds0 + dispersed * ws0 * w0;
        }
    }
    else
        for (int j = 0; j < n; ++j)
        {
            const float x = c.out[j];
            const float dispersed = 2.0f * (s.read_b[j] - x) + bypass_at (j) * x;
            if (constant)
                c.out[j] = x * ds0 + dispersed * ws0 * w0;
            else
            {
                const float a = f.level_at (j);
                c.out[j] = x * dry_side (a) + dispersed * wet_side (a) * f.wet_at (j);
            }
        }
    rec.depth = d;
    f.st.main_phase = wrap01 (f.st.main_phase + n * f.inc);
}
}
