// Slot processing frame: entry guards, types without processing, readings of parameter streams,
// the activity table of the module-less types.
#include "engine/catalogue/FxCatalogue.h"
#include "engine/slot/Engine_FX.h"
#include "engine/slot/ParamReadings.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<Engine_FX> makeSlot (int type, int effectIndex = 0)
{
    juce::XmlElement e ("FX0");
    e.setAttribute ("D", type);
    e.setAttribute ("C", effectIndex);
    auto fx = std::make_unique<Engine_FX> (&e, 48000.0, 0, true, nullptr);
    fx->prepareToPlay (48000.0, 64, 0, nullptr);
    return fx;
}

// Processors for every node of a slot, released with the fixture.
struct Processors
{
    std::vector<SG_Processor*> list;
    explicit Processors (Engine_FX& fx) { fx.SG_Process_Construct_LEVEL_FX (&list, nullptr); }
    ~Processors()
    {
        for (auto* p : list)
            delete p;
    }
};

double run (Engine_FX& fx, float* l, float* r, int n)
{
    juce::MidiBuffer midi;
    int triggers[67] = {};
    return fx.process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr,
                              nullptr, false, nullptr, midi, 0, 0, n, false, false);
}
}

TEST (SlotProcess, TypesWithoutProcessingPassAudioBitForBit)
{
    for (int type : { 14, 17, 20, 21, 23, 40, 59 })
    {
        auto fx = makeSlot (type);
        Processors p (*fx);
        std::array<float, 64> l {}, r {};
        for (int i = 0; i < 64; ++i)
        {
            l[(size_t) i] = std::sin (0.1f * (float) i);
            r[(size_t) i] = -0.5f * l[(size_t) i];
        }
        const auto l0 = l, r0 = r;
        EXPECT_EQ (run (*fx, l.data(), r.data(), 64), 0.0) << type;
        EXPECT_EQ (l, l0) << type;
        EXPECT_EQ (r, r0) << type;
        // Without a module the slot knows it passed the block on (the seed's inert module of
        // type 17 passes it too, but does not say so: the chain guards after it as before).
        if (fx->get_module() == nullptr)
        {
            EXPECT_TRUE (fx->output_untouched) << type;
        }
    }
}

TEST (SlotProcess, EntryGuardsLeaveBuffersAlone)
{
    std::array<float, 64> l {}, r {};
    l.fill (0.25f);
    r.fill (-0.25f);
    const auto l0 = l, r0 = r;

    auto unprepared = std::make_unique<Engine_FX> (nullptr, 48000.0, 0, true, nullptr); // block -1
    EXPECT_EQ (run (*unprepared, l.data(), r.data(), 64), 0.0);
    EXPECT_TRUE (unprepared->output_untouched);

    auto invalid = makeSlot (92);
    EXPECT_EQ (invalid->param_count, 0);
    EXPECT_EQ (run (*invalid, l.data(), r.data(), 64), 0.0);

    auto slot = makeSlot (0);
    EXPECT_EQ (run (*slot, nullptr, r.data(), 64), 0.0);
    EXPECT_EQ (run (*slot, l.data(), r.data(), 0), 0.0);
    EXPECT_EQ (run (*slot, l.data(), r.data(), 65), 0.0);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
}

TEST (SlotProcess, ACallWhoseBlockTheCallerCheckedStillChecksTheSlotsOwnState)
{
    // The chain checks a sub-block's buffers and length once for all of its slots and hands each
    // slot the call as checked; what only the slot knows (tuned, prepared, a known type, a module)
    // is still asked of every call, and a slot that passes on what it cannot run says so.
    struct Case
    {
        const char* what;
        std::unique_ptr<Engine_FX> slot;
        bool runs;
    };
    std::vector<Case> cases;
    cases.push_back ({ "unprepared", std::make_unique<Engine_FX> (nullptr, 48000.0, 0, true, nullptr), false });
    cases.push_back ({ "untuned", makeSlot (0), false });
    cases.back().slot->sample_rate = -1.0;
    cases.back().slot->refresh_run_state();
    cases.push_back ({ "unknown type", makeSlot (0), false });
    cases.back().slot->fx_type = 92;
    cases.back().slot->refresh_run_state();
    cases.push_back ({ "no module", makeSlot (14), false });
    cases.push_back ({ "runs", makeSlot (0), true });
    for (auto& c : cases)
    {
        ASSERT_EQ (c.slot->get_module() != nullptr, std::string (c.what) != "no module") << c.what;
        Processors p (*c.slot);
        juce::MidiBuffer midi;
        int triggers[67] = {};
        std::array<float, 64> l {}, r {};
        l.fill (0.25f);
        r.fill (-0.25f);
        const auto l0 = l, r0 = r;
        SlotCall call;
        call.left = l.data();
        call.right = r.data();
        call.triggers = triggers;
        call.midi = &midi;
        call.n = 64;
        c.slot->output_untouched = c.runs; // the opposite of what the call must leave
        c.slot->process_sized_call (call);
        EXPECT_EQ (c.slot->output_untouched, ! c.runs) << c.what;
        if (! c.runs)
        {
            EXPECT_EQ (l, l0) << c.what;
            EXPECT_EQ (r, r0) << c.what;
        }
    }
}

