// The built-in instrument's surface layout: every control lies on the surface without covering
// another (nor does the waveform preview the surface draws above the oscillator-shape knob), and
// each control the randomizer draws lies in the box of its mutate section, so a section randomize
// changes the same controls whether it goes by place or by the rule table.
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "engine/chain/PresetTestSupport.h"
#include "randomizer/RandomRules.h"

using namespace sorbel_test;

TEST (BuiltInSurfaceLayout, ControlsLieOnTheSurfaceApart)
{
    BuiltInChain b;
    std::vector<juce::Rectangle<float>> placed;
    for (const SG* m : b.chain.masterList())
    {
        const auto& r = *m->rec;
        if (r.SG_GUI_SHOWS_AS >= 7)
            continue; // a display layer (back, front, plaques), not a control
        const auto* node = b.chain.get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG);
        ASSERT_NE (node, nullptr) << r.SG_FINAL_LABEL;
        EXPECT_GT (node->rec->SG_MASTER_GUI_X, -1.0f) << r.SG_FINAL_LABEL;
        const juce::Rectangle<float> box (r.SG_GUI_X, r.SG_GUI_Y, r.SG_GUI_W, r.SG_GUI_H);
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, 1, 1).contains (box)) << r.SG_FINAL_LABEL;
        for (const auto& other : placed)
            EXPECT_FALSE (box.intersects (other)) << r.SG_FINAL_LABEL;
        placed.push_back (box);
    }
    EXPECT_GT (placed.size(), 140u);
}

TEST (BuiltInSurfaceLayout, TheOscillatorShapePreviewCoversNoControl)
{
    // The surface draws the selected waveform in a box half the knob's size, a fixed 0.105 of the
    // surface's height above the knob: the layout must leave that place free.
    BuiltInChain b;
    const SG_RECORD* knob = nullptr;
    for (const SG* m : b.chain.masterList())
        if (juce::String (m->rec->SG_FINAL_LABEL).contains ("OSC:NAME_OSC Shape:"))
            knob = m->rec.get();
    ASSERT_NE (knob, nullptr);
    const juce::Rectangle<float> preview (knob->SG_GUI_X + 0.001f, knob->SG_GUI_Y - 0.105f,
                                          0.5f * knob->SG_GUI_W, 0.5f * knob->SG_GUI_H);
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 1, 1).contains (preview));
    for (const SG* m : b.chain.masterList())
    {
        const auto& r = *m->rec;
        if (&r == knob || r.SG_GUI_SHOWS_AS >= 7)
            continue;
        EXPECT_FALSE (preview.intersects (juce::Rectangle<float> (r.SG_GUI_X, r.SG_GUI_Y, r.SG_GUI_W, r.SG_GUI_H))) << r.SG_FINAL_LABEL;
    }
}

TEST (BuiltInSurfaceLayout, RandomizedControlsLieInTheirSection)
{
    BuiltInChain b;
    const auto& params = *b.chain.host_param_list();
    int checked = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto* row = sorbel::random::find_rule (params[i]->name);
        if (row == nullptr)
            continue;
        const bool kept = std::all_of (row->rules.begin(), row->rules.end(),
                                       [] (const sorbel::random::Rule& rule) { return rule.kind == sorbel::random::RuleKind::keep; });
        if (kept)
            continue;
        EXPECT_EQ (b.chain.random_section_of ((int) i), row->section) << params[i]->name;
        ++checked;
    }
    EXPECT_GT (checked, 100);
}
