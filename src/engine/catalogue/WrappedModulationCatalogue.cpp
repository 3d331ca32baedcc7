// Catalogue rows of the wrapped modulation, pitch and frequency-shift processors.
#include "engine/catalogue/CatalogueRows.h"

namespace
{
using namespace fx_rows;

// 71 "QARNO Duzuvur": 13 parameters, one row.
constexpr FX_PARAM_ROW rows_71_duzuvur[] = {
    /*  0 */ knob      ("Speed",           7),
    /*  1 */ knob      ("Depth",           7),
    /*  2 */ knob      ("Delay",           7, 0.3f),
    /*  3 */ centred   ("Fdbk",            7, 0.7f),
    /*  4 */ knob      ("WF Type",         7),
    /*  5 */ centred   ("WF Shape",        7, 0.5f),
    /*  6 */ knob      ("Nbr.Voices",      7, 0.5f),
    /*  7 */ knob      ("Phase Set",       7),
    /*  8 */ knob      ("Mix",             7, 0.5f),
    /*  9 */ knob      ("Negative",        7),
    /* 10 */ knob      ("OverSmpl",        7),
    /* 11 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 12 */ on_switch ("On",             11, 1.0f),
};

// 73 "QARNO Frequency Shifter": 3 parameters, one row.
constexpr FX_PARAM_ROW rows_73_frequency_shifter[] = {
    /*  0 */ centred   ("Frequency",       7, 0.5f),
    /*  1 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  2 */ on_switch ("On",             11, 1.0f),
};

// 74 "QARNO Harmonic Tremolo": 22 parameters, two rows.
constexpr FX_PARAM_ROW rows_74_harmonic_tremolo[] = {
    /*  0 */ knob      ("Speed",           7),
    /*  1 */ knob      ("Amount",          7),
    /*  2 */ knob      ("Low",             7),
    /*  3 */ knob      ("High",            7),
    /*  4 */ knob      ("Freq",            7),
    /*  5 */ knob      ("GSAT",            7),
    /*  6 */ knob      ("Bias",            7),
    /*  7 */ knob      ("Tone",            7),
    /*  8 */ knob      ("Stereo",          7),
    /*  9 */ knob      ("Waveform",        7),
    /* 10 */ knob      ("SNH",             7),
    /* 11 */ knob      ("Smooth",          7),
    /* 12 */ knob      ("Chaos",           7),
    /* 13 */ knob      ("Dist Amt",        7),
    /* 14 */ knob      ("Dist Ofs",        7),
    /* 15 */ knob      ("Sign",            7),
    /* 16 */ knob      ("Polarity",        7),
    /* 17 */ knob      ("Var 1",           7),
    /* 18 */ knob      ("Var 2",           7),
    /* 19 */ knob      ("Phase Set",       7),
    /* 20 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 21 */ on_switch ("On",             11, 1.0f),
};

// 79 "QARNO Phaser": 17 parameters, two rows.
constexpr FX_PARAM_ROW rows_79_phaser[] = {
    /*  0 */ knob      ("Speed",           7),
    /*  1 */ knob      ("Poles",           7, 0.5f),
    /*  2 */ knob      ("Fdbk Level",      7, 0.5f),
    /*  3 */ knob      ("Fdbk Color",      7, 0.5f),
    /*  4 */ knob      ("Phase Mix",       7, 0.5f),
    /*  5 */ centred   ("Manual",          7, 0.5f),
    /*  6 */ knob      ("Phase Set",       7),
    /*  7 */ knob      ("Hold",            7),
    /*  8 */ knob      ("BPF Cutoff",      7),
    /*  9 */ knob      ("BPF Q",           7),
    /* 10 */ knob      ("Dir",             7),
    /* 11 */ knob      ("OP Mono",         7),
    /* 12 */ knob      ("OP Stereo",       7),
    /* 13 */ knob      ("AP Delay",        7),
    /* 14 */ knob      ("AP Coef",         7),
    /* 15 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 16 */ on_switch ("On",             11, 1.0f),
};

// 80 "QARNO Phaser 2": 20 parameters, two rows.
constexpr FX_PARAM_ROW rows_80_phaser_2[] = {
    /*  0 */ knob      ("Speed",           7),
    /*  1 */ knob      ("Mix",             7, 0.5f),
    /*  2 */ knob      ("Feedback",        7),
    /*  3 */ knob      ("Nbr.Stages",      7, 0.2f),
    /*  4 */ knob      ("Freq.Min",        7, 0.6f),
    /*  5 */ knob      ("Freq.Max",        7, 0.4f),
    /*  6 */ knob      ("Fdbk Pos",        7),
    /*  7 */ knob      ("Waveform",        7),
    /*  8 */ knob      ("SNH",             7),
    /*  9 */ knob      ("Smooth",          7),
    /* 10 */ knob      ("Chaos",           7),
    /* 11 */ knob      ("PH Dist Amt",     7),
    /* 12 */ knob      ("PH Dist Ofs",     7),
    /* 13 */ knob      ("Sign",            7),
    /* 14 */ knob      ("Polarity",        7),
    /* 15 */ knob      ("Var 1",           7),
    /* 16 */ knob      ("Var 2",           7),
    /* 17 */ centred   ("Phase Set",       7, 0.5f),
    /* 18 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 19 */ on_switch ("On",             11, 1.0f),
};

// 81 "QARNO Pitch Shifter": 4 parameters, one row.
constexpr FX_PARAM_ROW rows_81_pitch_shifter[] = {
    /*  0 */ centred   ("Pitch",           7, 0.5f),
    /*  1 */ knob      ("Win.Dur",         7),
    /*  2 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  3 */ on_switch ("On",             11, 1.0f),
};

// 82 "QARNO Durur Ezov": 21 parameters, two rows.
constexpr FX_PARAM_ROW rows_82_durur_ezov[] = {
    /*  0 */ knob      ("Speed",           7),
    /*  1 */ knob      ("Width",           7),
    /*  2 */ knob      ("Deph",            7),
    /*  3 */ knob      ("Mix",             7),
    /*  4 */ knob      ("Feedback",        7),
    /*  5 */ knob      ("STDIF",           7),
    /*  6 */ knob      ("Ch.Cross",        7),
    /*  7 */ knob      ("Pan",             7),
    /*  8 */ knob      ("Waveform",        7),
    /*  9 */ knob      ("SNH",             7),
    /* 10 */ knob      ("Smooth",          7),
    /* 11 */ knob      ("Chaos",           7),
    /* 12 */ knob      ("Dist.Amt",        7),
    /* 13 */ knob      ("Dist.Ofs",        7),
    /* 14 */ knob      ("Sign",            7),
    /* 15 */ knob      ("Polarity",        7),
    /* 16 */ knob      ("Var 1",           7),
    /* 17 */ knob      ("Var 2",           7),
    /* 18 */ knob      ("Phase Set",       7),
    /* 19 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 20 */ on_switch ("On",             11, 1.0f),
};

// 85 "QARNO Tremolo": 7 parameters, one row.
constexpr FX_PARAM_ROW rows_85_tremolo[] = {
    /*  0 */ knob      ("Freq",            7, 0.5f),
    /*  1 */ knob      ("Amount",          7, 1.0f),
    /*  2 */ knob      ("WF",              7),
    /*  3 */ knob      ("GSAT",            7),
    /*  4 */ centred   ("Bias",            7, 0.5f),
    /*  5 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  6 */ on_switch ("On",             11, 1.0f),
};

// The choice between one_row and two_rows is made by hand for each type. Here the types with 3, 4,
// 7 and 13 parameters take one row and those with 17, 20, 21 and 22 take two. In the two-row
// entries the argument is the parameter count plus 6: 22 gives 28, 17 gives 23, 20 gives 26 and 21
// gives 27. Nothing computes that sum, so a parameter added to type 79 makes 18 rows while its
// argument stays 23 until it is edited too. The three smallest types share the same pair, 10 and
// 2, whatever their count.
constexpr FX_TYPE_CATALOGUE kFamily[] = {
    entry (71, one_row (15, 1), rows_71_duzuvur),
    entry (73, one_row (10, 2), rows_73_frequency_shifter),
    entry (74, two_rows (28), rows_74_harmonic_tremolo),
    entry (79, two_rows (23), rows_79_phaser),
    entry (80, two_rows (26), rows_80_phaser_2),
    entry (81, one_row (10, 2), rows_81_pitch_shifter),
    entry (82, two_rows (27), rows_82_durur_ezov),
    entry (85, one_row (10, 2), rows_85_tremolo),
};

// Guards this family alone: the argument is the kFamily of this file, so a type number that is
// also used in the filter or reverb family would not show up here. A failure is a compile error,
// and no table that breaks the check reaches a running program. What the check cannot see is
// whether a row stands where the processor expects it. Phase Set, for example, is at position 7 in
// type 71, 19 in type 74, 6 in type 79, 17 in type 80 and 18 in type 82, so a position learnt from
// one type does not carry over to another.
static_assert (family_is_consistent (kFamily));
}

// Hands out the modulation table as a read-only view. The name has to differ from those of the
// filter and reverb functions, because all three have external linkage, while each file can call
// its own array kFamily since unnamed namespaces keep them apart. The span holds 8 entries that
// are not in step with the type numbers: 71 is followed by 73, and 82 by 85. A caller looking for
// a type must compare the number in the entry, not subtract 71 from it, as 73 - 71 = 2 would land
// on type 74. An entry may be kept by pointer, since the array is never destroyed before exit.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_modulation() { return kFamily; }
