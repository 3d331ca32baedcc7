// The filter modes' vector kernels against their plain forms on random inputs: the same outputs
// and the same states to the bit, through block lengths that are not multiples of the lanes,
// coefficients that move between chunks and values that are not finite.
#include "ModesRig.h"
#include "modules/ringmod/core/CoreFrame.h"
#include "modules/ringmod/core/ModeKernels.h"
#include "modules/ringmod/core/ModeMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace sorbel::ringmod::core;

namespace
{
bool same_bits (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

::testing::AssertionResult same_floats (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (! same_bits (a[i], b[i]))
            return ::testing::AssertionFailure() << "index " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_doubles (const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::bit_cast<uint64_t> (a[i]) != std::bit_cast<uint64_t> (b[i]))
            return ::testing::AssertionFailure() << "index " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}
}

TEST (ModeKernels, DispersionCascadeInLanesEqualsTheCascadePerSampleToTheBit)
{
    std::mt19937 rng (15);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), wide (-1.0f, 1.0f);
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Cases: 0 steady, 1 depth ramping, 2 sets moving between chunks, 3 an infinite input,
    // 4 sections that blow up part-way, 5 states dying away below the denormal guard.
    for (int n : { 1, 3, 7, 8, 9, 31, 64 })
        for (int kind = 0; kind < 6; ++kind)
            for (int round = 0; round < 20; ++round)
            {
                std::vector<AllPassSet> sets (8);
                for (auto& set : sets)
                    for (int k = 0; k < 8; ++k)
                    {
                        // A stable all-pass: a2 in (-1, 1), |a1| < 1 + a2.
                        set.a2[k] = 0.98f * wide (rng);
                        set.a1[k] = 0.99f * (1.0f + set.a2[k]) * wide (rng);
                    }
                if (kind != 2)
                    for (auto& set : sets)
                        set = sets[0];
                if (kind == 4)
                    sets[0].a2[3] = 1.0e30f; // an unstable section: its states overflow
                std::vector<float> x ((size_t) n), depth ((size_t) n);
                const float d0 = unit (rng);
                for (int j = 0; j < n; ++j)
                {
                    x[(size_t) j] = kind == 5 ? 0.0f : 0.5f * wide (rng);
                    depth[(size_t) j] = kind == 1 ? d0 + (1.0f - d0) * (float) j / 64.0f : d0;
                }
                if (kind == 3)
                    x[(size_t) (n / 2)] = round % 2 == 0 ? inf : std::numeric_limits<float>::quiet_NaN();
                float start[8][2];
                for (int k = 0; k < 8; ++k)
                    for (int i = 0; i < 2; ++i)
                        start[k][i] = (kind == 5 ? 1e-17f : 0.2f) * wide (rng);
                float plain_state[8][2];
                std::memcpy (plain_state, start, sizeof (start));
                std::vector<float> plain ((size_t) n);
                dispersion_cascade_plain (x.data(), depth.data(), sets.data(), n, plain_state, plain.data());
                // Both entries: the one that compares the chunks' sets and, where one set holds
                // for the block, the one told so.
                const bool one_set = kind != 2 && kind != 4;
                for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
                    for (bool held : { false, true })
                    {
                        if (! rsplold::kernel_path_runs (path) || (held && ! one_set))
                            continue;
                        float lanes_state[8][2];
                        std::memcpy (lanes_state, start, sizeof (start));
                        std::vector<float> lanes ((size_t) n);
                        if (held)
                            dispersion_cascade_held_on (path, x.data(), depth.data(), sets[0], n, lanes_state, lanes.data());
                        else
                            dispersion_cascade_on (path, x.data(), depth.data(), sets.data(), n, lanes_state, lanes.data());
                        ASSERT_TRUE (same_floats (plain.data(), lanes.data(), n))
                            << "n " << n << " kind " << kind << " path " << int (path) << " held " << held;
                        ASSERT_TRUE (same_floats (&plain_state[0][0], &lanes_state[0][0], 16))
                            << "n " << n << " kind " << kind << " path " << int (path) << " held " << held;
                    }
            }
}

TEST (ModeKernels, ALevelHeldForTheCallMixesAsAStreamOfThatValueInEveryMode)
{
    // The mixes take the level law once per call when the level and wet streams hold one value;
    // a stream with that value at every sample takes it per sample: the two agree to the bit,
    // while the amount glides and after it has arrived.
    using namespace modes_test;
    auto tri = triangle();
    std::vector<float> level (64, 0.3f), wet (64, 0.8f);
    for (int mode = 6; mode <= 15; ++mode)
        for (int target = 0; target <= 3; ++target)
        {
            auto values = modulation (target, 0.6f);
            std::vector<float> out[2];
            for (int per_sample = 0; per_sample < 2; ++per_sample)
            {
                auto r = mode_rig (mode, tri.get(), 0.8f);
                if (target > 0)
                    r->call.values = &values;
                r->level = 0.3f;
                r->wet = 0.8f;
                if (per_sample == 1)
                {
                    r->call.level = { level.data(), 1 };
                    r->call.wet = { wet.data(), 1 };
                }
                out[per_sample] = render_with_change (*r, 6144, 1024, [] (Rig& g) { g.call.amount = 0.35f; });
            }
            ASSERT_TRUE (same_floats (out[0].data(), out[1].data(), (int) out[0].size())) << "mode " << mode << " target " << target;
        }
}

