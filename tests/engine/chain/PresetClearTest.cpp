// The buffer clear of a preset switch runs on the audio thread: it resets the role envelopes in
// place and allocates nothing.
#include "dsp/foundation/ctrl/env/AdsrRc.h"
#include "engine/chain/support/ChainFixture.h"
#include "wrappers/support/AllocationCounter.h"

TEST (PresetClear, RoleEnvelopesStartAfreshWithoutAllocating)
{
    sorbel_test::BuiltInChain b;
    auto& c = b.chain;
    for (auto* role : b.roles)
    {
        role->adsr = std::make_unique<ziv::dsp::ctrl::env::AdsrRc>();
        role->adsr->note_on();
        role->gate = true;
        role->last_trigger = 12;
    }
    c.disable_all_effect_for_CPU (false);
    sorbel_test::SubBlock block;
    block.run (c); // anything a first pass sets up, before counting

    sorbel_test::AllocationCounter counter;
    c.Clear_Buffer_After_Load_Preset();
    EXPECT_EQ (counter.count(), 0);
    for (auto* role : b.roles)
    {
        EXPECT_EQ (role->adsr->get_stage(), ziv::dsp::ctrl::env::AdsrRc::Stage_OFF);
        EXPECT_FALSE (role->gate);
        EXPECT_EQ (role->last_trigger, -1);
    }
}
