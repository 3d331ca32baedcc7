/*
 * Long stress runs that report by printing: one drives the whole processor with random parameters,
 * one drives single effect types with noise, and one counts allocations and time per block.
 * Environment variables choose seed, length and mode, and each random generator has a fixed
 * default seed so that a run can be repeated. The first two look for non-finite samples and track
 * the peak of the finite ones. Output is flushed after each configuration, so the last line
 * printed shows how far a run got if it dies.
 */
#include "plugin/PluginProcessor.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>

// One processor instance and one random stream go through all 15 pairs of rate and block size, so
// a later pair starts from the parameters and generator state the earlier ones left. FSECS is
// seconds of audio per pair: the default 20 renders 300 s in all.
TEST (Scratch, Fuzz)
{
    const char* seedEnv = getenv ("FSEED");
    // Base 0 lets FSEED be given in decimal or with a 0x prefix.
    const int64_t seed = seedEnv ? strtoll (seedEnv, nullptr, 0) : 0x4133aae;
    const char* secEnv = getenv ("FSECS");
    const double secs = secEnv ? atof (secEnv) : 20.0;
    const bool pv = getenv ("FPV") != nullptr; // validator-like: 32-sample calls, 10 params per call, note per block
    const bool edges = getenv ("FEDGE") != nullptr;
    NIRDAudioProcessor p;
    juce::Random r (seed);
    auto params = p.getParameters();
    // With FEDGE, about a fifth of the values are exactly 0 and a fifth exactly 1; the rest take a
    // second draw. The extra draws shift the stream, so one seed gives different runs with and
    // without FEDGE.
    auto value = [&] { if (! edges) return r.nextFloat(); const float c = r.nextFloat(); return c < 0.2f ? 0.0f : c < 0.4f ? 1.0f : r.nextFloat(); };
    printf ("params %d\n", params.size());
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int bs : { 64, 128, 256, 512, 1024 })
        {
            p.releaseResources();
            p.prepareToPlay (rate, bs);
            juce::AudioBuffer<float> buffer (2, bs);
            // For example 20 s at 48000 Hz in blocks of 512 gives 1875 blocks.
            const int blocks = (int) (secs * rate / bs);
            // -1 means the event never happened; otherwise these hold the first block it was seen
            // in.
            float peak = 0; int nanBlock = -1; int firstLoud = -1; int nanCount = 0;
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                if (pv)
                {
                    for (int done = 0; done < bs; done += 32)
                    {
                        juce::MidiBuffer midi;
                        for (int j = 0; j < 10; ++j) params[r.nextInt (params.size())]->setValue (value());
                        const int len = std::min (32, bs - done);
                        if (done == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), std::min (10, len - 1));
                        // The note-off goes in the last piece: with a block of 64 the note starts
                        // in the first call and ends in the second, both at sample 10 of their
                        // piece.
                        if (done + len >= bs) midi.addEvent (juce::MidiMessage::noteOff (1, 64), std::min (10, len - 1));
                        // The sub-buffer refers to the memory of the full buffer, so the scan
                        // after the loop sees the output of every piece.
                        juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), 2, done, len);
                        p.processBlock (sub, midi);
                    }
                }
                else
                {
                    juce::MidiBuffer midi;
                    if (b == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
                    for (auto* q : params) q->setValue (value());
                    p.processBlock (buffer, midi);
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < bs; ++i)
                    {
                        float v = buffer.getSample (ch, i);
                        // Non-finite samples are counted apart and kept out of the peak, which
                        // stays a usable number.
                        if (! std::isfinite (v)) { ++nanCount; if (nanBlock < 0) nanBlock = b; }
                        else { peak = std::max (peak, std::abs (v)); if (std::abs(v) > 2 && firstLoud < 0) firstLoud = b; }
                    }
            }
            // The 1e-30 keeps the logarithm finite for a silent run, which prints as -600 dB.
            printf ("rate %g bs %d peak %g (%.1f dB) nanBlock %d nans %d firstLoud %d faults %lld clipped %lld\n", rate, bs, peak, 20*std::log10(peak+1e-30), nanBlock, nanCount, firstLoud, (long long) p.safety_faults, (long long) p.safety_clipped_samples);
            for (size_t k = 0; k < p.chain->numSlots(); ++k) if (p.chain->slot (k) && p.chain->slot (k)->fault_count) printf ("  slot %zu type %d faults %d\n", k, p.chain->slot (k)->fx_type, p.chain->slot (k)->fault_count);
            fflush (stdout);
        }
}