TEST (ModeKernels, BodyBandsInLanesEqualTheBandsOneByOneToTheBit)
{
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), wide (-1.0f, 1.0f);
    // Cases: 0 plain, 1 limiter, 2 an infinite input, 3 a band that blows up, 4 states dying
    // away below the denormal guard, 5 every band resting on an input that goes infinite, 6 one
    // band sounding on an input that goes infinite, 7 a band that overflows on a run's last
    // sample.
    for (int kind = 0; kind < 8; ++kind)
        for (int round = 0; round < 40; ++round)
        {
            BodyBank bank;
            for (int k = 0; k < 8; ++k)
            {
                const auto bp = band_pass (0.002 + 0.1 * unit (rng), 0.5 + 20.0 * unit (rng));
                bank.b0[k] = (float) bp.b0;
                bank.a1[k] = (float) bp.a1;
                bank.a2[k] = (float) bp.a2;
                bank.amp[k] = unit (rng);
                bank.sounding[k] = unit (rng) < 0.8f;
            }
            if (kind == 3)
                bank.a2[(size_t) round % 8] = -3.0f;
            if (kind == 5 || kind == 6)
                for (int k = 0; k < 8; ++k)
                    bank.sounding[k] = kind == 6 && k == round % 8;
            if (kind == 7)
            {
                bank.b0[(size_t) round % 8] = 1.0f;
                bank.sounding[(size_t) round % 8] = true;
            }
            bank.out_gain = unit (rng);
            bank.mode_gain = 0.5f + unit (rng);
            bank.limiter = kind == 1 || round % 5 == 0;
            bank.peak_fall = 0.999f;
            // Lengths of up to three runs of the lanes' form, so that states, the peak and a hand-over
            // to the plain form carry from one run into the next.
            const int n = 1 + (round * 37) % 200, from = round % 3 == 0 ? 0 : (int) (unit (rng) * (float) n);
            std::vector<float> x ((size_t) n);
            for (auto& v : x)
                v = kind == 4 ? 0.0f : wide (rng);
            if (kind == 2 || kind == 5 || kind == 6)
                x[(size_t) (from + (n - from) / 2)] = std::numeric_limits<float>::infinity();
            if (kind == 7 && from + 64 <= n)
                x[(size_t) (from + 63)] = std::numeric_limits<float>::max();
            float start[8][2];
            for (int k = 0; k < 8; ++k)
                for (int i = 0; i < 2; ++i)
                    start[k][i] = (kind == 4 ? 1e-17f : 0.3f) * wide (rng);
            float plain_state[8][2];
            std::memcpy (plain_state, start, sizeof (start));
            const float peak0 = 0.4f * unit (rng);
            float plain_peak = peak0;
            std::vector<float> plain ((size_t) n, -7.0f);
            body_bank_plain (bank, x.data(), from, n, plain_state, plain_peak, plain.data());
            for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
            {
                if (! rsplold::kernel_path_runs (path))
                    continue;
                float lanes_state[8][2];
                std::memcpy (lanes_state, start, sizeof (start));
                float lanes_peak = peak0;
                std::vector<float> lanes ((size_t) n, -7.0f);
                body_bank_on (path, bank, x.data(), from, n, lanes_state, lanes_peak, lanes.data());
                ASSERT_TRUE (same_floats (plain.data(), lanes.data(), n)) << "kind " << kind << " round " << round << " path " << int (path);
                ASSERT_TRUE (same_floats (&plain_state[0][0], &lanes_state[0][0], 16))
                    << "kind " << kind << " round " << round << " path " << int (path);
                ASSERT_TRUE (same_bits (plain_peak, lanes_peak));
            }
        }
}

