// The level estimator: when it is valid after preparing, what its calibration measures, that one
// record always measures the same, and how the randomize turns an estimate into "Global Gain" (with
// a renderer standing in for the engine), falls back to the guard alone when the estimator is busy
// or missing, and leaves a locked gain alone.
#include "engine/chain/PresetTestSupport.h"
#include "engine/chain/UserLockTable.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "randomizer/SORBEL_RandomLevelEstimator.h"
#include "shapes/FastBezier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace sorbel_test;
using Params = SORBEL_RandomLevelEstimator::RenderParams;

namespace
{
// Measures a level proportional to the record's volume and voice count, counting its renders.
struct FakeRenderer : SORBEL_RandomLevelEstimator::Renderer
{
    int renders = 0;
    bool render (const Params& p, NIRD_SHAPE_Store*, NIRD_SHAPE_Store*, float* m) override
    {
        ++renders;
        m[0] = 0.1f * p.volume * (float) p.unison_count;
        m[1] = 2.0f * m[0];
        return true;
    }
};

float gain_of (Engine_FX_Chain& c) { return knob (c, "Global Gain"); }
float default_gain (Engine_FX_Chain& c) { return c.masterList()[(size_t) parameter (c, "Global Gain")->master_index]->rec->SG_GUI_POS_DEFAULT; }
int gain_index (Engine_FX_Chain& c)
{
    const auto& list = *c.host_param_list();
    for (size_t i = 0; i < list.size(); ++i)
        if (juce::String (list[i]->name) == "Global Gain")
            return (int) i;
    return -1;
}
}

TEST (LevelEstimator, ValidOnlyWithItsOwnTablesAndAUsableRate)
{
    fast_Bezier tables, other;
    SORBEL_RandomLevelEstimator e;
    struct Step { double rate; fast_Bezier* tables; bool valid; };
    const Step steps[] = {
        { 1000.0, &tables, false },  // no usable rate
        { 48000.0, nullptr, false }, // no tables
        { 48000.0, &tables, true },  // built and calibrated
        { 44100.0, &tables, true },  // re-tuned
        { 96000.0, &other, false },  // built with other tables: off
        { 44100.0, &tables, true },  // its own tables again
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.rate);
        EXPECT_EQ (e.prepare (s.rate, s.tables), s.valid);
        EXPECT_EQ (e.isValid(), s.valid);
        if (s.valid)
        {
            // The calibration record's unison, measured by the engine itself.
            EXPECT_TRUE (std::isfinite (e.levelMetric (0)) && e.levelMetric (0) > 0.01f);
            EXPECT_TRUE (std::isfinite (e.levelMetric (1)) && e.levelMetric (1) >= e.levelMetric (0));
            ASSERT_NE (e.engine(), nullptr);
            EXPECT_EQ (e.engine()->sample_rate, s.rate);
            EXPECT_FALSE (const_cast<Vorlo_FX_RingMod*> (e.engine())->bank.exists()); // renders without a wave bank
        }
    }
}

TEST (LevelEstimator, OneRecordAlwaysMeasuresTheSameAndShapesCount)
{
    fast_Bezier tables;
    SORBEL_RandomLevelEstimator a, b;
    ASSERT_TRUE (a.prepare (48000.0, &tables));
    ASSERT_TRUE (b.prepare (48000.0, &tables));
    EXPECT_EQ (a.levelMetric (0), b.levelMetric (0));

    Params p;
    p.unison_count = 9;
    p.random_pitch = 0.6f; // drawn per voice from the engine's generators
    p.random_phase = 1.0f;
    p.seed = 424242;
    float m1[2], m2[2], m3[2];
    const juce::ScopedLock la (a.lock);
    const juce::ScopedLock lb (b.lock);
    ASSERT_TRUE (a.renderWithShapes (p, nullptr, nullptr, nullptr, m1));
    ASSERT_TRUE (a.renderWithShapes (p, nullptr, nullptr, nullptr, m3)); // again, after other renders
    ASSERT_TRUE (b.renderWithShapes (p, nullptr, nullptr, nullptr, m2));
    EXPECT_EQ (m1[0], m2[0]);
    EXPECT_EQ (m1[0], m3[0]);
    p.seed = 1;
    float m4[2];
    ASSERT_TRUE (a.renderWithShapes (p, nullptr, nullptr, nullptr, m4));
    EXPECT_NE (m4[0], m1[0]);

    // Quieter at half the volume; a waveshaper curve is refused (the estimate never plays one).
    p.volume = 0.5f;
    float half[2];
    ASSERT_TRUE (a.renderWithShapes (p, nullptr, nullptr, nullptr, half));
    EXPECT_LT (half[0], 0.7f * m4[0]);
    std::unique_ptr<NIRD_SHAPE_Store> line (SORBEL_RandomLevelEstimator::makeLinearShape (0.0f, 1.0f));
    EXPECT_FALSE (a.renderWithShapes (p, nullptr, nullptr, line.get(), half));
    ASSERT_EQ (line->segments().size(), 1u);
    EXPECT_EQ (line->segments()[0].y1, 0.0f);
    EXPECT_EQ (line->segments()[0].y2, 1.0f);
}

