// Catalogue rows of the wrapped distortion and saturation processors.
#include "engine/catalogue/CatalogueRows.h"

namespace
{
using namespace fx_rows;

// 63 "QARNO Diode Clipper": 7 parameters, one row.
constexpr FX_PARAM_ROW rows_63_diode_clipper[] = {
    /*  0 */ knob      ("Gain",            7, 0.2f),
    /*  1 */ knob      ("Cutoff",          7, 1.0f),
    /*  2 */ knob      ("Shape",           7),
    /*  3 */ knob      ("Pre Clip",        7),
    /*  4 */ knob      ("Level",          14, 1.0f),
    /*  5 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  6 */ on_switch ("On",             11, 1.0f),
};

// 64 "QARNO Dist 3": 16 parameters, two rows.
constexpr FX_PARAM_ROW rows_64_dist_3[] = {
    /*  0 */ knob      ("HPF Pre",         7),
    /*  1 */ knob      ("Gain",            7, 0.1f),
    /*  2 */ knob      ("SRL Pre",         7, 1.0f),
    /*  3 */ knob      ("Class",           7),
    /*  4 */ knob      ("Bias S",          7, 0.5f),
    /*  5 */ knob      ("Bias D",          7, 0.5f),
    /*  6 */ knob      ("Bias LPF",        7, 0.5f),
    /*  7 */ knob      ("Bias Src",        7),
    /*  8 */ knob      ("Type",            7),
    /*  9 */ knob      ("SRL Post",        7),
    /* 10 */ knob      ("PSUOvrl",         7),
    /* 11 */ knob      ("PSULoad",         7),
    /* 12 */ knob      ("PSUFreq",         7),
    /* 13 */ knob      ("LPF Post",        7, 1.0f),
    /* 14 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 15 */ on_switch ("On",             11, 1.0f),
};

// 65 "QARNO Dist APF": 5 parameters, one row.
constexpr FX_PARAM_ROW rows_65_dist_apf[] = {
    /*  0 */ knob      ("Gain",            7, 0.1f),
    /*  1 */ knob      ("Slewrate",       19),
    /*  2 */ knob      ("OverSmp",         7),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
};

// 66 "QARNO Disto 2X": 20 parameters, two rows.
constexpr FX_PARAM_ROW rows_66_disto_2x[] = {
    /*  0 */ knob      ("X-Over",          7),
    /*  1 */ knob      ("Pre LPF",         7),
    /*  2 */ knob      ("Dyn.Att.",        7),
    /*  3 */ knob      ("Dyn.Rel.",        7),
    /*  4 */ knob      ("S1 HPF Pre",      7),
    /*  5 */ knob      ("S1 Bias",         7),
    /*  6 */ knob      ("S1 Type",         7),
    /*  7 */ knob      ("S1 Gain",         7),
    /*  8 */ knob      ("S1 LPF Post",     7),
    /*  9 */ knob      ("S2 HPF Pre",      7),
    /* 10 */ knob      ("S2 Bias",         7),
    /* 11 */ knob      ("S2 Type",         7),
    /* 12 */ knob      ("S2 Gain",         7),
    /* 13 */ knob      ("S2 LPF Post",     7),
    /* 14 */ knob      ("S12 Mix",         7),
    /* 15 */ knob      ("LB Mix",          7),
    /* 16 */ knob      ("Density",         7),
    /* 17 */ knob      ("Thresh",          7),
    /* 18 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 19 */ on_switch ("On",             11, 1.0f),
};

// 67 "QARNO Disto PWM": 3 parameters, one row.
constexpr FX_PARAM_ROW rows_67_disto_pwm[] = {
    /*  0 */ knob      ("PW",              7),
    /*  1 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  2 */ on_switch ("On",             11, 1.0f),
};

// 68 "QARNO Disto PWM 2": 5 parameters, one row.
constexpr FX_PARAM_ROW rows_68_disto_pwm_2[] = {
    /*  0 */ knob      ("Pulse",           7),
    /*  1 */ knob      ("Lvl",             7),
    /*  2 */ knob      ("PF",              7),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
};

// 69 "QARNO Disto Simple": 5 parameters, one row.
constexpr FX_PARAM_ROW rows_69_disto_simple[] = {
    /*  0 */ knob      ("Gain",            7, 0.15f),
    /*  1 */ knob      ("HPF Freq",        7),
    /*  2 */ knob      ("Bias",            7),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
};

// 70 "QARNO Dist Tone": 5 parameters, one row.
constexpr FX_PARAM_ROW rows_70_dist_tone[] = {
    /*  0 */ knob      ("Tone",            7),
    /*  1 */ centred   ("Mid",             7, 0.5f),
    /*  2 */ knob      ("Center",          7),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
};

// 83 "QARNO Speaker Emulator": 9 parameters, one row.
constexpr FX_PARAM_ROW rows_83_speaker_emulator[] = {
    /*  0 */ knob      ("Type",            7),
    /*  1 */ knob      ("Mid Lvl",         7),
    /*  2 */ knob      ("Mid Freq",        7),
    /*  3 */ knob      ("Treble Lvl",      7),
    /*  4 */ knob      ("Treble Freq",     7),
    /*  5 */ knob      ("Comb Level",      7),
    /*  6 */ knob      ("Channels",        7),
    /*  7 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  8 */ on_switch ("On",             11, 1.0f),
};

// 84 "QARNO Squeezer": 7 parameters, one row.
constexpr FX_PARAM_ROW rows_84_squeezer[] = {
    /*  0 */ knob      ("Freq",            7, 0.7f),
    /*  1 */ knob      ("Reso",            7, 0.5f),
    /*  2 */ knob      ("Color",           7),
    /*  3 */ knob      ("Drive",           7, 0.5f),
    /*  4 */ knob      ("Type",            7, 0.5f),
    /*  5 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  6 */ on_switch ("On",             11, 1.0f),
};

// Types 64 and 66 have too many controls for one line, so two_rows stacks them in pairs: index / 2
// + 1 picks the pair and index % 2 the upper or lower half. Each pair advances two columns. In
// type 66 the 18 regular knobs make 9 pairs, the last centred at column 18, while the dry/wet knob
// stands alone at column 26. Keep twice the number of pairs below the column count, or the last
// pair runs into that knob. Pairing uses the raw index, so a dry/wet or on-switch row placed among
// the regular ones would leave a hole.
constexpr FX_TYPE_CATALOGUE kFamily[] = {
    entry (63, one_row (10, 2), rows_63_diode_clipper),
    entry (64, two_rows (16), rows_64_dist_3),
    entry (65, one_row (10, 2), rows_65_dist_apf),
    entry (66, two_rows (26), rows_66_disto_2x),
    entry (67, one_row (10, 2), rows_67_disto_pwm),
    entry (68, one_row (10, 2), rows_68_disto_pwm_2),
    entry (69, one_row (10, 2), rows_69_disto_simple),
    entry (70, one_row (10, 2), rows_70_dist_tone),
    entry (83, one_row (11, 1), rows_83_speaker_emulator),
    entry (84, one_row (10, 2), rows_84_squeezer),
};

// Stops the build when a row array and FX_PARAM_COUNT disagree, for example if type 64 had 15 rows
// instead of 16. It also demands at least one column, the divisor of the control width. Whether
// the chosen columns leave room for all the controls is not tested, so after adding a row work out
// the last position by hand: type 83 has 7 regular knobs from column 1, ending at column 7 of 11.
static_assert (family_is_consistent (kFamily));
}

// The type numbers here need not be contiguous, because the lookup files each entry under its own
// type field and not under its place in the span. Types 71 to 82 are left to other families; a
// type that no family lists stays null in the lookup, and FX_CATALOGUE_make_param_init then
// returns false for it. As the lookup keeps pointers into kFamily, the array must live as long as
// the program. The name kFamily can be reused in each family's source file because it sits in an
// unnamed namespace, while this function stays outside it so that other files can link to it.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_distortion() { return kFamily; }