TEST (ModeKernels, ModalModesInLanesEqualTheModesOneByOneToTheBit)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), wide (-1.0f, 1.0f);
    // Cases: 0 plain, 1 an infinite input, 2 a mode that blows up, 3 states dying away below
    // the flush threshold, 4 wide bands in silence whose states start far above it and fall
    // through it within the run, 5 a mode whose second coefficient is not the first's negation
    // (the rest as in 0), 6 every mode resting on an input that goes infinite, 7 one mode
    // sounding on an input that goes infinite, 8 a sounding mode whose last coefficient is 0 on a
    // silent input, so that its second state comes out as an exact zero at every step while the
    // first rings on.
    for (int kind = 0; kind < 9; ++kind)
        for (int round = 0; round < 40; ++round)
        {
            ModalBank bank;
            for (int i = 0; i < 12; ++i)
            {
                const auto bp = kind == 4 ? band_pass (0.05 + 0.2 * unit (rng), 0.3 + 0.3 * unit (rng))
                                          : band_pass (0.001 * std::exp2 (6.0 * unit (rng)), 0.4 + 30.0 * unit (rng));
                bank.c[i][0] = bp.b0;
                bank.c[i][1] = -bp.b0;
                bank.c[i][2] = bp.a1;
                bank.c[i][3] = bp.a2;
                bank.amp[i] = unit (rng);
                bank.sounding[i] = unit (rng) < 0.8f;
            }
            if (kind == 2)
                bank.c[(size_t) round % 12][3] = -1e200;
            if (kind == 5)
                bank.c[(size_t) round % 12][1] *= 1.0 + 0.25 * unit (rng);
            if (kind == 6 || kind == 7)
                for (int i = 0; i < 12; ++i)
                    bank.sounding[i] = kind == 7 && i == round % 12;
            if (kind == 8)
            {
                bank.c[(size_t) round % 12][3] = 0.0;
                bank.sounding[(size_t) round % 12] = true;
            }
            bank.gain = unit (rng);
            // Lengths of up to three runs of the lanes' form, so that states, the peak and a hand-over
            // to the plain form carry from one run into the next.
            const int n = 1 + (round * 37) % 200, from = round % 3 == 0 ? 0 : (int) (unit (rng) * (float) n);
            std::vector<float> x ((size_t) n);
            for (auto& v : x)
                v = kind == 3 || kind == 4 || kind == 8 ? 0.0f : wide (rng);
            if (kind == 1 || kind == 6 || kind == 7)
                x[(size_t) (from + (n - from) / 2)] = -std::numeric_limits<float>::infinity();
            double start[12][2], plain_state[12][2];
            for (int i = 0; i < 12; ++i)
                for (int q = 0; q < 2; ++q)
                    start[i][q] = plain_state[i][q] = (kind == 3 ? 3e-30 : kind == 4 ? 1e-15 : 0.3) * wide (rng);
            std::vector<float> plain ((size_t) n, -7.0f);
            modal_bank_plain (bank, x.data(), from, n, plain_state, plain.data());
            // Two modes a vector on the 4-wide path, four on the 256-bit ones.
            for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
            {
                if (! rsplold::kernel_path_runs (path))
                    continue;
                double lanes_state[12][2];
                std::memcpy (lanes_state, start, sizeof (start));
                std::vector<float> lanes ((size_t) n, -7.0f);
                modal_bank_on (path, bank, x.data(), from, n, lanes_state, lanes.data());
                ASSERT_TRUE (same_floats (plain.data(), lanes.data(), n))
                    << "path " << int (path) << " kind " << kind << " round " << round;
                for (int i = 0; i < 12; ++i)
                    for (int q = 0; q < 2; ++q)
                        ASSERT_EQ (std::bit_cast<uint64_t> (plain_state[i][q]), std::bit_cast<uint64_t> (lanes_state[i][q]))
                            << "path " << int (path) << " kind " << kind << " round " << round << " mode " << i;
                // The bank's lanes made beforehand, as a bank that holds keeps them.
                ModalBankLanes made;
                make_modal_lanes (bank, made);
                std::memcpy (lanes_state, start, sizeof (start));
                std::vector<float> with ((size_t) n, -7.0f);
                modal_bank_with_on (path, bank, made, x.data(), from, n, lanes_state, with.data());
                ASSERT_TRUE (same_floats (plain.data(), with.data(), n))
                    << "lanes made beforehand, path " << int (path) << " kind " << kind << " round " << round;
                ASSERT_TRUE (same_doubles (&plain_state[0][0], &lanes_state[0][0], 24))
                    << "lanes made beforehand, path " << int (path) << " kind " << kind << " round " << round;
            }
        }
}

