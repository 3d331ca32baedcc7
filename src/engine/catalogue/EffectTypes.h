// The 92 effect types a slot can hold: their display names, fixed parameter counts and which of
// them build a module.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

inline constexpr int FX_TYPE_COUNT = 92;
inline constexpr int FX_FIRST_RESERVED_TYPE = 23; // 23..59 hold one inert node and nothing else
inline constexpr int FX_LAST_RESERVED_TYPE = 59;
inline constexpr int FX_FIRST_WRAPPED_TYPE = 60;  // 60..91 each host one DSP-library processor
inline constexpr int FX_MAX_PARAM_COUNT = 120;

// Number of parameters (and so of nodes) of a slot, indexed by effect type.
inline constexpr std::array<int, FX_TYPE_COUNT> FX_PARAM_COUNT = {
      6,  12,  20,   6,   5,   4,  18,  77,  12,  12, //  0..9
      9,  11,  34,  28,  30,  17,  52,  42, 120,  16, // 10..19
      7,   7,   9,   1,   1,   1,   1,   1,   1,   1, // 20..29
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1, // 30..39
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1, // 40..49
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1, // 50..59
     16,  12,  12,   7,  16,   5,  20,   3,   5,   5, // 60..69
      5,  13,  10,   3,  22,  28,  15,  11,  27,  17, // 70..79
     20,   4,  21,   9,   7,   7,   4,   4,  22,  17, // 80..89
     15,  55,                                         // 90..91
};

constexpr bool FX_type_is_valid (int type) noexcept { return type >= 0 && type < FX_TYPE_COUNT; }

constexpr bool FX_type_is_reserved (int type) noexcept
{
    return type >= FX_FIRST_RESERVED_TYPE && type <= FX_LAST_RESERVED_TYPE;
}

constexpr bool FX_type_is_wrapped (int type) noexcept
{
    return type >= FX_FIRST_WRAPPED_TYPE && type < FX_TYPE_COUNT;
}

// Parameter count of a type; 0 for any value outside 0..91, so a bad type number from a
// document can never size anything.
constexpr int FX_get_param_count (int type) noexcept
{
    return FX_type_is_valid (type) ? FX_PARAM_COUNT[(size_t) type] : 0;
}

// True for the types whose slot owns a module: every valid type except the control-only ones
// (14 Vezarudivi, 19 MIDI FX, 20 VISUALS, 21 OSC SEND) and the reserved ones.
constexpr bool FX_type_builds_module (int type) noexcept
{
    return FX_type_is_valid (type) && ! FX_type_is_reserved (type)
           && type != 14 && type != 19 && type != 20 && type != 21;
}

// The untranslated display name of a type, or nullptr outside 0..91.
const char* FX_get_name (int type) noexcept;

// Appends the (translated) display name of a type to text; appends nothing outside 0..91.
void _GET_FX_NAME (juce::String& text, int type);