TEST (SlotProcess, EachSetUpStepJudgesAgainWhetherTheSlotRuns)
{
    // A call asks the answer its set-up last gave: each step that changes the rate, the block size
    // or the module gives it again, so a slot runs from the step that makes it ready and passes
    // the block on again from the one that takes it out.
    auto slot = std::make_unique<Engine_FX> (nullptr, 48000.0, 0, true, nullptr); // a Delay, unprepared
    Processors p (*slot);
    ASSERT_NE (slot->get_module(), nullptr);
    const auto runs = [&slot] {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        std::array<float, 64> l {}, r {};
        l.fill (0.25f);
        r.fill (-0.25f);
        SlotCall call;
        call.left = l.data();
        call.right = r.data();
        call.triggers = triggers;
        call.midi = &midi;
        call.n = 64;
        slot->process_sized_call (call);
        return ! slot->output_untouched;
    };
    struct Step
    {
        const char* what;
        std::function<void()> step;
        bool runs;
    };
    const Step steps[] = {
        { "constructed", [] {}, false },
        { "a new rate, still no block size", [&slot] { slot->set_Samplerate (44100.0, 0); }, false },
        { "prepared", [&slot] { slot->prepareToPlay (48000.0, 64, 0, nullptr); }, true },
        { "a new rate", [&slot] { slot->set_Samplerate (96000.0, 0); }, true },
        { "prepared again after a fault", [&slot] { slot->reset_after_fault(); slot->prepareToPlay (96000.0, 64, 0, nullptr); }, true },
        { "a block size of none", [&slot] { slot->prepareToPlay (96000.0, -1, 0, nullptr); }, false },
        { "prepared at last", [&slot] { slot->prepareToPlay (44100.0, 32, 0, nullptr); }, true },
    };
    for (const auto& s : steps)
    {
        s.step();
        EXPECT_EQ (runs(), s.runs) << s.what;
    }
}

TEST (SlotProcess, IndexOverStepsRoundsHalfUp)
{
    using sorbel::slot::index_over;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int steps : { 1, 10, 13, 14, 16 })
    {
        const float half = 0.5f / (float) steps;
        EXPECT_EQ (index_over (half - 0.001f, steps), 0) << steps;
        EXPECT_EQ (index_over (half + 0.001f, steps), 1) << steps;
        EXPECT_EQ (index_over (1.0f, steps), steps);
        EXPECT_EQ (index_over (7.5f, steps), steps);
        EXPECT_EQ (index_over (0.0f, steps), 0);
        EXPECT_EQ (index_over (-3.0f, steps), 0);
        EXPECT_EQ (index_over (nan, steps), 0);
    }
    EXPECT_EQ (index_over (0.5f, 14), 7);
    EXPECT_EQ (index_over (0.75f, 14), 11);
}

TEST (SlotProcess, TheShorterStepReadingGivesIndexOversNumberForEveryValue)
{
    // The shorter road must agree with the stepped-control rule bit for bit: at the ends, at NaN
    // and the infinities, at the tiniest values, on both sides of every half step and through a
    // dense sweep of the open interval, for every step count the unison holder reads and a few more.
    using sorbel::slot::index_over;
    using sorbel::slot::index_over_unit;
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 7.5f, inf, -inf,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(),
                               std::nextafter (1.0f, 0.0f), std::nextafter (0.0f, 1.0f) };
    for (const int steps : { 1, 2, 3, 4, 7, 15, 28, 37, 38, 53, 54, 127 })
    {
        SCOPED_TRACE (steps);
        for (const float v : specials)
            EXPECT_EQ (index_over_unit (v, steps), index_over (v, steps)) << v;
        const float s = (float) steps;
        for (int k = 0; k <= steps; ++k)
        {
            const float edge = ((float) k - 0.5f) / s;
            float v = edge;
            for (int j = 0; j < 4; ++j)
                v = std::nextafter (v, -inf);
            for (int j = 0; j < 9; ++j, v = std::nextafter (v, inf))
                EXPECT_EQ (index_over_unit (v, steps), index_over (v, steps)) << v;
        }
        for (int j = 1; j < 20000; ++j)
        {
            const float v = (float) j / 20000.0f;
            ASSERT_EQ (index_over_unit (v, steps), index_over (v, steps)) << v;
        }
    }
}