TEST (ModeKernels, StringLoopFourSamplesAtOnceEqualsTheLoopSampleBySampleToTheBit)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), wide (-1.0f, 1.0f);
    auto plain = std::make_unique<StringRecord>(), lanes = std::make_unique<StringRecord>();
    // Lengths whose nearest tap is closer than four samples, closer than eight and farther; write indices that make
    // the reads and writes wrap around the line (the write itself, or tap 0, 5, 10 or 15 in the
    // middle of a 64-sample block); saturation and the output limit on and off; excitations that
    // overflow the loop or are not finite.
    for (double length : { 16.0, 63.0, 64.0, 100.5, 127.0, 130.0, 437.25, 2000.0, 8190.0 })
        for (int round = 0; round < 16; ++round)
        {
            for (int i = 0; i < StringRecord::kLine; ++i)
                plain->line[i] = 0.5f * wide (rng);
            plain->write = round % 3 == 0 ? StringRecord::kLine - 2 - round : (int) (unit (rng) * 8191.0f);
            if (round >= 12)
            {
                StringTap taps[StringRecord::kTaps];
                make_string_taps (length, taps);
                const int wraps_at = StringRecord::kLine - 12 - 7 * (round - 12);
                plain->write = (taps[(round - 12) * 5].whole + wraps_at) & (StringRecord::kLine - 1);
            }
            for (auto& c : plain->coef)
                c = 0.1f * wide (rng);
            plain->norm = 0.5f + unit (rng);

            StringLoop loop;
            make_string_taps (length, loop.taps);
            loop.saturation = round % 2 == 0 ? 0.0f : wide (rng);
            loop.feedback = 0.8f + 0.18f * unit (rng);
            loop.tap_gain = 0.65f + 0.85f * unit (rng);
            loop.limit_amount = round % 4 < 2 ? 0.0f : unit (rng);
            loop.limit = 15.0f * loop.limit_amount + 1.0f;
            const int n = round >= 12 ? 64 : 1 + (round * 11) % 64, from = round % 5 == 0 ? 3 % n : 0;
            std::vector<float> e ((size_t) n);
            for (auto& v : e)
                v = wide (rng);
            if (round == 7)
                e[(size_t) n / 2] = std::numeric_limits<float>::quiet_NaN();
            if (round == 9)
                e[(size_t) n / 3] = 3e38f;
            std::vector<float> out_plain ((size_t) n, -7.0f);
            const auto start = std::make_unique<StringRecord> (*plain);
            string_loop_plain (*plain, loop, e.data(), from, n, out_plain.data());
            // Four samples a pass on the 4-wide path, eight on the 256-bit ones.
            for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
            {
                if (! rsplold::kernel_path_runs (path))
                    continue;
                std::memcpy (lanes.get(), start.get(), sizeof (StringRecord));
                std::vector<float> out_lanes ((size_t) n, -7.0f);
                string_loop_on (path, *lanes, loop, e.data(), from, n, out_lanes.data());
                ASSERT_TRUE (same_floats (out_plain.data(), out_lanes.data(), n))
                    << "path " << int (path) << " length " << length << " round " << round;
                ASSERT_EQ (plain->write, lanes->write);
                ASSERT_TRUE (same_floats (plain->line, lanes->line, StringRecord::kLine)) << "length " << length << " round " << round;
            }
        }
}

TEST (ModeKernels, PartialPhasesInPairsEqualEachPhaseSteppedOnItsOwnToTheBit)
{
    // Steps that land in [0, 2) (1 exactly included) take the vector path; negative steps and
    // steps of two cycles or more wrap lane by lane, also mixed with partials inside a cycle
    // (quads filled up with copies of a partial).
    std::mt19937 rng (12);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto wrap = [] (double x) { return wrap01 (x); };
    for (int round = 0; round < 200; ++round)
    {
        const int count = round % 9, m = 1 + (round * 7) % 64;
        int which[kPartials];
        double phase[kPartials], inc[kPartials];
        for (int k = 0; k < kPartials; ++k)
        {
            which[k] = (k * 3 + round) % kPartials; // any order of distinct partials
            phase[k] = unit (rng);
            inc[k] = round % 10 == 3 ? -0.3 * unit (rng) : (round % 10 == 6 ? 2.5 * unit (rng) : 0.49 * unit (rng));
            if (round % 10 == 8)
            {
                phase[k] = 0.5; // steps landing on 1 exactly
                inc[k] = 0.25;
            }
            if (round % 10 == 9 && (k + round / 10) % 3 == 0)
                inc[k] = (k % 2 == 0 ? -0.3 : 2.5) * unit (rng); // partials that wrap beside ones inside a cycle
        }
        double expected_phase[kPartials];
        std::copy (phase, phase + kPartials, expected_phase);
        alignas (16) double expected[kPartials][kPhaseRun] = {}, got[kPartials][kPhaseRun] = {};
        for (int q = 0; q < count; ++q)
        {
            const int k = which[q];
            for (int i = 0; i < m; ++i)
            {
                expected[k][i] = expected_phase[k];
                expected_phase[k] = wrap01 (expected_phase[k] + inc[k]);
            }
        }
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            double stepped[kPartials];
            std::copy (phase, phase + kPartials, stepped);
            run_phases_on (path, stepped, inc, which, count, m, got, wrap);
            for (int k = 0; k < kPartials; ++k)
            {
                ASSERT_EQ (std::bit_cast<uint64_t> (expected_phase[k]), std::bit_cast<uint64_t> (stepped[k]))
                    << "round " << round << " path " << int (path);
                for (int i = 0; i < m; ++i)
                    ASSERT_EQ (std::bit_cast<uint64_t> (expected[k][i]), std::bit_cast<uint64_t> (got[k][i]))
                        << "round " << round << " path " << int (path);
            }
        }
    }
}

