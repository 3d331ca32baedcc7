// LFO parameter block: descriptors and defaults, waveform selection, grouped application.
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/processors/lfoblock/LfoParamBlock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ziv;
using ziv::dsp::ctrl::lfo::LfoModule;
using ziv::pi::lfoblock::LfoParamBlock;

namespace
{

// A speed at index 0 and the block at 1 .. 11, as a processor would hold them.
struct Fixture
{
    // The order matters: all twelve descriptors are stored before the state set is initialised
    // from them, and the block is tied to both last.
    Fixture ()
        : desc_set (12, 0)
    {
        desc_set.store_desc (piapi::ParamCateg_GLOBAL, 0,
            std::make_shared<pi::param::TplMapped<pi::param::MapLog>> (0.01, 100, "Speed", "Hz"));
        LfoParamBlock::add_descriptors (desc_set, 1, false);
        state_set.init (piapi::ParamCateg_GLOBAL, desc_set);
        state_set.set_val_nat (desc_set, 0, 1.0);
        block.init (state_set, desc_set, 1, 0, 1, master);
        // The array points into this same object, so a copied fixture would still drive the module
        // of the one it was copied from.
        mod_arr[0] = &mod;
    }

    // Returns the phase flag that the block writes through its last argument, not the block's own
    // return value, which one test reads separately.
    bool apply (bool force)
    {
        bool ph = false;
        block.apply (state_set, mod_arr, 1, force, ph);
        return ph;
    }

    pi::ParamDescSet desc_set;
    pi::ParamStateSet state_set;
    fstb::util::NotificationFlag master;
    LfoParamBlock block;
    LfoModule mod;
    LfoModule* mod_arr[1] = {};
};

} // namespace

TEST (LfoParamBlock, WaveformSelection)
{
    struct Case { double nat; LfoModule::Type t; };
    // The value is rounded to the nearest index, so 4.6 picks entry 5, biphase. Values outside the
    // list, such as 9 and -1, fall back to sine.
    for (const Case& c : { Case { 0, LfoModule::Type::sine }, Case { 1, LfoModule::Type::triangle },
                           Case { 2, LfoModule::Type::square }, Case { 3, LfoModule::Type::saw },
                           Case { 4, LfoModule::Type::parabola }, Case { 5, LfoModule::Type::biphase },
                           Case { 6, LfoModule::Type::n_phase }, Case { 7, LfoModule::Type::varislope },
                           Case { 8, LfoModule::Type::noise_flt2 }, Case { 9, LfoModule::Type::sine },
                           Case { -1, LfoModule::Type::sine }, Case { 4.6, LfoModule::Type::biphase } })
        EXPECT_EQ (LfoParamBlock::conv_waveform_to_type (c.nat), c.t) << c.nat;
}

TEST (LfoParamBlock, DescriptorsAndDefaults)
{
    Fixture f;
    const auto& d = f.desc_set;
    // Adds the block's base index of 1, so the checks can use the block's own offsets.
    auto txt = [&d] (int ofs, double nat) {
        return d.desc_at (piapi::ParamCateg_GLOBAL, 1 + ofs).conv_nat_to_str (nat, 0);
    };
    EXPECT_EQ (txt (LfoParamBlock::Offset_WAVEFORM, 5), "Biphase");
    EXPECT_EQ (txt (LfoParamBlock::Offset_CHAOS, 0.25), " 25.0");
    // Phase is stored as a fraction of a cycle and shown in degrees: 0.5 reads 180.
    EXPECT_EQ (txt (LfoParamBlock::Offset_PHASE_SET, 0.5), "180");
    EXPECT_EQ (txt (LfoParamBlock::Offset_POLARITY, 1), "Unipolar");
    EXPECT_EQ (d.desc_at (piapi::ParamCateg_GLOBAL, 1 + LfoParamBlock::Offset_SNH).get_name (0),
               "SnH\nSplHold\nSample & hold\nSample and hold");
    EXPECT_EQ (d.desc_at (piapi::ParamCateg_GLOBAL, 1 + LfoParamBlock::Offset_PHASE_SET).get_unit (0), "\xC2\xB0");
    // Default 1 is the triangle, which the forced application in the next test finds in the
    // module.
    EXPECT_DOUBLE_EQ (f.state_set.target_nat (1 + LfoParamBlock::Offset_WAVEFORM), 1.0);
    EXPECT_DOUBLE_EQ (f.state_set.target_nat (1 + LfoParamBlock::Offset_PH_DIST_AMT), 0.5);
    EXPECT_DOUBLE_EQ (f.state_set.target_nat (1 + LfoParamBlock::Offset_SNH), 0.0);

    // This set holds the block alone, so it has 11 entries and base index 0. The last argument
    // changes the capitals in the label.
    pi::ParamDescSet harmo (11, 0);
    LfoParamBlock::add_descriptors (harmo, 0, true);
    EXPECT_EQ (harmo.desc_at (piapi::ParamCateg_GLOBAL, LfoParamBlock::Offset_SNH).get_name (0),
               "SnH\nSplHold\nSample & Hold\nSample And Hold");
}

