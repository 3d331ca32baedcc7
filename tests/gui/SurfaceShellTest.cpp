// The surface shell: host values into elements once, as the editor hands them over.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"

#include <gtest/gtest.h>

TEST (SurfaceHostValues, ChoiceConversion)
{
    struct Case
    {
        float index;
        int n;
        float value;
    };
    // The value is index / (n - 1), with the index rounded first and halves going to the even
    // number: 1.5 and 2.5 both become 2, so 2/3. Index 9 is held at 3, and n = 0 and n = 1 have
    // fixed results because the divisor would be useless.
    for (const Case c : { Case { 0, 0, 0.0f }, Case { 0, 1, 1.0f }, Case { 0, 4, 0.0f }, Case { 1, 4, 1.0f / 3.0f },
                          Case { 2.5f, 4, 2.0f / 3.0f }, Case { 1.5f, 4, 2.0f / 3.0f }, Case { 3, 4, 1.0f }, Case { 9, 4, 1.0f } })
        EXPECT_FLOAT_EQ (sorbel::gui::surfaceValueOfChoice (c.index, c.n), c.value) << c.index << "/" << c.n;
}

TEST (SurfaceHostValues, ElementsTakeTheirParametersValueUnlessInAGesture)
{
    juce::AudioParameterFloat gain ("g", "Gain", juce::NormalisableRange<float> (-10.0f, 10.0f), 5.0f);
    juce::AudioParameterChoice mode ("m", "Mode", juce::StringArray { "a", "b", "c" }, 1);
    NIRD_HOST_PARAM floatEntry, choiceEntry, held, outOfRange;
    floatEntry.float_param = &gain;
    floatEntry.master_index = 0;
    choiceEntry.is_choice = true;
    choiceEntry.choice_param = &mode;
    choiceEntry.master_index = 1;
    held.float_param = &gain;
    held.master_index = 2;
    held.gesture = true;
    outOfRange.float_param = &gain;
    // The list below holds three elements, so index 7 has no element and must be passed over.
    outOfRange.master_index = 7;
    NIRD_HOST_PARAM_LIST list { &floatEntry, &choiceEntry, &held, &outOfRange };

    NIRD_OPENGL_FINAL_FX surface;
    for (int i = 0; i < 3; ++i)
        surface.element_list().push_back (new FFX_Element());
    // This differs from the 0.75 its parameter would give, so an overwritten value would show.
    surface.element_list()[2]->current_in = 0.25f;
    surface.take_host_parameters (&list);
    // 5 in the range -10 to 10 is 15/20 = 0.75; choice 1 of three is 1/2.
    EXPECT_FLOAT_EQ (surface.element_list()[0]->current_in, 0.75f);
    EXPECT_FLOAT_EQ (surface.element_list()[1]->current_in, 0.5f);
    EXPECT_FLOAT_EQ (surface.element_list()[1]->follow_out, 0.5f);
    EXPECT_FLOAT_EQ (surface.element_list()[2]->current_in, 0.25f);
    EXPECT_EQ (surface.host_parameters(), &list);
}