TEST (ModeKernels, OrbitPositionsByPolynomialSinesStayWithinAFewPartsIn1e16OfTheLibrarySines)
{
    // Carriers and orbit phases over whole turns (the carriers also from outside the cycle and
    // backwards), bends of either sign up to the largest (1.8)
    // and none, modulator steps backwards and beyond a cycle; odd lengths. The phases and psi
    // are exact; the positions (0..1) may differ only in their last bits, and are the same on
    // every vector path.
    std::mt19937 rng (14);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double worst = 0.0;
    for (int round = 0; round < 400; ++round)
    {
        const int n = 1 + round % 64;
        // Carriers that start outside the cycle or run backwards wrap through the floor.
        const double p0 = round % 6 == 5 ? 3.0 * unit (rng) - 1.5 : unit (rng);
        const double inc = round % 4 == 0 ? 0.3 * unit (rng) : (round % 8 == 3 ? -0.04 * unit (rng) : 0.02 * unit (rng));
        const double modulator = round % 5 == 1 ? -0.05 * unit (rng) : (round % 5 == 2 ? 1.7 * unit (rng) : 0.03 * unit (rng));
        const double bend = round % 3 == 0 ? 0.0 : 1.8 * (2.0 * unit (rng) - 1.0);
        double psi_plain = unit (rng), psi = psi_plain;
        alignas (16) double carrier_plain[64], position_plain[64], carrier[64], position[64];
        const double psi_start = psi;
        orbit_positions_plain (p0, inc, psi_plain, modulator, bend, n, carrier_plain, position_plain);
        orbit_positions (p0, inc, psi, modulator, bend, n, carrier, position);
        // Sixteen samples a pass on the 256-bit paths (four at the end of a run), two on the 4-wide
        // one: the same values.
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            double psi_path = psi_start, carrier_path[65], position_path[65];
            position_path[n] = 7.0;
            orbit_positions_on (path, p0, inc, psi_path, modulator, bend, n, carrier_path, position_path);
            ASSERT_EQ (position_path[n], 7.0) << "wrote past the run";
            ASSERT_EQ (std::bit_cast<uint64_t> (psi_path), std::bit_cast<uint64_t> (psi)) << "round " << round;
            for (int j = 0; j < n; ++j)
            {
                ASSERT_EQ (std::bit_cast<uint64_t> (carrier_path[j]), std::bit_cast<uint64_t> (carrier[j])) << "round " << round;
                ASSERT_EQ (std::bit_cast<uint64_t> (position_path[j]), std::bit_cast<uint64_t> (position[j]))
                    << "path " << int (path) << " round " << round << " sample " << j;
            }
        }
        ASSERT_EQ (std::bit_cast<uint64_t> (psi_plain), std::bit_cast<uint64_t> (psi)) << "round " << round;
        for (int j = 0; j < n; ++j)
        {
            ASSERT_EQ (std::bit_cast<uint64_t> (carrier_plain[j]), std::bit_cast<uint64_t> (carrier[j])) << "round " << round;
            worst = std::max (worst, std::abs (position_plain[j] - position[j]));
        }
    }
    EXPECT_LT (worst, 1e-15);
    EXPECT_GT (worst, 0.0); // the polynomial is a different computation, not the library's sine
}

TEST (ModeKernels, AttractPullIsTheSameOnEveryPath)
{
    // Depths on their way and arrived, couplings weak and strong, both kinds of mod2 and none,
    // curves jumping and still, theta anywhere (also past a cycle), errors of half a turn, odd
    // lengths, outputs off their alignment.
    std::mt19937 rng (41);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int round = 0; round < 300; ++round)
    {
        const int n = 1 + round % 64;
        AttractPull p;
        p.A = unit (rng);
        p.d = round % 3 == 0 ? p.A : unit (rng);
        p.coef = round % 5 == 0 ? 1.0 : 0.02 * unit (rng);
        p.kappa0 = 8.0 * 0.02 * unit (rng) * (round % 4 == 0 ? 8.0 : 1.0);
        p.inc = 0.03 * unit (rng);
        p.mod2 = round % 3 == 0 ? 0.0f : (float) (2.0 * unit (rng) - 1.0);
        p.window = p.mod2 < 0.0f ? std::exp2 (4.0 * p.mod2) * 0.5 : 0.0;
        float curve[64];
        const float still = (float) unit (rng);
        for (int j = 0; j < n; ++j)
            curve[j] = round % 7 == 0 ? still : (float) unit (rng);
        double theta0 = round % 11 == 0 ? 1.0 + unit (rng) : unit (rng);
        // An error of exactly half a turn either way: the edges of the nearest whole turn.
        if (round % 13 < 2)
        {
            theta0 = round % 13 == 0 ? 0.25 : 0.75;
            curve[0] = round % 13 == 0 ? 0.75f : 0.25f;
        }
        double theta_plain = theta0, reading_plain[64];
        float weight_plain[64];
        attract_pull_plain (p, curve, n, theta_plain, weight_plain, reading_plain);
        // The pull step by step as its law reads, the depth ramped at every sample (the kernels
        // leave the ramp out where the depth starts on the amount).
        double d = p.d, theta_law = theta0;
        for (int j = 0; j < n; ++j)
        {
            d += (p.A - d) * p.coef;
            if (std::abs (d - p.A) < 1e-10)
                d = p.A;
            double k = 1.0 - std::exp (-p.kappa0 * d);
            const float t = (float) std::min (100.0 * d, 1.0);
            const double e = curve[j] - theta_law - std::floor (curve[j] - theta_law + 0.5);
            if (p.mod2 > 0.0f)
                k = std::min (k * (1.0 + p.mod2), 0.95);
            else if (p.mod2 < 0.0f)
            {
                const double u = std::clamp ((p.window - std::abs (e)) / (0.2 * p.window), 0.0, 1.0);
                k = std::min (k * u * u * (3.0 - 2.0 * u), 0.95);
            }
            ASSERT_EQ (std::bit_cast<uint64_t> (reading_plain[j]), std::bit_cast<uint64_t> (theta_law)) << "round " << round;
            ASSERT_EQ (std::bit_cast<uint32_t> (weight_plain[j]), std::bit_cast<uint32_t> (t * t * (3.0f - 2.0f * t)))
                << "round " << round;
            theta_law = wrap01 (theta_law + p.inc + e * k);
        }
        ASSERT_EQ (std::bit_cast<uint64_t> (theta_plain), std::bit_cast<uint64_t> (theta_law)) << "round " << round;
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            double theta = theta0, reading[65];
            float weight[66];
            weight[1 + n] = 7.0f;
            attract_pull_on (path, p, curve, n, theta, weight + 1, reading + 1);
            ASSERT_EQ (weight[1 + n], 7.0f) << "wrote past the run";
            ASSERT_EQ (std::bit_cast<uint64_t> (theta), std::bit_cast<uint64_t> (theta_plain)) << "round " << round;
            for (int j = 0; j < n; ++j)
            {
                ASSERT_EQ (std::bit_cast<uint64_t> (reading[1 + j]), std::bit_cast<uint64_t> (reading_plain[j])) << "round " << round;
                ASSERT_EQ (std::bit_cast<uint32_t> (weight[1 + j]), std::bit_cast<uint32_t> (weight_plain[j])) << "round " << round;
            }
        }
    }
}