TEST (SlotProcess, SwitchAndSignReadings)
{
    auto fx = makeSlot (20); // VISUALS: "ACTIVE" is parameter 0
    Processors p (*fx);
    auto* proc = fx->sg_processors[0];
    struct Case { float v; bool on; float sign; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : { Case { 0.5f, false, -1.0f }, Case { 0.5000001f, true, -1.0f },
                          Case { 0.49f, false, 1.0f }, Case { nan, false, 1.0f } })
    {
        proc->out[0] = c.v;
        proc->stride = 0;
        EXPECT_EQ (sorbel::slot::switch_on (*fx, 0), c.on) << c.v;
        EXPECT_EQ (sorbel::slot::sign_of (*fx, 0), c.sign) << c.v;
        EXPECT_EQ (fx->get_is_active(), c.on) << c.v;
    }
}

TEST (SlotProcess, CoveredReadingsReadWhatEachCheckedReadingReads)
{
    // A holder that finds the slot's list long enough reads without the bound test; every reading
    // must be the checked one's: streams per sample and per block, switches, steps, and the zero
    // stream of a parameter without a processor. A list too short is never taken as covered.
    auto fx = makeSlot (7); // the oscillator engine: the longest list of the holders that read so
    Processors p (*fx);
    const int count = (int) fx->sg_processors.size();
    ASSERT_GT (count, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { 0.5f, 0.5000001f, 0.0f, 1.0f, nan, 0.26f, -2.0f, 0.74f };
    for (int i = 0; i < count; ++i)
        if (auto* proc = fx->sg_processors[(size_t) i])
        {
            proc->stride = i % 3 == 0 ? 1 : 0;
            for (int k = 0; k < SG_Processor::kStreamSize; ++k)
                proc->out[k] = values[(size_t) (i + k) % std::size (values)];
        }
    // Parameters without processors, at both ends and in the middle.
    for (const int i : { 0, count / 2, count - 1 })
        fx->sg_processors[(size_t) i] = nullptr;

    using sorbel::slot::CheckedReadings;
    using sorbel::slot::CoveredReadings;
    EXPECT_TRUE (CoveredReadings::covers (*fx, count));
    EXPECT_FALSE (CoveredReadings::covers (*fx, count + 1));
    const CoveredReadings covered (*fx);
    const CheckedReadings checked (*fx);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        const auto a = covered.stream (i), b = checked.stream (i), c = sorbel::slot::stream (*fx, i);
        EXPECT_EQ (a.data, b.data);
        EXPECT_EQ (a.data, c.data);
        EXPECT_EQ (a.stride, b.stride);
        EXPECT_EQ (std::memcmp (&a.data[0], &c.data[0], sizeof (float)), 0);
        EXPECT_EQ (covered.switch_on (i), checked.switch_on (i));
        for (const int steps : { 3, 10, 37 })
            EXPECT_EQ (covered.index_over (i, steps), checked.index_over (i, steps));
        if (fx->sg_processors[(size_t) i] == nullptr)
        {
            EXPECT_EQ (a.stride, 0);
            EXPECT_EQ (a.first(), 0.0f);
        }
    }
    // Past the list the checked readings give the zero stream.
    EXPECT_EQ (checked.stream (count).data, sorbel::slot::kNoProcessorStream);
    EXPECT_EQ (checked.first_value (count + 5), 0.0f);
    EXPECT_EQ (checked.stream (-1).data, sorbel::slot::kNoProcessorStream);
}

TEST (SlotProcess, ActivityOfModulelessTypes)
{
    for (int type : { 9, 14, 21, 23, 59 })
        EXPECT_TRUE (makeSlot (type)->get_is_active()) << type;

    auto midiFx = makeSlot (19); // follows "ACTIVE", parameter 3
    Processors p (*midiFx);
    midiFx->sg_processors[3]->out[0] = 1.0f;
    EXPECT_TRUE (midiFx->get_is_active());
    midiFx->sg_processors[3]->out[0] = 0.0f;
    EXPECT_FALSE (midiFx->get_is_active());
}

