// The shape-editor window's shell.
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"

void NIRD_SG_EDITOR_PROPS::set_Preference (int index, bool value)
{
    switch (index)
    {
        case 0: case 1: case 7: case 10: case 12: case 13: case 14:
            preferences[(size_t) index] = value;
            break;
        default:
            break;
    }
}

NIRD_SG_EDITOR_COMMON::NIRD_SG_EDITOR_COMMON (SG* node, int, int, int, int, fast_Bezier* curves)
    : edited (node), curve_tables (curves)
{
    for (auto* c : std::initializer_list<juce::Component*> { &screen, &curve, &tools, &browser })
        addChildComponent (c);
    tools.addChildComponent (tools.pattern_grid);
}

void NIRD_SG_EDITOR_COMMON::apply_Preference (int index, bool value)
{
    if (index == 16)
        curve.preference_16 = value;
    else if (index == 22)
        curve.preference_22 = value;
    else
        tools.set_Preference (index, value);
}
