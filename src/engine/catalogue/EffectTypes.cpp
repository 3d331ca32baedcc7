// Display names of the effect types.
#include "engine/catalogue/EffectTypes.h"

namespace
{
constexpr const char* kReservedName = "--";

// Builds the name table at compile time from three ranges that join without a gap: 23 own names at
// 0..22, the placeholder at 23..59 and 32 wrapped names at 60..91. That is 23 + 37 + 32 = 92, so
// no element keeps the null it starts with.
constexpr std::array<const char*, FX_TYPE_COUNT> makeNames()
{
    std::array<const char*, FX_TYPE_COUNT> names {};

    constexpr const char* own[] = {
        /*  0 */ "Delay",
        /*  1 */ "Filter",
        /*  2 */ "Distortion",
        /*  3 */ "Flanger/Chorus",
        /*  4 */ "Phaser",
        /*  5 */ "Reverb",
        /*  6 */ "Volume",
        /*  7 */ "Ring/Amp Mod",
        /*  8 */ "Bit/Samplerate",
        /*  9 */ "Live Control",
        /* 10 */ "DeviDidi",
        /* 11 */ "Dade",
        /* 12 */ "Ravev Evoraz",
        /* 13 */ "VUR2",
        /* 14 */ "Vezarudivi",
        /* 15 */ "Raduro 2",
        /* 16 */ "Vivaruri",
        /* 17 */ "VAVU FX",
        /* 18 */ "VAVU VC",
        /* 19 */ "MIDI FX",
        /* 20 */ "VISUALS",
        /* 21 */ "OSC SEND",
        /* 22 */ "SORBEL FX",
    };

    constexpr const char* wrapped[] = {
        /* 60 */ "QARNO Color Me",
        /* 61 */ "QARNO Zadoro",
        /* 62 */ "QARNO Delay",
        /* 63 */ "QARNO Diode Clipper",
        /* 64 */ "QARNO Dist 3",
        /* 65 */ "QARNO Dist APF",
        /* 66 */ "QARNO Disto 2X",
        /* 67 */ "QARNO Disto PWM",
        /* 68 */ "QARNO Disto PWM 2",
        /* 69 */ "QARNO Disto Simple",
        /* 70 */ "QARNO Dist Tone",
        /* 71 */ "QARNO Duzuvur",
        /* 72 */ "QARNO Freeverb",
        /* 73 */ "QARNO Frequency Shifter",
        /* 74 */ "QARNO Harmonic Tremolo",
        /* 75 */ "QARNO Zodod Eriv",
        /* 76 */ "QARNO Moog LPF",
        /* 77 */ "QARNO Ravev Evoraz",
        /* 78 */ "QARNO Rurez Ivuzavov",
        /* 79 */ "QARNO Phaser",
        /* 80 */ "QARNO Phaser 2",
        /* 81 */ "QARNO Pitch Shifter",
        /* 82 */ "QARNO Durur Ezov",
        /* 83 */ "QARNO Speaker Emulator",
        /* 84 */ "QARNO Squeezer",
        /* 85 */ "QARNO Tremolo",
        /* 86 */ "QARNO Wah",
        /* 87 */ "QARNO Wah 2",
        /* 88 */ "QARNO Riroriroz",
        /* 89 */ "QARNO Spectral Freeze",
        /* 90 */ "QARNO Dodare Ridaru",
        /* 91 */ "QARNO Freeze Machine",
    };

    // A position in the first list is the type number itself, and in the second the type number
    // minus 60. These two checks stop the build on a missing or extra name, but two swapped names
    // would still compile.
    static_assert (std::size (own) == FX_FIRST_RESERVED_TYPE);
    static_assert (std::size (wrapped) == FX_TYPE_COUNT - FX_FIRST_WRAPPED_TYPE);

    for (size_t t = 0; t < std::size (own); ++t)
        names[t] = own[t];
    for (int t = FX_FIRST_RESERVED_TYPE; t <= FX_LAST_RESERVED_TYPE; ++t)
        names[(size_t) t] = kReservedName;
    // Here k = 3 fills names[63], "QARNO Diode Clipper".
    for (size_t k = 0; k < std::size (wrapped); ++k)
        names[FX_FIRST_WRAPPED_TYPE + k] = wrapped[k];
    return names;
}

constexpr auto kNames = makeNames();

constexpr int sumOfCounts()
{
    int sum = 0;
    for (int c : FX_PARAM_COUNT)
        sum += c;
    return sum;
}

// Changing one entry of FX_PARAM_COUNT stops the build here until the total is changed with it;
// two changes that cancel out go unnoticed.
static_assert (sumOfCounts() == 1028, "the 92 types hold 1028 nodes in all");
}

const char* FX_get_name (int type) noexcept
{
    // The range check has to come first: a negative type cast to size_t would index far beyond the
    // table.
    return FX_type_is_valid (type) ? kNames[(size_t) type] : nullptr;
}

void _GET_FX_NAME (juce::String& text, int type)
{
    // FX_CATALOGUE_make_param_init passes text that already holds the short name and a colon, so
    // type 0 turns "Time:" into "Time:Delay" when no translation applies.
    if (const char* name = FX_get_name (type))
        text += juce::translate (name);
}