TEST (ModeKernels, BlockPowersOfTwoStayWithinTwoUlpsOfTheLibraryAndAgreeOnEveryPath)
{
    // SYNC's bends (|x| <= 2 per unit of amount) and far beyond, ties of the nearest integer,
    // the edges of the polynomial's reach and values past it or not finite; odd lengths and
    // buffers off their alignment, in place too.
    std::mt19937 rng (53);
    std::uniform_real_distribution<double> bend (-2.0, 2.0), far (-1100.0, 1100.0);
    const double special[] = { 0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 1000.0, -1000.0, 1000.5, -1022.0, 1023.5,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 1e300 };
    const auto ulps = [] (double a, double b) {
        return std::abs ((double) (std::bit_cast<int64_t> (a) - std::bit_cast<int64_t> (b)));
    };
    for (int round = 0; round < 200; ++round)
    {
        const int n = 1 + round % 64;
        std::vector<double> x ((size_t) n + 1);
        for (int j = 0; j < n; ++j)
            x[(size_t) j + 1] = round % 4 == 3 ? far (rng) : bend (rng);
        if (round < (int) std::size (special))
            x[1 + (size_t) (round % n)] = special[round];
        // The same values amid longer runs, among sixteen that are otherwise within reach.
        if (round >= 100 && round - 100 < (int) std::size (special))
            x[1 + (size_t) (round % 16)] = special[round - 100];
        std::vector<double> plain ((size_t) n);
        exp2_block_plain (x.data() + 1, n, plain.data());
        for (int j = 0; j < n; ++j)
        {
            const double want = std::exp2 (x[(size_t) j + 1]);
            if (std::isnan (want))
                ASSERT_TRUE (std::isnan (plain[(size_t) j]));
            else
                ASSERT_LE (ulps (plain[(size_t) j], want), 2.0) << "x " << x[(size_t) j + 1];
        }
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            std::vector<double> in_place (x);
            exp2_block_on (path, in_place.data() + 1, n, in_place.data() + 1);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (std::bit_cast<uint64_t> (in_place[(size_t) j + 1]), std::bit_cast<uint64_t> (plain[(size_t) j]))
                    << "path " << int (path) << " round " << round << " x " << x[(size_t) j + 1];
        }
    }
}

TEST (ModeKernels, OrbitReadingPhasesFourAtATimeEqualThePhasesOneByOneToTheBit)
{
    // Carriers inside the cycle and beyond it either way, curves inside 0..1 and past it, depths
    // small and past a cycle, values that are not finite; odd lengths, buffers off their alignment.
    std::mt19937 rng (67);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double odd[] = { -0.0, 1.0, -1e-17, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (int round = 0; round < 300; ++round)
    {
        const int n = 1 + round % 64;
        const double depth = round % 5 == 0 ? 3.0 * unit (rng) : 0.5 * unit (rng);
        std::vector<double> carrier ((size_t) n + 1);
        std::vector<float> curve ((size_t) n + 1);
        for (int j = 1; j <= n; ++j)
        {
            carrier[(size_t) j] = round % 3 == 0 ? 6.0 * unit (rng) - 3.0 : unit (rng);
            curve[(size_t) j] = (float) (round % 4 == 0 ? 3.0 * unit (rng) - 1.0 : unit (rng));
        }
        if (round < 6 * 8)
        {
            // At the curve's middle the shift is 0: the odd carrier itself is wrapped.
            const size_t at = 1 + (size_t) ((round * 7) % n);
            carrier[at] = odd[(size_t) round % std::size (odd)];
            curve[at] = round % 2 == 0 ? 0.5f : curve[at];
        }
        std::vector<double> want ((size_t) n);
        orbit_reading_phases_plain (carrier.data() + 1, curve.data() + 1, depth, n, want.data());
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx, rsplold::KernelPath::fma })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            std::vector<double> got ((size_t) n + 2, 7.0);
            orbit_reading_phases_on (path, carrier.data() + 1, curve.data() + 1, depth, n, got.data() + 1);
            ASSERT_EQ (got[(size_t) n + 1], 7.0) << "wrote past the run";
            for (int j = 0; j < n; ++j)
            {
                const double g = got[(size_t) j + 1];
                ASSERT_EQ (std::bit_cast<uint64_t> (g), std::bit_cast<uint64_t> (want[(size_t) j]))
                    << "path " << int (path) << " round " << round << " sample " << j;
                if (std::isfinite (carrier[(size_t) j + 1]))
                {
                    ASSERT_TRUE (g >= 0.0 && g < 1.0) << g;
                }
            }
        }
    }
}