TEST (LfoParamBlock, ForcedApplyThenOnlyRaisedGroups)
{
    Fixture f;
    f.state_set.change_sample_rate (1000);
    // The module and the state set are given the same rate, as the phase steps below are worked
    // out at 1000 Hz.
    f.mod.set_sample_freq (1000);
    EXPECT_TRUE (f.apply (true));
    EXPECT_EQ (f.mod.get_type (), LfoModule::Type::triangle);
    EXPECT_TRUE (f.master.get_state ()); // the notifications of the settling reached the master
    // Lowered by hand, so that the flag seen after the next change can come from that change
    // alone.
    f.master.reset ();

    // Speed 1 Hz at 1000 Hz: 250 samples are a quarter cycle.
    f.mod.tick (250);
    EXPECT_NEAR (f.mod.get_phase (), 0.25, 1e-9);

    // Only variation 2 changes: no phase jump, the waveform group re-applied.
    f.state_set.set_val_nat (f.desc_set, 1 + LfoParamBlock::Offset_VAR2, 0.3);
    EXPECT_TRUE (f.master.get_state ());
    EXPECT_FALSE (f.apply (false));
    // The phase must be where the ticks left it: applying the waveform group may not restart the
    // cycle.
    EXPECT_NEAR (f.mod.get_phase (), 0.25, 1e-9);

    // Phase set to 360 degrees acts as 0; the next call without a change does nothing.
    f.state_set.set_val_nat (f.desc_set, 1 + LfoParamBlock::Offset_PHASE_SET, 1.0);
    EXPECT_TRUE (f.apply (false));
    EXPECT_NEAR (f.mod.get_phase (), 0.0, 1e-9);
    f.mod.tick (100);
    // Starts as true on purpose, to show that the call writes false instead of leaving the flag as
    // it was.
    bool ph = true;
    EXPECT_FALSE (f.block.apply (f.state_set, f.mod_arr, 1, false, ph));
    EXPECT_FALSE (ph);
    // 100 samples at 1 Hz advance the phase by 0.1 from the zero just set.
    EXPECT_NEAR (f.mod.get_phase (), 0.1, 1e-9);

    // Speed 100 Hz: 10 ms period.
    f.state_set.set_val_nat (f.desc_set, 0, 100.0);
    f.apply (false);
    f.mod.tick (5);
    // At 100 Hz one sample is a tenth of a cycle, so five samples add 0.5 to the earlier 0.1. The
    // speed change keeps the phase.
    EXPECT_NEAR (f.mod.get_phase (), 0.6, 1e-6);

    // Sign switches at 0.5; polarity unipolar maps to 0 .. 1.
    f.state_set.set_val_nat (f.desc_set, 1 + LfoParamBlock::Offset_POLARITY, 1);
    f.apply (false);
    // Twenty samples are two full cycles at this speed, so the low half of the wave is visited. A
    // bipolar output would go below zero there.
    for (int i = 0; i < 20; ++i)
    {
        f.mod.tick (1);
        EXPECT_GE (f.mod.get_val (), -1e-9);
    }
}
