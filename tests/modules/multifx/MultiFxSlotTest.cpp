// The multi-effect in its slot (effect type 22): parameter readings, rates, clearing, activity.
#include "engine/slot/Engine_FX.h"
#include "modules/multifx/MultiFxHarness.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>

using namespace multifx_test;

namespace
{
// A type-22 slot with a processor per parameter whose first value the test sets.
struct Slot
{
    std::unique_ptr<Engine_FX> fx;
    // Raw pointers that this struct owns: the constructor has the effect fill the list, and the
    // destructor deletes each entry. The destructor body runs before the members are destroyed, so
    // the processors go first, while fx still exists.
    std::vector<SG_Processor*> procs;

    explicit Slot (double rate)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", 22);
        fx = std::make_unique<Engine_FX> (&e, rate, 0, true, nullptr);
        fx->prepareToPlay (rate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&procs, nullptr);
    }
    ~Slot()
    {
        for (auto* p : procs)
            delete p;
    }

    // TYPE, FREQ, STATE, VAR, STEREO, INV, LEVEL, D/W, ON.
    void set (std::array<float, 9> values)
    {
        // Index k follows the order listed above, so the effect must have built at least nine
        // processors. Only out[0] is written; stride 0 makes that one value hold for the whole
        // block.
        for (size_t k = 0; k < values.size(); ++k)
        {
            procs[k]->out[0] = values[k];
            procs[k]->stride = 0;
        }
    }

    // Works in place in fixed blocks of 64, so the length has to be a multiple of 64 or the last
    // block would run past the end. State stays in fx between calls, so a second run continues the
    // first.
    void run (Signal& l, Signal& r)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        for (size_t pos = 0; pos < l.size(); pos += 64)
            fx->process_Stereo (&l[pos], &r[pos], nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr,
                                nullptr, false, nullptr, midi, 0, 0, 64, false, false);
    }
};

// The reference for the slot: a fresh module fed constant parameters in the same 64-sample blocks,
// so results can be compared exactly. Only the left channel is returned.
Signal direct (double rate, const Signal& in, int kind, float freq, int selector, bool var, bool stereo, bool inv,
               float level, float dryWet)
{
    SORBEL_MultiFX fx (rate, 64);
    Signal l = in, r = in;
    for (size_t pos = 0; pos < l.size(); pos += 64)
        fx.filter (&l[pos], &r[pos], kind, &freq, 0, selector, var, stereo, inv, &level, 0, &dryWet, 0, true, 64);
    return l;
}
}

TEST (MultiFxSlot, ParametersBecomeKindSelectorAndSwitches)
{
    constexpr double kRate = 48000.0;
    struct Case { float type, state, var, stereo, inv; int kind, selector; bool v, s, i; };
    // TYPE is scaled by 13 and STATE by 11, then rounded and held in range: 0.5 gives 6.5, so kind
    // 7, and 5.5, so selector 6; 0.75 gives 9.75 and 8.25, so 10 and 8. TYPE 1.3 stops at 13 and
    // -0.2 at 0.
    const Case cases[] {
        { 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 7, 6, false, false, false },
        { 0.75f, 0.75f, 1.0f, 0.0f, 0.0f, 10, 8, true, false, false },
        { 1.3f, 0.96f, 0.0f, 0.7f, 0.5f, 13, 11, false, true, false },  // a switch at 0.5 is off
        { -0.2f, 0.0f, 0.5f, 0.0f, 0.51f, 0, 0, false, false, true },
    };
    const Signal in = noise (1024, 0.5f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.type);
        Slot slot (kRate);
        slot.set ({ c.type, 0.3f, c.state, c.var, c.stereo, c.inv, 0.9f, 0.8f, 1.0f });
        Signal l = in, r = in;
        slot.run (l, r);
        EXPECT_EQ (l, direct (kRate, in, c.kind, 0.3f, c.selector, c.v, c.s, c.i, 0.9f, 0.8f));
    }
}

TEST (MultiFxSlot, RatesAndRetuning)
{
    const Signal in = noise (2048, 0.5f);
    // Built below 2000 Hz, the slot runs at 44100 Hz.
    Slot low (1999.0);
    low.set ({ 6.0f / 13.0f, 0.2f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f }); // I-COMB, selector 6
    Signal l = in, r = in;
    low.run (l, r);
    EXPECT_EQ (l, direct (44100.0, in, SORBEL_MultiFX::I_COMB, 0.2f, 6, false, false, false, 1.0f, 1.0f));
    EXPECT_EQ (SORBEL_MultiFX (1999.0, 64).get_sample_rate(), 44100.0);
    EXPECT_EQ (SORBEL_MultiFX (std::numeric_limits<double>::quiet_NaN(), 64).get_sample_rate(), 44100.0);

    // A re-tune at the rate in use changes nothing: the tail goes on as in an untouched twin.
    Slot a (48000.0), b (48000.0);
    for (auto* s : { &a, &b })
        s->set ({ 4.0f / 13.0f, 0.1f, 0.9f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f }); // A-FLANGE
    Signal al = in, ar = in, bl = in, br = in;
    a.run (al, ar);
    b.run (bl, br);
    // Only a is re-tuned; b is the control.
    a.fx->set_Samplerate (48000.0, 0);
    // With silence going in, whatever comes out is the tail left in the buffers.
    al = ar = bl = br = Signal (1024, 0.0f);
    a.run (al, ar);
    b.run (bl, br);
    EXPECT_EQ (al, bl);
    // Without this, two silent outputs would pass the comparison above.
    EXPECT_NE (al, Signal (1024, 0.0f));
}

TEST (MultiFxSlot, ClearBuffersLeavesNoTailAndKeepsTheSlotOn)
{
    for (float type : { 4.0f / 13.0f, 6.0f / 13.0f, 5.0f / 13.0f, 0.0f })
    {
        SCOPED_TRACE (type);
        Slot slot (48000.0);
        slot.set ({ type, 0.05f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f });
        // The impulse comes 124 samples before the end, so delayed sound is still stored when the
        // buffers are cleared.
        Signal l = impulse (1024, 900), r = l;
        slot.run (l, r);
        slot.fx->Clear_Buffers();
        EXPECT_TRUE (slot.fx->get_is_active());
        Signal sl (2048, 0.0f), sr (2048, 0.0f);
        slot.run (sl, sr);
        EXPECT_EQ (sl, Signal (2048, 0.0f));
    }
}

TEST (MultiFxSlot, ActiveWhileTheOnFadeIsAboveZero)
{
    Slot slot (48000.0);
    EXPECT_FALSE (slot.fx->get_is_active());
    slot.set ({ 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f });
    Signal l (256, 0.1f), r = l;
    slot.run (l, r);
    EXPECT_TRUE (slot.fx->get_is_active());
    // Only ON changes, to 0. The 256 samples before it outlasted the 200-sample fade, so the fade
    // out starts from fully on.
    slot.set ({ 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f });
    Signal off (128, 0.1f), offR = off;
    slot.run (off, offR);
    EXPECT_TRUE (slot.fx->get_is_active());   // 128 of the 200 samples of the fade
    // Brings the total to 256 samples since switching off, past the end of the fade.
    Signal rest (128, 0.1f), restR = rest;
    slot.run (rest, restR);
    EXPECT_FALSE (slot.fx->get_is_active());
}