TEST (ModeKernels, SyncSlaveChainEqualsThePlainStepsToTheBit)
{
    // Slaves inside the cycle and outside it (negative, past one, not finite), steps mostly in
    // [0, 1) with some of exactly 0, sums landing on 1, steps of 1, negative, of several cycles or not finite; master
    // wraps at random samples under each reset (hard, set phase, soft pull); odd lengths.
    std::mt19937 rng (60);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double odd_steps[] = { 0.0, -0.0, 1.0, std::nextafter (1.0, 0.0), -0.25, 2.75, -3.5, inf, -inf, nan };
    const double odd_starts[] = { -0.0, std::nextafter (1.0, 0.0), 1.0, -0.2, 5.5, inf, nan };
    const float resets[][2] = { { 0.0f, 0.0f }, { 0.6f, 0.0f }, { -0.3f, 0.0f }, { 0.0f, 0.7f }, { 0.0f, -1.0f } };
    for (int round = 0; round < 600; ++round)
    {
        const int n = 1 + (round * 13) % 64;
        double step[64];
        bool wraps[64];
        for (int j = 0; j < n; ++j)
        {
            step[j] = round % 3 == 0 ? 0.9 * unit (rng) : 0.05 * unit (rng);
            if (round % 5 == 1 && unit (rng) < 0.1)
                step[j] = odd_steps[(size_t) (unit (rng) * 10) % 10];
            wraps[j] = unit (rng) < (round % 4 == 0 ? 0.3 : 0.03);
        }
        double start = unit (rng);
        if (round % 7 == 2)
            start = odd_starts[(size_t) (round / 7) % 7];
        if (round % 10 == 8)
        {
            start = 0.5; // sums landing on 1 exactly
            std::fill (step, step + n, 0.25);
        }
        const float* reset = resets[(size_t) round % 5];
        double want[64], got[64];
        const double end_want = sync_slave_plain (start, step, wraps, reset[0], reset[1], n, want);
        const double end_got = sync_slave (start, step, wraps, reset[0], reset[1], n, got);
        ASSERT_EQ (std::bit_cast<uint64_t> (end_want), std::bit_cast<uint64_t> (end_got)) << "round " << round;
        for (int j = 0; j < n; ++j)
            ASSERT_EQ (std::bit_cast<uint64_t> (want[j]), std::bit_cast<uint64_t> (got[j])) << "round " << round << " sample " << j;
        // With every step in [0, 1), as sync_steps reports it, the chain without the step test.
        if (std::all_of (step, step + n, [] (double v) { return v >= 0.0 && v < 1.0; }))
        {
            double unit_got[64];
            const double end_unit = sync_slave_unit_steps (start, step, wraps, reset[0], reset[1], n, unit_got);
            ASSERT_EQ (std::bit_cast<uint64_t> (end_want), std::bit_cast<uint64_t> (end_unit)) << "round " << round;
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (std::bit_cast<uint64_t> (want[j]), std::bit_cast<uint64_t> (unit_got[j]))
                    << "round " << round << " sample " << j;
        }
    }
}

TEST (ModeKernels, SyncMasterInStretchesEqualsTheMasterSteppedAsWrittenToTheBit)
{
    // Masters inside the cycle, at its edges and outside it (negative, past one, not finite);
    // steps small and at the stretches' largest, exactly 1/16 and just past it, zero, negative,
    // of a cycle or more, not finite; sums landing on 1 exactly; lengths from 1 to 64.
    std::mt19937 rng (62);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double odd_steps[] = { 0.0625, std::nextafter (0.0625, 1.0), 0.0, -0.01, 1.0, 2.5, inf, nan };
    const double odd_starts[] = { 0.0, std::nextafter (1.0, 0.0), 1.0, -0.2, 3.5, inf, nan };
    for (int round = 0; round < 800; ++round)
    {
        const int n = 1 + (round * 7) % 64;
        double inc = round % 3 == 0 ? 0.0625 * unit (rng) : 0.004 * unit (rng);
        if (round % 11 == 5)
            inc = odd_steps[(size_t) (round / 11) % 8];
        double start = unit (rng);
        if (round % 13 == 6)
            start = odd_starts[(size_t) (round / 13) % 7];
        if (round % 17 == 3)
        {
            start = 0.5; // sums landing on 1 exactly
            inc = 0.03125;
        }
        double want[64], got[65];
        bool want_wraps[64], got_wraps[65];
        const double end_want = sync_master_plain (start, inc, n, want, want_wraps);
        const double end_got = sync_master (start, inc, n, got + 1, got_wraps + 1);
        ASSERT_EQ (std::bit_cast<uint64_t> (end_want), std::bit_cast<uint64_t> (end_got)) << "round " << round;
        ASSERT_TRUE (same_doubles (want, got + 1, n)) << "round " << round;
        for (int j = 0; j < n; ++j)
            ASSERT_EQ (want_wraps[j], got_wraps[1 + j]) << "round " << round << " sample " << j;
    }
}