TEST (LevelEstimator, TheRandomizeSetsGlobalGainFromTheEstimate)
{
    BuiltInChain b;
    auto& c = b.chain;
    fast_Bezier tables;
    SORBEL_RandomLevelEstimator e;
    FakeRenderer fake;
    ASSERT_TRUE (e.prepare (48000.0, &tables));
    e.set_renderer (&fake);
    c.level_estimator = &e;
    const Params calibration = SORBEL_RandomLevelEstimator::calibration_record();
    const float reference = 0.1f * calibration.volume * (float) calibration.unison_count;
    EXPECT_EQ (e.levelMetric (0), reference);

    for (int category = 0; category < 9; ++category)
    {
        SCOPED_TRACE (category);
        c.random_sequence.seed_category = category;
        c.random_sequence.seeds[(size_t) category] = 99 + (uint64_t) category;
        const int before = fake.renders;
        c.SORBEL_Randomize_V1 (false, true, -1, false);
        ASSERT_EQ (fake.renders, before + 1);
        // The oscillator the patch now plays: its voices and level, as the slot reads them.
        const int voices = 2 + (int) std::lround (knob (c, "Unison-x Voice Number") * 53.0f);
        const float db = 20.0f * std::log10 (0.1f * knob (c, "Level Osc") * (float) voices / reference);
        EXPECT_NEAR (gain_of (c), Engine_FX_Chain::random_level_gain (category, db), 1e-5f);
        EXPECT_TRUE (c.random_sequence.guard_enabled);
        EXPECT_EQ (c.random_sequence.guard_param, gain_index (c));
    }
    // An oscillator 6 dB louder gets 3 dB less gain; one far below the target plays at full gain.
    EXPECT_NEAR (Engine_FX_Chain::random_level_gain (3, -6.0206f), std::sqrt (2.0f) * Engine_FX_Chain::random_level_gain (3, 0.0f), 1e-4f);
    EXPECT_EQ (Engine_FX_Chain::random_level_gain (3, -50.0f), 1.0f);
    e.set_renderer (nullptr);
    c.level_estimator = nullptr;
}

TEST (LevelEstimator, BusyOrMissingLeavesTheLevelToTheGuardAndALockedGainIsLeftAlone)
{
    BuiltInChain b;
    auto& c = b.chain;
    fast_Bezier tables;
    SORBEL_RandomLevelEstimator e;
    FakeRenderer fake;
    ASSERT_TRUE (e.prepare (48000.0, &tables));
    e.set_renderer (&fake);

    auto run = [&] {
        c.random_sequence.seed_category = 1;
        c.random_sequence.seeds[1] = 5;
        c.SORBEL_Randomize_V1 (false, true, -1, false);
    };

    // Missing estimator: the gain keeps its reset value, the guard watches it.
    c.level_estimator = nullptr;
    run();
    EXPECT_EQ (gain_of (c), default_gain (c));
    EXPECT_TRUE (c.random_sequence.guard_enabled);

    // Busy: another thread holds the estimator; the randomize does not wait for it.
    c.level_estimator = &e;
    std::atomic<bool> held { false }, done { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (e.lock);
        held = true;
        while (! done)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    const int renders = fake.renders;
    run();
    done = true;
    holder.join();
    EXPECT_EQ (fake.renders, renders);
    EXPECT_EQ (gain_of (c), default_gain (c));
    EXPECT_TRUE (c.random_sequence.guard_enabled);
    EXPECT_EQ (c.random_sequence.guard_param, gain_index (c));

    // Locked (user table, lock mode 3): neither the level step nor the guard touch it.
    bool saved[sorbel::UserLockTable::kSize];
    sorbel::UserLockTable::shared().read (saved);
    bool user[sorbel::UserLockTable::kSize] = {};
    user[parameter (c, "Global Gain")->master_index] = true;
    sorbel::UserLockTable::shared().write (user);
    set_knob (c, "Global Gain", 0.31f);
    c.preset_bar.lock_mode = 3;
    run();
    c.preset_bar.lock_mode = -1;
    sorbel::UserLockTable::shared().write (saved);
    EXPECT_EQ (gain_of (c), 0.31f);
    EXPECT_FALSE (c.random_sequence.guard_enabled);
    EXPECT_EQ (fake.renders, renders);

    e.set_renderer (nullptr);
    c.level_estimator = nullptr;
}
