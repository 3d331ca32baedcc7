// The slot's parameter nodes: catalogue start values, stored node elements read over them, and
// the rate and block the slot hands its nodes.
#include "engine/slot/Engine_FX.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> delaySlot (bool compact)
{
    auto e = std::make_unique<juce::XmlElement> ("FX0");
    e->setAttribute (compact ? "A" : "ID_RK", 0);
    e->setAttribute (compact ? "B" : "ID_LV", -1);
    e->setAttribute (compact ? "C" : "ID_FX", 3);
    e->setAttribute (compact ? "D" : "ID_SG", 0);
    return e;
}
}

TEST (EngineFxNodes, EachParameterGetsItsCatalogueNode)
{
    auto element = delaySlot (true);
    Engine_FX fx (element.get(), 48000.0, 0, true, nullptr);
    ASSERT_EQ (fx.sg_list.size(), 6u);

    const auto& feedback = *fx.sg_list[1]->rec;
    EXPECT_EQ (juce::String::fromUTF8 (feedback.SG_NAME), "Feedback:Delay");
    EXPECT_EQ (feedback.ID_RK, 0);
    EXPECT_EQ (feedback.ID_LV, -1);
    EXPECT_EQ (feedback.ID_FX, 3);
    EXPECT_EQ (feedback.ID_SG, 1);
    EXPECT_EQ (feedback.SG_UNIT, 7);
    EXPECT_FLOAT_EQ (feedback.SG_GUI_POS_DEFAULT, 0.2f);
    EXPECT_FLOAT_EQ (feedback.SG_GUI_POS_CURRENT_IN, 0.2f);
    EXPECT_FLOAT_EQ (feedback.SG_GUI_POS_FOLLOW_OUT, 0.2f);

    const auto& on = *fx.sg_list[5]->rec;
    EXPECT_TRUE (on.is_on_switch);
    EXPECT_EQ (on.SG_GUI_SHOWS_AS, 3);
    EXPECT_EQ (on.SG_GUI_SHOWS_IS, 3);
    EXPECT_EQ (on.SG_GUI_SHOWS_AS_FORCED, -1);
    EXPECT_TRUE (fx.sg_list[2]->rec->is_dry_wet);

    // Reserved types keep one node with its name and identity, nothing else from a row.
    juce::XmlElement reservedElement ("FX1");
    reservedElement.setAttribute ("ID_SG", 30);
    Engine_FX r (&reservedElement, 48000.0, 0, false, nullptr);
    ASSERT_EQ (r.sg_list.size(), 1u);
    EXPECT_EQ (r.sg_list[0]->rec->SG_MODE, SG_KIND_LFO);
}

TEST (EngineFxNodes, StoredNodesLoadTheSameUnderEitherNameForm)
{
    // Write node 1 in both forms from a node with changed values, then build slots from them.
    SG source;
    source.init_SG();
    SG_set_position (*source.rec, 0.625f);
    source.rec->SG_SYNC = 2;
    source.rec->SG_PENCIL_MODE = 3;

    for (bool compact : { true, false })
    {
        auto element = delaySlot (compact);
        auto* child = element->createNewChildElement ("sg1");
        source.fill_XML_this (child, compact);

        Engine_FX fx (element.get(), 44100.0, 0, compact, nullptr);
        const auto& node = *fx.sg_list[1]->rec;
        EXPECT_FLOAT_EQ (node.SG_GUI_POS_CURRENT_IN, 0.625f) << compact;
        EXPECT_EQ (node.SG_SYNC, 2) << compact;
        EXPECT_EQ (node.SG_PENCIL_MODE, 0) << compact; // the pencil is reset after loading
        // Nodes without an element keep their catalogue values.
        EXPECT_FLOAT_EQ (fx.sg_list[0]->rec->SG_GUI_POS_CURRENT_IN, 0.1f) << compact;
    }
}

TEST (EngineFxNodes, PrepareHandsTheNodesTheRateAsPassed)
{
    Engine_FX fx (nullptr, 48000.0, 0, false, nullptr);
    fx.prepareToPlay (1000.0, 64, 0, nullptr);
    EXPECT_EQ (fx.sample_rate, 44100.0);
    for (auto* node : fx.sg_list)
    {
        EXPECT_EQ (node->rec->sample_rate, 1000.0);
        EXPECT_EQ (node->rec->block_size, 64);
    }
}

TEST (EngineFxNodes, CollectsOneProcessorPerNodeInOrder)
{
    fast_Bezier tables;
    Engine_FX fx (nullptr, 48000.0, 0, false, &tables);
    std::vector<SG_Processor*> list { nullptr }; // appended to, not replaced
    fx.SG_Process_Construct_LEVEL_FX (&list, &tables);
    ASSERT_EQ (list.size(), 7u);
    for (size_t i = 0; i < fx.sg_list.size(); ++i)
        EXPECT_EQ (fx.sg_processors[i], list[i + 1]);
    for (size_t i = 1; i < list.size(); ++i)
        delete list[i];
}