TEST (ModeKernels, SyncStepsAreThePlainBendsAndStepsOnEveryPath)
{
    // Curves in [0, 1] and past it (far enough for the power to leave the polynomial's reach, not
    // a number), bends from none to the largest, ratios and rates whose steps stay inside a cycle
    // or reach past it; odd lengths, buffers off their alignment. The plain form is the law as
    // written: the bend, its power by exp2_block and the step, with the flag of every step in
    // [0, 1).
    std::mt19937 rng (61);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int round = 0; round < 400; ++round)
    {
        const int n = 1 + (round * 17) % 64;
        alignas (32) float curve_store[65];
        float* curve = curve_store + 1;
        for (int j = 0; j < n; ++j)
            curve[j] = (float) unit (rng);
        if (round % 9 == 4)
            curve[n / 2] = round % 2 == 0 ? 900.0f : std::numeric_limits<float>::quiet_NaN();
        const double bend = round % 6 == 0 ? 0.0 : 4.0 * unit (rng);
        const double inc = round % 5 == 0 ? 0.2 * unit (rng) : 0.02 * unit (rng);
        const double ratio = round % 4 == 0 ? 64.0 * unit (rng) : 1.0 + 2.0 * unit (rng);
        double law_bent[64], law_step[64];
        for (int j = 0; j < n; ++j)
            law_bent[j] = ((double) curve[j] - 0.5) * bend;
        exp2_block_plain (law_bent, n, law_bent);
        bool law_unit = true;
        for (int j = 0; j < n; ++j)
        {
            law_step[j] = ratio * (inc * law_bent[j]);
            law_unit = law_unit && law_step[j] >= 0.0 && law_step[j] < 1.0;
        }
        double plain_bent[64], plain_step[64];
        ASSERT_EQ (sync_steps_plain (curve, bend, inc, ratio, n, plain_bent, plain_step), law_unit) << "round " << round;
        ASSERT_TRUE (same_doubles (plain_bent, law_bent, n) && same_doubles (plain_step, law_step, n)) << "round " << round;
        for (auto path : { rsplold::KernelPath::sse2, rsplold::KernelPath::avx })
        {
            if (! rsplold::kernel_path_runs (path))
                continue;
            double bent[65], step[66];
            step[1 + n] = 7.0;
            ASSERT_EQ (sync_steps_on (path, curve, bend, inc, ratio, n, bent + 1, step + 1), law_unit) << "round " << round;
            ASSERT_EQ (step[1 + n], 7.0) << "wrote past the run";
            ASSERT_TRUE (same_doubles (bent + 1, law_bent, n) && same_doubles (step + 1, law_step, n))
                << "path " << int (path) << " round " << round;
        }
    }
}

TEST (ModeKernels, SectionFrequenciesKeptInRangeTwoAtATimeAsOneByOne)
{
    // Each value against the plain choice (finite and above 0: clamped, else the target), at
    // every place of the eight, next to each other value; and a range whose ends cross, which
    // takes the plain form.
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = { nan, inf, -inf, 0.0, -0.0, -0.2, 1e-300, 4.9e-324, 0.0004, 0.0005, 0.001, 0.2, 0.48, 0.4800001, 3.0 };
    struct Range
    {
        double lo, hi;
    };
    for (const Range range : { Range { 0.0005, 0.48 }, Range { 0.001, 0.001 }, Range { 0.6, 0.48 } })
        for (double a : values)
            for (double b : values)
                for (int place = 0; place < 7; ++place)
                {
                    double freq[8], target[8], plain[8];
                    for (int k = 0; k < 8; ++k)
                    {
                        freq[k] = k == place ? a : k == place + 1 ? b : 0.01 * (k + 1);
                        target[k] = 0.003 * (k + 1);
                        const double v = freq[k];
                        plain[k] = (std::isfinite (v) && v > 0.0) ? std::min (std::max (v, range.lo), range.hi) : target[k];
                    }
                    keep_sections_in_range (freq, target, range.lo, range.hi);
                    ASSERT_TRUE (same_doubles (plain, freq, 8)) << a << " " << b << " at " << place << " in [" << range.lo << ", " << range.hi << "]";
                }
}
