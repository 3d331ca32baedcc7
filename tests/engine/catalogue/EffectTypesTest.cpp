// Effect type numbering: names, parameter counts, module-building types and the name function.
#include "engine/catalogue/EffectTypes.h"

#include <gtest/gtest.h>

namespace
{
// Expected values for one effect type. The table test feeds type to the name, parameter count and
// module functions and compares their results with the other three fields. A new type needs a row
// here, or the count check at the end of that test fails.
struct TypeRow
{
    int type;
    const char* name;
    int params;
    // False for types 14, 19, 20 and 21, which have names and parameters of their own but build no
    // module. It therefore can't be derived from whether a type is reserved.
    bool buildsModule;
};

// Every non-reserved type; 23..59 are checked as one block below.
constexpr TypeRow kTypes[] = {
    { 0, "Delay", 6, true },
    { 1, "Filter", 12, true },
    { 2, "Distortion", 20, true },
    { 3, "Flanger/Chorus", 6, true },
    { 4, "Phaser", 5, true },
    { 5, "Reverb", 4, true },
    { 6, "Volume", 18, true },
    { 7, "Ring/Amp Mod", 77, true },
    { 8, "Bit/Samplerate", 12, true },
    { 9, "Live Control", 12, true },
    { 10, "DeviDidi", 9, true },
    { 11, "Dade", 11, true },
    { 12, "Ravev Evoraz", 34, true },
    { 13, "VUR2", 28, true },
    { 14, "Vezarudivi", 30, false },
    { 15, "Raduro 2", 17, true },
    { 16, "Vivaruri", 52, true },
    { 17, "VAVU FX", 42, true },
    { 18, "VAVU VC", 120, true },
    { 19, "MIDI FX", 16, false },
    { 20, "VISUALS", 7, false },
    { 21, "OSC SEND", 7, false },
    { 22, "SORBEL FX", 9, true },
    { 60, "QARNO Color Me", 16, true },
    { 61, "QARNO Zadoro", 12, true },
    { 62, "QARNO Delay", 12, true },
    { 63, "QARNO Diode Clipper", 7, true },
    { 64, "QARNO Dist 3", 16, true },
    { 65, "QARNO Dist APF", 5, true },
    { 66, "QARNO Disto 2X", 20, true },
    { 67, "QARNO Disto PWM", 3, true },
    { 68, "QARNO Disto PWM 2", 5, true },
    { 69, "QARNO Disto Simple", 5, true },
    { 70, "QARNO Dist Tone", 5, true },
    { 71, "QARNO Duzuvur", 13, true },
    { 72, "QARNO Freeverb", 10, true },
    { 73, "QARNO Frequency Shifter", 3, true },
    { 74, "QARNO Harmonic Tremolo", 22, true },
    { 75, "QARNO Zodod Eriv", 28, true },
    { 76, "QARNO Moog LPF", 15, true },
    { 77, "QARNO Ravev Evoraz", 11, true },
    { 78, "QARNO Rurez Ivuzavov", 27, true },
    { 79, "QARNO Phaser", 17, true },
    { 80, "QARNO Phaser 2", 20, true },
    { 81, "QARNO Pitch Shifter", 4, true },
    { 82, "QARNO Durur Ezov", 21, true },
    { 83, "QARNO Speaker Emulator", 9, true },
    { 84, "QARNO Squeezer", 7, true },
    { 85, "QARNO Tremolo", 7, true },
    { 86, "QARNO Wah", 4, true },
    { 87, "QARNO Wah 2", 4, true },
    { 88, "QARNO Riroriroz", 22, true },
    { 89, "QARNO Spectral Freeze", 17, true },
    { 90, "QARNO Dodare Ridaru", 15, true },
    { 91, "QARNO Freeze Machine", 55, true },
};
}

TEST (EffectTypes, TableOfAllTypes)
{
    int seen = 0, sum = 0;
    for (const auto& row : kTypes)
    {
        SCOPED_TRACE (row.type);
        juce::String name;
        // A fresh string for each row, because the name function appends; a shared one would grow
        // to "DelayFilter" on the second row.
        _GET_FX_NAME (name, row.type);
        EXPECT_EQ (name, juce::String (row.name));
        EXPECT_EQ (FX_get_param_count (row.type), row.params);
        EXPECT_EQ (FX_type_builds_module (row.type), row.buildsModule);
        ++seen;
        sum += row.params;
    }
    // The reserved block: 37 types that share the name "--" and have one parameter each.
    for (int t = 23; t <= 59; ++t)
    {
        SCOPED_TRACE (t);
        juce::String name;
        _GET_FX_NAME (name, t);
        EXPECT_EQ (name, "--");
        EXPECT_EQ (FX_get_param_count (t), 1);
        EXPECT_FALSE (FX_type_builds_module (t));
        ++seen;
        sum += 1;
    }
    // 23 rows for types 0 to 22, 32 rows for 60 to 91 and the 37 reserved types make 92.
    EXPECT_EQ (seen, FX_TYPE_COUNT);
    // The table's rows add up to 991 parameters and the reserved types add 37. The catalogue test
    // reaches the same total by counting rows.
    EXPECT_EQ (sum, 1028);
}

TEST (EffectTypes, OutOfRangeTypesHaveNoNameNoParametersNoModule)
{
    // The lowest int is written as a subtraction because 2147483648 doesn't fit an int, and the
    // list needs elements of one type.
    for (int t : { -1, 92, -2147483647 - 1, 2147483647, 1000 })
    {
        SCOPED_TRACE (t);
        // Starts with text, so both an appended name and a cleared string would show.
        juce::String text ("keep");
        _GET_FX_NAME (text, t);
        EXPECT_EQ (text, "keep");
        // Null marks a type outside the range, whereas a reserved type does have a name, "--".
        EXPECT_EQ (FX_get_name (t), nullptr);
        EXPECT_EQ (FX_get_param_count (t), 0);
        EXPECT_FALSE (FX_type_builds_module (t));
    }
}

TEST (EffectTypes, NameIsAppendedNeverReplacing)
{
    juce::String text ("Cutoff:");
    _GET_FX_NAME (text, 1);
    EXPECT_EQ (text, "Cutoff:Filter");
}

TEST (EffectTypes, AddEffectListSkipsReservedTypes)
{
    // The add-effect button lists every type except the reserved ones, in type order.
    juce::StringArray list;
    for (int t = 0; t < FX_TYPE_COUNT; ++t)
    {
        // Skipping 37 types shifts what follows: type 60 lands at position 23 and type 91 at 54. A
        // list position equals the type number only up to 22.
        if (FX_type_is_reserved (t))
            continue;
        juce::String name;
        _GET_FX_NAME (name, t);
        list.add (name);
    }
    ASSERT_EQ (list.size(), 55);
    EXPECT_EQ (list[22], "SORBEL FX");
    EXPECT_EQ (list[23], "QARNO Color Me");
    EXPECT_EQ (list[54], "QARNO Freeze Machine");
}