#include "wrappers/support/WrappedSlot.h"
#include "engine/catalogue/EffectTypes.h"
#include <random>
TEST (Scratch, TypeScan)
{
    const char* only = getenv ("FTYPE");
    const char* secEnv = getenv ("FSECS");
    const double secs = secEnv ? atof (secEnv) : 10.0;
    for (int type = 0; type < 92; ++type)
    {
        if (only && atoi (only) != type) continue;
        if (type >= 23 && type < 60) continue;
        sorbel_test::WrappedSlot s (type, 48000.0);
        if (s.slot().get_module() == nullptr) { printf ("type %d no module\n", type); continue; }
        // Seeding from the type gives it the same input whether it runs alone through FTYPE or in
        // the full scan.
        std::mt19937 gen ((unsigned) type * 7 + 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::uniform_real_distribution<float> loud (-1.0f, 1.0f);
        std::vector<std::array<float, 64>> streams ((size_t) s.param_count());
        float l[64], r[64];
        const int blocks = (int) (48000 * secs / 64);
        int nanAt = -1; float peak = 0; float peakFirst = 0, peakLast = 0;
        for (int b = 0; b < blocks; ++b)
        {
            // New parameter values come every 75 blocks of 64, which is 4800 samples or 0.1 s.
            if (b % 75 == 0)
                for (int k = 0; k < s.param_count(); ++k)
                {
                    auto& v = streams[(size_t) k];
                    const float c = unit (gen);
                    const float base = c < 0.2f ? 0.0f : c < 0.4f ? 1.0f : unit (gen);
                    for (auto& x : v) x = base;
                    // The on parameter is held at 1 so that the effect keeps running.
                    if (k == s.on_index()) s.set (k, 1.0f);
                    else s.set (k, base);
                }
            for (int i = 0; i < 64; ++i) { l[i] = 0.5f * loud (gen); r[i] = 0.5f * loud (gen); }
            s.run (l, r, 64);
            for (int i = 0; i < 64; ++i)
            {
                if (! std::isfinite (l[i]) || ! std::isfinite (r[i])) { if (nanAt < 0) nanAt = b; continue; }
                const float a = std::max (std::abs (l[i]), std::abs (r[i]));
                peak = std::max (peak, a);
                // Peaks of the first and last tenth are kept apart so that a level building up
                // over time shows. At 10 s, 7500 blocks, these are blocks below 750 and above
                // 6750.
                if (b < blocks / 10) peakFirst = std::max (peakFirst, a);
                if (b > blocks * 9 / 10) peakLast = std::max (peakLast, a);
            }
        }
        printf ("type %d %s: nanAt %d peak %.3g (%.1f dB) first %.3g last %.3g\n", type, FX_get_name (type), nanAt, peak, 20 * std::log10 (peak + 1e-30), peakFirst, peakLast);
        fflush (stdout);
    }
}

#include "wrappers/support/AllocationCounter.h"
TEST (Scratch, Allocs)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::Random r (5);
    auto params = p.getParameters();
    juce::AudioBuffer<float> buffer (2, 512);
    long worst = 0, total = 0;
    double worstMs = 0;
    for (int b = 0; b < 400; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        for (auto* q : params) q->setValue (r.nextFloat());
        const auto t0 = juce::Time::getHighResolutionTicks();
        long c;
        {
            // The counter lives only around processBlock, so allocations made by setting
            // parameters or building the MIDI are left out.
            sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            c = counter.count();
        }
        const double ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0) * 1000.0;
        worstMs = std::max (worstMs, ms);
        // Blocks 0 to 10 are left out as warm-up, leaving the 389 that the mean divides by. The
        // worst time still covers all 400.
        if (b > 10) { worst = std::max (worst, c); total += c; }
    }
    printf ("allocs per block: mean %.1f worst %ld, worst block %.1f ms\n", total / 389.0, worst, worstMs);
}
