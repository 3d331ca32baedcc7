// The built-in structure document as the processor builds it: slots, nodes, levels, master list
// and the host parameters with their names and choice counts.
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct BuiltChain : sorbel::chain::DetachedChain
{
    BuiltChain() : DetachedChain (44100.0) { EXPECT_TRUE (load_built_in()); }
};
}

TEST (BuiltInStructure, BuildsTheInstrument)
{
    BuiltChain b;
    auto& c = b.chain;
    ASSERT_EQ (c.numSlots(), 12u);
    const int types[] = { 7, 76, 22, 63, 88, 62, 7, 7, 61, 61, 83, 6 };
    size_t params = 0;
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ (c.slot (i)->fx_type, types[i]);
        params += c.slot (i)->sg_list.size();
    }
    EXPECT_EQ (params, 347u);
    ASSERT_NE (c.nodeProcessors(), nullptr);
    EXPECT_EQ (c.nodeProcessors()->size(), 347u);
    // none removed by the repair; 7 carry the amp envelope to the source levels ahead of the effects
    EXPECT_EQ (c.modulationChain().size(), 248u);
    int top = -1;
    for (auto* n : c.modulationChain())
        top = std::max (top, (int) n->rec->ID_LV);
    EXPECT_EQ (top, 181);
    EXPECT_EQ (c.masterList().size(), 156u);
    // Drawing order: BACK, SUPERFORM 1 to 5, PLAQUE 1 and 2 first; FRONT between the switch grids
    // and the last kinds.
    int layers = 0;
    for (size_t i = 0; i < c.masterList().size(); ++i)
        layers += c.isDisplayLayer (i) ? 1 : 0;
    EXPECT_EQ (layers, 9);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE (c.isDisplayLayer (i)) << i;
    EXPECT_EQ (c.masterList()[0]->rec->SG_GUI_SHOWS_AS, 7);
}

TEST (BuiltInStructure, HostParametersByNameAndChoices)
{
    BuiltChain b;
    auto* list = b.chain.host_param_list();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 140u);
    struct Expect { int index; const char* name; int choices; };
    const Expect table[] = {
        { 0, "Lfe Morph", 0 }, { 1, "Lfe Rate", 25 }, { 4, "Filter Circuit", 11 }, { 6, "Osc Shape", 39 },
        { 7, "Root Note", 128 }, { 9, "Unison-x Scale", 38 }, { 12, "Select Modulation Fx", 14 },
        { 38, "Pitch Bend", 0 }, { 39, "Pitch Bend Range", 49 }, { 35, "Osc Category", 8 },
        { 53, "Unison-x Voice Number", 54 }, { 85, "Diode Shape", 4 }, { 139, "Equals Osc Warp", 2 },
    };
    for (const auto& e : table)
    {
        const auto* p = (*list)[(size_t) e.index];
        EXPECT_STREQ (p->name, e.name) << e.index;
        EXPECT_EQ (p->choice_count, e.choices) << e.name;
        EXPECT_EQ (p->is_choice, e.choices > 0) << e.name;
    }
    for (size_t i = 1; i < list->size(); ++i)
        EXPECT_LT ((*list)[i - 1]->host_position, (*list)[i]->host_position);
}
