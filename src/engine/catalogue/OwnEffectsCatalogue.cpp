// Catalogue rows of the own audio effects: delay, filter, distortion, modulation, reverb, volume,
// bit reduction, looper, pitch effects and the multi-effect.
#include "engine/catalogue/CatalogueRows.h"

namespace
{
using namespace fx_rows;

// 0 "Delay": 6 parameters, one row.
constexpr FX_PARAM_ROW rows_0_delay[] = {
    /*  0 */ knob      ("Time",            0, 0.1f),
    /*  1 */ knob      ("Feedback",        7, 0.2f),
    /*  2 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  3 */ knob      ("Send",           14, 1.0f),
    /*  4 */ centred   ("L/R",            10, 0.5f),
    /*  5 */ on_switch ("On",             11, 1.0f),
};

// 1 "Filter": 12 parameters, one row.
constexpr FX_PARAM_ROW rows_1_filter[] = {
    /*  0 */ knob      ("Cutoff",         19, 0.8f),
    /*  1 */ knob      ("Reso",            7, 0.4f),
    /*  2 */ knob      ("Type",           76),
    /*  3 */ centred   ("TRANSP",          8, 0.5f),
    /*  4 */ toggle    ("POLE3",          11),
    /*  5 */ knob      ("DFL",            11),
    /*  6 */ knob      ("APF GN",          7),
    /*  7 */ knob      ("APF SR.",        19),
    /*  8 */ toggle    ("APF PRE",        11),
    /*  9 */ knob      ("APF DW",         12),
    /* 10 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 11 */ on_switch ("On",             11, 1.0f),
};

// 2 "Distortion": 20 parameters, one row.
constexpr FX_PARAM_ROW rows_2_distortion[] = {
    /*  0 */ knob      ("Gain",            7, 0.2f),
    /*  1 */ knob      ("Level",          14, 0.2f),
    /*  2 */ knob      ("Color",           7),
    /*  3 */ knob      ("WS 1",            7),
    /*  4 */ knob      ("WS 2",            7),
    /*  5 */ toggle    ("Grid X On",      11, 1.0f),
    /*  6 */ knob      ("Grid X Size",     7),
    /*  7 */ knob      ("Grid X  Stiff",   7, 0.5f),
    /*  8 */ knob      ("ST.SHIFT",        7, 0.5f),
    /*  9 */ knob      ("STRENGTH",        7, 1.0f),
    /* 10 */ toggle    ("x4",             11),
    /* 11 */ knob      ("WET LEVEL",       7, 1.0f),
    /* 12 */ knob      ("S.BYP",           7),
    /* 13 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 14 */ on_switch ("On",             11, 1.0f),
    /* 15 */ knob      ("D.MODE",        104),
    /* 16 */ knob      ("D.TIME",          0, 0.1f),
    /* 17 */ knob      ("D.FEED",          7, 0.5f),
    /* 18 */ knob      ("D.SEND",          7, 1.0f),
    /* 19 */ toggle    ("D.POLA",         11, 0.5f),
};

// 3 "Flanger/Chorus": 6 parameters, one row.
constexpr FX_PARAM_ROW rows_3_flanger_chorus[] = {
    /*  0 */ knob      ("Position",       20, 0.2f),
    /*  1 */ knob      ("Feedback",        7, 0.2f),
    /*  2 */ toggle    ("Invert",         11),
    /*  3 */ centred   ("L/R",            10, 0.5f),
    /*  4 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  5 */ on_switch ("On",             11, 1.0f),
};

// 4 "Phaser": 5 parameters, one row.
constexpr FX_PARAM_ROW rows_4_phaser[] = {
    /*  0 */ knob      ("Position",       21, 0.2f),
    /*  1 */ knob      ("Feedback",        7, 0.2f),
    /*  2 */ centred   ("L/R",            10, 0.5f),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
};

// 5 "Reverb": 4 parameters, one row.
constexpr FX_PARAM_ROW rows_5_reverb[] = {
    /*  0 */ knob      ("Size",            7, 0.7f),
    /*  1 */ knob      ("Color",           7, 0.5f),
    /*  2 */ dry_wet   ("Dry/Wet",        12, 0.3f),
    /*  3 */ on_switch ("On",             11, 1.0f),
};

// 6 "Volume": 18 parameters, one row.
constexpr FX_PARAM_ROW rows_6_volume[] = {
    /*  0 */ knob      ("Level",          14, 1.0f),
    /*  1 */ centred   ("Pan",            10, 0.5f),
    /*  2 */ toggle    ("Main D/W",       11),
    /*  3 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  4 */ on_switch ("On",             11, 1.0f),
    /*  5 */ toggle    ("SYNC",           11),
    /*  6 */ toggle    ("WET REC",        11),
    /*  7 */ button    ("Export",         11),
    /*  8 */ centred   ("16offset",       93, 0.5f),
    /*  9 */ toggle    ("PH INV",         11),
    /* 10 */ knob      ("PH SHF",          7),
    /* 11 */ toggle    ("R.AHEAD",        11, 1.0f),
    /* 12 */ knob      ("P.LAW",         101),
    /* 13 */ centred   ("VOL.FINE",       10, 0.5f),
    /* 14 */ knob      ("V.F DB",        102),
    /* 15 */ toggle    ("V.F ON",         11),
    /* 16 */ toggle    ("KICK",           11),
    /* 17 */ toggle    ("HAS DLY",        11),
};

// 8 "Bit/Samplerate": 12 parameters, one row.
constexpr FX_PARAM_ROW rows_8_bit_samplerate[] = {
    /*  0 */ knob      ("Bit",             7, 0.5f),
    /*  1 */ knob      ("Sample",          7, 0.5f),
    /*  2 */ knob      ("WS",             17),
    /*  3 */ knob      ("Level",          14, 0.1f),
    /*  4 */ centred   ("DCOffset",        8, 0.5f),
    /*  5 */ toggle    ("ON Bit",         11, 1.0f),
    /*  6 */ toggle    ("ON SR",          11, 1.0f),
    /*  7 */ toggle    ("ON MATH",        11, 1.0f),
    /*  8 */ toggle    ("ON DC",          11),
    /*  9 */ toggle    ("AUTODC",         11),
    /* 10 */ dry_wet   ("Dry/Wet",        12, 0.1f),
    /* 11 */ on_switch ("On",             11, 1.0f),
};

// 9 "Live Control": 12 parameters, one row.
constexpr FX_PARAM_ROW rows_9_live_control[] = {
    /*  0 */ button    ("Reset",          11),
    /*  1 */ knob      ("Song",           61),
    /*  2 */ knob      ("Marker",         62),
    /*  3 */ toggle    ("Rec",            11),
    /*  4 */ button    ("Undo",           11),
    /*  5 */ button    ("Clear",          11),
    /*  6 */ knob      ("Level",           7, 0.8538f),
    /*  7 */ knob      ("Looper",          7),
    /*  8 */ toggle    ("Play",           11),
    /*  9 */ toggle    ("Stop",           11),
    /* 10 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 11 */ on_switch ("On",             11, 1.0f),
};

// 10 "DeviDidi": 9 parameters, one row.
constexpr FX_PARAM_ROW rows_10_devididi[] = {
    /*  0 */ knob      ("Size",            7, 0.5f),
    /*  1 */ knob      ("Send",            7, 1.0f),
    /*  2 */ knob      ("Color",           7, 0.5f),
    /*  3 */ knob      ("L Rnd 1",         7, 0.5f),
    /*  4 */ knob      ("L Rnd 2",         7, 0.5f),
    /*  5 */ knob      ("R_Rnd 1",         7, 0.5f),
    /*  6 */ knob      ("R_Rnd 2",         7, 0.5f),
    /*  7 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  8 */ on_switch ("On",             11, 1.0f),
};

// 11 "Dade": 11 parameters, one row.
constexpr FX_PARAM_ROW rows_11_dade[] = {
    /*  0 */ knob      ("Note",            3, 0.1f),
    /*  1 */ centred   ("Pitch",          49, 0.5f),
    /*  2 */ centred   ("PS Fine",         8, 0.5f),
    /*  3 */ knob      ("Noise",           7),
    /*  4 */ centred   ("L/R",            10, 0.5f),
    /*  5 */ knob      ("Trigs",          57),
    /*  6 */ knob      ("Scale",          50),
    /*  7 */ knob      ("Dade",            7),
    /*  8 */ knob      ("Volume",         14, 1.0f),
    /*  9 */ dry_wet   ("Dry/Wet",        12, 0.3f),
    /* 10 */ on_switch ("On",             11, 1.0f),
};

// 15 "Raduro 2": 17 parameters, one row.
constexpr FX_PARAM_ROW rows_15_raduro_2[] = {
    /*  0 */ knob      ("MOD",            77),
    /*  1 */ knob      ("Root",            3, 0.47f),
    /*  2 */ knob      ("O.Type",         15),
    /*  3 */ knob      ("O.Noise",         7),
    /*  4 */ toggle    ("O.Sync",         11),
    /*  5 */ knob      ("O.Vol",          14, 1.0f),
    /*  6 */ knob      ("Trigs",          57),
    /*  7 */ knob      ("Scale",          50),
    /*  8 */ knob      ("Dade",            7),
    /*  9 */ knob      ("Futur",           7),
    /* 10 */ toggle    ("AUTO",           11),
    /* 11 */ centred   ("P.Pitch",        49, 0.5f),
    /* 12 */ centred   ("P.L/R",          10, 0.5f),
    /* 13 */ centred   ("P.Tune",         45, 0.5f),
    /* 14 */ centred   ("P.Fine",          8, 0.5f),
    /* 15 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 16 */ on_switch ("On",             11, 1.0f),
};

// 22 "SORBEL FX": 9 parameters, one row.
constexpr FX_PARAM_ROW rows_22_sorbel_fx[] = {
    /*  0 */ toggle    ("TYPE",          128),
    /*  1 */ knob      ("FREQ",            7, 0.5f),
    /*  2 */ toggle    ("STATE",         129, 0.5f),
    /*  3 */ toggle    ("VAR",            11),
    /*  4 */ toggle    ("STEREO",         11),
    /*  5 */ toggle    ("INV",            11),
    /*  6 */ knob      ("LEVEL",          14, 0.5f),
    /*  7 */ dry_wet   ("D/W",            12, 0.5f),
    /*  8 */ on_switch ("ON",             11),
};

// Ties each type number to its panel layout and rows; entry() takes the row count from the array's
// length. In one_row (columns, base) a regular control sits in column index + base, the on-switch
// in column 0 and the dry/wet knob in the column numbered `columns`. For Delay, one_row (10, 2),
// "Time" lands in column 2, "L/R" in 6 and "Dry/Wet" in 10. Keep the largest regular index + base
// below `columns`, or that control covers the dry/wet knob: in Distortion index 19 gives column 20
// of 23. A larger column count also narrows every control, since the width is 0.82728 / columns.
constexpr FX_TYPE_CATALOGUE kFamily[] = {
    entry (0, one_row (10, 2), rows_0_delay),
    entry (1, one_row (14, 1), rows_1_filter),
    entry (2, one_row (23, 1), rows_2_distortion),
    entry (3, one_row (10, 2), rows_3_flanger_chorus),
    entry (4, one_row (10, 2), rows_4_phaser),
    entry (5, one_row (10, 2), rows_5_reverb),
    entry (6, one_row (21, 1), rows_6_volume),
    entry (8, one_row (15, 1), rows_8_bit_samplerate),
    entry (9, one_row (12, 1), rows_9_live_control),
    entry (10, one_row (10, 1), rows_10_devididi),
    entry (11, one_row (13, 1), rows_11_dade),
    entry (15, one_row (19, 1), rows_15_raduro_2),
    entry (22, one_row (10, 2), rows_22_sorbel_fx),
};

// Compares each row array with FX_PARAM_COUNT while compiling, so a row added or dropped above
// must be matched by the count in EffectTypes.h: Distortion with 19 rows against its count of 20
// would not build. The two have to agree because FX_CATALOGUE_make_param_init refuses an index
// beyond either of them. A second on-switch or dry/wet row in one type also stops the build, as
// both would get the same column. Row order, units, defaults and a type listed twice are not
// checked here. Order matters because a row's position is the parameter index it describes.
static_assert (family_is_consistent (kFamily));
}

// The span only points at kFamily, and the catalogue lookup goes on to keep the address of each
// entry for the rest of the program. The entries and the row arrays they point to must therefore
// stay at namespace scope; a local array would leave those pointers dangling. Being constexpr,
// they are ready before any code runs, whenever the lookup is first built. The lookup reads this
// family first and keeps the first entry it finds for a type, so an entry here wins over one with
// the same number in a later family. A new entry is picked up through the array's length.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_own_effects() { return kFamily; }