TEST (SlotProcess, ASlotSaysItPassedTheBlockOnOnlyWhereItLeftEveryBitAsItCame)
{
    // The chain leaves out the guard after a slot that says so, so the claim must hold to the bit
    // whenever it is made: switched off, then on (the fade in), off again (the fade out) and off
    // for good. Each type makes it while it rests and never while it plays or fades. Type 7 past
    // effect index 0 runs the oscillator engine's sub-effect path (4: the one with 8-sample steps).
    struct Case
    {
        int type;
        int on_param; // -1: the last parameter
        int effect_index = 0;
    };
    for (const Case c : { Case { 62, -1 }, Case { 88, -1 }, Case { 63, 6 }, Case { 22, 8 }, Case { 7, 7, 1 },
                          Case { 7, 7, 4 }, Case { 7, 7, 6 } })
    {
        auto fx = makeSlot (c.type, c.effect_index);
        Processors p (*fx);
        for (int k = 0; k < fx->param_count; ++k)
        {
            FX_PARAM_INIT v;
            ASSERT_TRUE (fx->get_param_catalogue_values (k, v)) << c.type;
            fx->sg_processors[(size_t) k]->out[0] = v.default_value;
            fx->sg_processors[(size_t) k]->stride = 0;
        }
        const int on = c.on_param >= 0 ? c.on_param : fx->param_count - 1;
        juce::Random random (c.type);
        int claims = 0, claimsWhileOn = 0, changedBlocks = 0;
        bool claimedAtTheEnd = false;
        for (int block = 0; block < 200; ++block)
        {
            const bool playing = block >= 3 && block < 60;
            fx->sg_processors[(size_t) on]->out[0] = playing ? 1.0f : 0.0f;
            std::array<float, 64> l {}, r {};
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = random.nextFloat() - 0.5f;
                r[i] = random.nextFloat() - 0.5f;
            }
            const auto l0 = l, r0 = r;
            run (*fx, l.data(), r.data(), 64);
            const bool same = l == l0 && r == r0;
            changedBlocks += same ? 0 : 1;
            if (fx->output_untouched)
            {
                ++claims;
                claimsWhileOn += playing ? 1 : 0;
                EXPECT_TRUE (same) << c.type << " block " << block;
            }
            claimedAtTheEnd = fx->output_untouched;
        }
        EXPECT_GE (claims, 3) << c.type;       // the first blocks, before the switch-on
        EXPECT_EQ (claimsWhileOn, 0) << c.type;
        EXPECT_GT (changedBlocks, 0) << c.type; // the slot played: the claim is not made blindly
        EXPECT_TRUE (claimedAtTheEnd) << c.type; // faded out, it rests again
    }
}

TEST (SlotProcess, TheCallTakenWhenTheModuleIsMadeIsTheModulesOwnProcess)
{
    // Two slots of each type with a module, every node at 0.75 (switched on, mostly wet): one
    // run through the slot's call, the other through the module's table. The two must agree to
    // the bit, block by block (a slot that skipped its module would pass the input on).
    for (int type = 0; type < FX_TYPE_COUNT; ++type)
    {
        auto a = makeSlot (type);
        auto b = makeSlot (type);
        if (a->get_module() == nullptr)
            continue;
        SCOPED_TRACE (type);
        Processors pa (*a), pb (*b);
        for (auto* fx : { a.get(), b.get() })
            for (auto* p : fx->sg_processors)
            {
                p->out[0] = 0.75f;
                p->stride = 0;
            }
        juce::Random random (type);
        juce::MidiBuffer midi;
        for (int block = 0; block < 12; ++block)
        {
            std::array<float, 64> la {}, ra {};
            for (size_t i = 0; i < la.size(); ++i)
            {
                la[i] = random.nextFloat() - 0.5f;
                ra[i] = random.nextFloat() - 0.5f;
            }
            auto lb = la, rb = ra;
            int triggersA[67] = {}, triggersB[67] = {};
            SlotCall call;
            call.midi = &midi;
            call.n = 64;
            call.left = la.data();
            call.right = ra.data();
            call.triggers = triggersA;
            a->process_call (call);
            call.left = lb.data();
            call.right = rb.data();
            call.triggers = triggersB;
            b->get_module()->process (*b, call);
            ASSERT_EQ (la, lb) << "block " << block;
            ASSERT_EQ (ra, rb) << "block " << block;
        }
    }
}
