// Catalogue rows of the wrapped reverb, delay and freeze processors.
#include "engine/catalogue/CatalogueRows.h"

namespace
{
using namespace fx_rows;

// 62 "QARNO Delay": 12 parameters, one row.
constexpr FX_PARAM_ROW rows_62_delay[] = {
    /*  0 */ knob      ("In",              7, 0.67f),
    /*  1 */ knob      ("Out",             7, 0.67f),
    /*  2 */ knob      ("L Time",          7, 0.5f),
    /*  3 */ knob      ("L Feedback",      7, 0.5f),
    /*  4 */ centred   ("L Filter",        7, 0.5f),
    /*  5 */ knob      ("Link",            7, 1.0f),
    /*  6 */ knob      ("R Time",          7, 0.5f),
    /*  7 */ knob      ("R Feedback",      7, 0.5f),
    /*  8 */ knob      ("R Filter",        7),
    /*  9 */ knob      ("X Fdbk",          7),
    /* 10 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 11 */ on_switch ("On",             11, 1.0f),
};

// 72 "QARNO Freeverb": 10 parameters, one row.
constexpr FX_PARAM_ROW rows_72_freeverb[] = {
    /*  0 */ knob      ("Room Size",       7, 0.8f),
    /*  1 */ knob      ("Damp",            7),
    /*  2 */ knob      ("Wet",             7, 0.8f),
    /*  3 */ knob      ("Dry",             7, 1.0f),
    /*  4 */ knob      ("Width",           7, 0.5f),
    /*  5 */ knob      ("Mode",            7),
    /*  6 */ knob      ("Low Cut",         7),
    /*  7 */ knob      ("High Cut",        7, 1.0f),
    /*  8 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  9 */ on_switch ("On",             11, 1.0f),
};

// 88 "QARNO Riroriroz": 22 parameters, two rows.
constexpr FX_PARAM_ROW rows_88_riroriroz[] = {
    /*  0 */ knob      ("Dry",            30, 1.0f),
    /*  1 */ knob      ("Early",          30, 0.5f),
    /*  2 */ knob      ("DFS",            30, 0.3f),
    /*  3 */ knob      ("PreD",           30, 0.5f),
    /*  4 */ knob      ("Nbr",             7, 0.5f),
    /*  5 */ knob      ("Dur",             7, 0.5f),
    /*  6 */ knob      ("Decay",           7, 0.5f),
    /*  7 */ knob      ("Str",             7, 0.5f),
    /*  8 */ knob      ("D.LC",            7),
    /*  9 */ knob      ("D.HC",            7, 1.0f),
    /* 10 */ knob      ("D.Dif",           7, 0.5f),
    /* 11 */ knob      ("D.Dec",           7, 0.5f),
    /* 12 */ knob      ("D.Sz",            7, 0.5f),
    /* 13 */ knob      ("D.Pch",          13, 0.5f),
    /* 14 */ knob      ("D.Mode",          7),
    /* 15 */ knob      ("D.TLC",           7),
    /* 16 */ knob      ("D.THC",           7, 1.0f),
    /* 17 */ knob      ("D.DIF",           7, 0.5f),
    /* 18 */ knob      ("FREEZE",          7),
    /* 19 */ knob      ("FLUSH",           7),
    /* 20 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 21 */ on_switch ("On",             11, 1.0f),
};

// 89 "QARNO Spectral Freeze": 17 parameters, two rows.
constexpr FX_PARAM_ROW rows_89_spectral_freeze[] = {
    /*  0 */ knob      ("1 frz",           7),
    /*  1 */ knob      ("1 Gain",          7, 0.5f),
    /*  2 */ knob      ("2 frz",           7),
    /*  3 */ knob      ("2 Gain",          7, 0.5f),
    /*  4 */ knob      ("3 frz",           7),
    /*  5 */ knob      ("3 Gain",          7, 0.5f),
    /*  6 */ knob      ("4 frz",           7),
    /*  7 */ knob      ("4 Gain",          7, 0.5f),
    /*  8 */ knob      ("XFADE",           7),
    /*  9 */ knob      ("XFGAIN",          7, 0.5f),
    /* 10 */ knob      ("MODE",            7),
    /* 11 */ knob      ("PHASE",          69),
    /* 12 */ knob      ("CRY AMT",         7),
    /* 13 */ knob      ("CRY RAD",         7),
    /* 14 */ button    ("LOCK",           11),
    /* 15 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 16 */ on_switch ("On",             11, 1.0f),
};

// 90 "QARNO Dodare Ridaru": 15 parameters, two rows.
constexpr FX_PARAM_ROW rows_90_dodare_ridaru[] = {
    /*  0 */ knob      ("1 frz",           7),
    /*  1 */ knob      ("1 Gain",          7, 0.5f),
    /*  2 */ knob      ("2 frz",           7),
    /*  3 */ knob      ("2 Gain",          7, 0.5f),
    /*  4 */ knob      ("3 frz",           7),
    /*  5 */ knob      ("3 Gain",          7, 0.5f),
    /*  6 */ knob      ("4 frz",           7),
    /*  7 */ knob      ("4 Gain",          7, 0.5f),
    /*  8 */ knob      ("XFADE",           7),
    /*  9 */ knob      ("XFGAIN",          7, 0.5f),
    /* 10 */ knob      ("MODE",            7),
    /* 11 */ knob      ("GSIZE",           7, 0.5f),
    /* 12 */ knob      ("DENSITY",         7, 0.5f),
    /* 13 */ dry_wet   ("Dry/Wet",         7, 1.0f),
    /* 14 */ on_switch ("On",             11, 1.0f),
};

// 91 "QARNO Freeze Machine": 55 parameters, two rows.
constexpr FX_PARAM_ROW rows_91_freeze_machine[] = {
    /*  0 */ knob      ("FREEZE",          7),
    /*  1 */ knob      ("TUNE",           13, 0.5f),
    /*  2 */ toggle    ("RMS",            11),
    /*  3 */ knob      ("V.ADSR",         14, 0.5f),
    /*  4 */ knob      ("CRY AMT1",        7),
    /*  5 */ knob      ("CRY RAD1",        7),
    /*  6 */ knob      ("CMB NUM1",        7),
    /*  7 */ knob      ("COMB DW1",        7),
    /*  8 */ toggle    ("LOCK",           11),
    /*  9 */ knob      ("DET.PITCH",      13, 0.5f),
    /* 10 */ knob      ("DET.FINE",       78, 0.5f),
    /* 11 */ knob      ("V.SL.1",         14, 1.0f),
    /* 12 */ knob      ("V.SL.2",         14, 1.0f),
    /* 13 */ knob      ("V.SL.3",         14, 1.0f),
    /* 14 */ knob      ("V.SL.4",         14, 1.0f),
    /* 15 */ knob      ("TIME GAP",        0),
    /* 16 */ knob      ("SCAN",            7),
    /* 17 */ knob      ("SCAN Q",          7),
    /* 18 */ knob      ("O1 VOL",         14, 1.0f),
    /* 19 */ knob      ("O2 VOL",         14, 1.0f),
    /* 20 */ knob      ("O2 PCH",         45, 0.5f),
    /* 21 */ knob      ("O2 TYPE",        15),
    /* 22 */ knob      ("O2 MOD",          7),
    /* 23 */ knob      ("BEND",           46, 0.5f),
    /* 24 */ knob      ("SCALE",          50),
    /* 25 */ toggle    ("SC.POST",        11),
    /* 26 */ knob      ("SC.ROOT",         3, 0.5f),
    /* 27 */ toggle    ("O2 ON",          11),
    /* 28 */ toggle    ("WT ON",          11),
    /* 29 */ toggle    ("MULTI",          11),
    /* 30 */ toggle    ("SC.ON",          11),
    /* 31 */ knob      ("CRY AMT2",        7),
    /* 32 */ knob      ("CRY RAD2",        7),
    /* 33 */ knob      ("CMB NUM2",        7),
    /* 34 */ knob      ("COMB DW2",        7),
    /* 35 */ knob      ("CRY AMT3",        7),
    /* 36 */ knob      ("CRY RAD3",        7),
    /* 37 */ knob      ("CMB NUM3",        7),
    /* 38 */ knob      ("COMB DW3",        7),
    /* 39 */ knob      ("CRY AMT4",        7),
    /* 40 */ knob      ("CRY RAD4",        7),
    /* 41 */ knob      ("CMB NUM4",        7),
    /* 42 */ knob      ("COMB DW4",        7),
    /* 43 */ centred   ("PCH.1",          13, 0.5f),
    /* 44 */ centred   ("PCH.2",          13, 0.5f),
    /* 45 */ centred   ("PCH.3",          13, 0.5f),
    /* 46 */ centred   ("PCH.4",          13, 0.5f),
    /* 47 */ knob      ("BIP",            14),
    /* 48 */ knob      ("A",               7),
    /* 49 */ knob      ("H",               7),
    /* 50 */ knob      ("D",               7, 0.5f),
    /* 51 */ knob      ("S",               7, 0.5f),
    /* 52 */ knob      ("R",               7, 0.1f),
    /* 53 */ dry_wet   ("Dry/Wet",         7, 1.0f),
    /* 54 */ on_switch ("On",             11, 1.0f),
};

// In this family each layout argument is one more than the parameter count: 12 rows go with 13, 10
// with 11, 22 with 23, 17 with 18, 15 with 16 and 55 with 56. The sum is written out, so a row
// added to an array calls for a look at its entry here. The number of rows on the surface does not
// follow from the count: type 90 has 15 parameters and takes two_rows, while type 76 in the filter
// family also has 15 and takes one_row. Each entry must name the array of its own type, as the
// number and the array are separate arguments.
constexpr FX_TYPE_CATALOGUE kFamily[] = {
    entry (62, one_row (13, 1), rows_62_delay),
    entry (72, one_row (11, 1), rows_72_freeverb),
    entry (88, two_rows (23), rows_88_riroriroz),
    entry (89, two_rows (18), rows_89_spectral_freeze),
    entry (90, two_rows (16), rows_90_dodare_ridaru),
    entry (91, two_rows (56), rows_91_freeze_machine),
};

// Stops the build when the family fails the check, before any of the tables can be used. Regular
// looking labels still need care when positions are worked out. In type 91 the CRY and comb
// controls of groups 2 to 4 start at 31 + 4(k - 2), so CRY AMT4 is at 39, but group 1 starts at 4,
// and the same sum for k = 1 gives 27, which is O2 ON. Types 89 and 90 have equal rows at
// positions 0 to 10 and part at 11, PHASE against GSIZE. They are separate arrays, so a change to
// the shared part has to be made in both.
static_assert (family_is_consistent (kFamily));
}

// Returns a view of the 6 entries, not a copy, so calling it repeatedly costs next to nothing and
// each call refers to the same array. The rows reached through an entry are namespace-scope arrays
// as well, with the same lifetime as kFamily. Being an ordinary function and not constexpr, it
// cannot be called inside a static_assert, which is why the check above reads kFamily directly. An
// entry added to kFamily is in the returned span without a change here, whereas a rows array that
// no entry names stays out of reach of callers, however complete it is.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_reverb() { return kFamily; }
