// Catalogue rows of the wrapped filter, formant, dynamics and noise processors.
#include "engine/catalogue/CatalogueRows.h"

namespace
{
using namespace fx_rows;

// 60 "QARNO Color Me": 16 parameters, one row.
constexpr FX_PARAM_ROW rows_60_color_me[] = {
    /*  0 */ knob      ("Morph",           7),
    /*  1 */ knob      ("Reso",            7, 0.7f),
    /*  2 */ knob      ("Q",               7, 0.7f),
    /*  3 */ centred   ("Transp",         13, 0.5f),
    /*  4 */ knob      ("N.Form",         22),
    /*  5 */ knob      ("N.Vow",          92, 1.0f),
    /*  6 */ knob      ("Type 1",         23),
    /*  7 */ knob      ("Set 1",          24),
    /*  8 */ knob      ("Type 2",         23, 0.2f),
    /*  9 */ knob      ("Set 2",          24),
    /* 10 */ knob      ("Type 3",         23, 0.4f),
    /* 11 */ knob      ("Set 3",          24),
    /* 12 */ knob      ("Type 4",         23, 0.6f),
    /* 13 */ knob      ("Set 4",          24),
    /* 14 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 15 */ on_switch ("On",             11, 1.0f),
};

// 61 "QARNO Zadoro": 12 parameters, one row.
constexpr FX_PARAM_ROW rows_61_zadoro[] = {
    /*  0 */ knob      ("Ratio H",         7, 0.5f),
    /*  1 */ knob      ("Ratio L",         7, 0.5f),
    /*  2 */ knob      ("Knee",            7, 0.5f),
    /*  3 */ knob      ("Attack",          7, 0.25f),
    /*  4 */ knob      ("Release",         7, 0.25f),
    /*  5 */ knob      ("Gain",            7, 0.5f),
    /*  6 */ knob      ("Knee Shape",      7, 0.25f),
    /*  7 */ toggle    ("limiter On",     11),
    /*  8 */ knob      ("Hard Clip",     119),
    /*  9 */ toggle    ("Demask",         11),
    /* 10 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 11 */ on_switch ("On",             11, 1.0f),
};

// 75 "QARNO Zodod Eriv": 28 parameters, two rows.
constexpr FX_PARAM_ROW rows_75_zodod_eriv[] = {
    /*  0 */ knob      ("Tune",            7, 0.5f),
    /*  1 */ knob      ("Time",            7, 0.5f),
    /*  2 */ knob      ("Volume",          7, 1.0f),
    /*  3 */ knob      ("Flt.Freq",        7, 0.2f),
    /*  4 */ knob      ("Flt.Reso",        7, 0.4f),
    /*  5 */ knob      ("Flt.Damp",        7),
    /*  6 */ knob      ("0_POLARITY",      7),
    /*  7 */ knob      ("0_NOTE",          7, 0.2f),
    /*  8 */ knob      ("0_FINETUNE",      7),
    /*  9 */ knob      ("0_TIME_MULT",     7, 1.0f),
    /* 10 */ knob      ("0_GAIN",          7, 0.5f),
    /* 11 */ knob      ("1_POLARITY",      7),
    /* 12 */ knob      ("1_NOTE",          7, 0.3f),
    /* 13 */ knob      ("1_FINETUNE",      7),
    /* 14 */ knob      ("1_TIME_MULT",     7, 1.0f),
    /* 15 */ knob      ("1_GAIN",          7, 0.5f),
    /* 16 */ knob      ("2_POLARITY",      7),
    /* 17 */ knob      ("2_NOTE",          7, 0.4f),
    /* 18 */ knob      ("2_FINETUNE",      7),
    /* 19 */ knob      ("2_TIME_MULT",     7, 1.0f),
    /* 20 */ knob      ("2_GAIN",          7, 0.5f),
    /* 21 */ knob      ("3_POLARITY",      7),
    /* 22 */ knob      ("3_NOTE",          7, 0.5f),
    /* 23 */ knob      ("3_FINETUNE",      7),
    /* 24 */ knob      ("3_TIME_MULT",     7, 1.0f),
    /* 25 */ knob      ("3_GAIN",          7, 0.5f),
    /* 26 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 27 */ on_switch ("On",             11, 1.0f),
};

// 76 "QARNO Moog LPF": 15 parameters, one row.
constexpr FX_PARAM_ROW rows_76_moog_lpf[] = {
    /*  0 */ knob      ("Mode",           25),
    /*  1 */ knob      ("Variant",       124),
    /*  2 */ knob      ("Cutoff",          7, 0.8f),
    /*  3 */ knob      ("Reso",            7, 0.2f),
    /*  4 */ knob      ("GComp",           7),
    /*  5 */ knob      ("SideCH ENA",      7),
    /*  6 */ knob      ("SideCH AMP",      7),
    /*  7 */ toggle    ("Self ENA",        7),
    /*  8 */ centred   ("Self AMP",        7, 0.5f),
    /*  9 */ knob      ("Self LPF",        7),
    /* 10 */ knob      ("ENV Table",       7),
    /* 11 */ dry_wet   ("Dry/Wet",        12),
    /* 12 */ on_switch ("On",             11, 1.0f),
    /* 13 */ toggle    ("LIN",            11, 1.0f),
    /* 14 */ toggle    ("KEY",            11),
};

// 77 "QARNO Ravev Evoraz": 11 parameters, one row.
constexpr FX_PARAM_ROW rows_77_ravev_evoraz[] = {
    /*  0 */ knob      ("Level",           7, 0.5f),
    /*  1 */ knob      ("B1 Level",        7, 0.7f),
    /*  2 */ knob      ("B2 Level",        7, 0.7f),
    /*  3 */ knob      ("B3 Level",        7, 0.7f),
    /*  4 */ knob      ("B4 Level",        7, 0.7f),
    /*  5 */ knob      ("B5 Level",        7, 0.7f),
    /*  6 */ knob      ("B6 Level",        7, 0.7f),
    /*  7 */ knob      ("B7 Level",        7, 0.7f),
    /*  8 */ knob      ("B8 Level",        7, 0.7f),
    /*  9 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 10 */ on_switch ("On",             11, 1.0f),
};

// 78 "QARNO Rurez Ivuzavov": 27 parameters, two rows.
constexpr FX_PARAM_ROW rows_78_rurez_ivuzavov[] = {
    /*  0 */ knob      ("Level",           7),
    /*  1 */ knob      ("B1 Freq",         7, 0.1f),
    /*  2 */ knob      ("B1 Q",            7, 0.2f),
    /*  3 */ knob      ("B1 Lvl",          7, 0.5f),
    /*  4 */ knob      ("B2 Freq",         7, 0.2f),
    /*  5 */ knob      ("B2 Q",            7, 0.2f),
    /*  6 */ knob      ("B2 Lvl",          7, 0.5f),
    /*  7 */ knob      ("B3 Freq",         7, 0.3f),
    /*  8 */ knob      ("B3 Q",            7, 0.2f),
    /*  9 */ knob      ("B3 Lvl",          7, 0.5f),
    /* 10 */ knob      ("B4 Freq",         7, 0.4f),
    /* 11 */ knob      ("B4 Q",            7, 0.2f),
    /* 12 */ knob      ("B4 Lvl",          7, 0.5f),
    /* 13 */ knob      ("B5 Freq",         7, 0.5f),
    /* 14 */ knob      ("B5 Q",            7, 0.2f),
    /* 15 */ knob      ("B5 Lvl",          7, 0.5f),
    /* 16 */ knob      ("B6 Freq",         7, 0.6f),
    /* 17 */ knob      ("B6 Q",            7, 0.2f),
    /* 18 */ knob      ("B6 Lvl",          7, 0.5f),
    /* 19 */ knob      ("B7 Freq",         7, 0.7f),
    /* 20 */ knob      ("B7 Q",            7, 0.2f),
    /* 21 */ knob      ("B7 Lvl",          7, 0.5f),
    /* 22 */ knob      ("B8 Freq",         7, 0.8f),
    /* 23 */ knob      ("B8 Q",            7, 0.2f),
    /* 24 */ knob      ("B8 Lvl",          7, 0.5f),
    /* 25 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /* 26 */ on_switch ("On",             11, 1.0f),
};

// 86 "QARNO Wah": 4 parameters, one row.
constexpr FX_PARAM_ROW rows_86_wah[] = {
    /*  0 */ knob      ("Freq",            7),
    /*  1 */ knob      ("Q",               7, 0.4f),
    /*  2 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  3 */ on_switch ("On",             11, 1.0f),
};

// 87 "QARNO Wah 2": 4 parameters, one row.
constexpr FX_PARAM_ROW rows_87_wah_2[] = {
    /*  0 */ knob      ("Pos",             7, 0.5f),
    /*  1 */ knob      ("Type",            7),
    /*  2 */ dry_wet   ("Dry/Wet",        12, 1.0f),
    /*  3 */ on_switch ("On",             11, 1.0f),
};

// Ties each type number to its layout and its parameter rows, in ascending type order. The numbers
// have gaps, so an index is not a type number: kFamily[2] is type 75. The layout arguments are
// written by hand and follow no single rule from the row count: 16 rows go with 18, 12 rows with
// 13, and both the 28 rows of type 75 and the 27 of type 78 with 36. Adding a parameter therefore
// leaves its layout unchanged. The last row is not a reliable place to look for On: type 76 has it
// at position 12, before LIN and KEY.
constexpr FX_TYPE_CATALOGUE kFamily[] = {
    entry (60, one_row (18, 1), rows_60_color_me),
    entry (61, one_row (13, 1), rows_61_zadoro),
    entry (75, two_rows (36), rows_75_zodod_eriv),
    entry (76, one_row (17, 1), rows_76_moog_lpf),
    entry (77, one_row (13, 1), rows_77_ravev_evoraz),
    entry (78, two_rows (36), rows_78_rurez_ivuzavov),
    entry (86, one_row (10, 2), rows_86_wah),
    entry (87, one_row (10, 2), rows_87_wah_2),
};

// Checked during compilation, so a family that fails it stops the build and the running program
// spends no time on it. kFamily has to stay constexpr for this. The check sees values, not
// comments, so the position beside a row and the count above an array are kept right by hand.
// Positions come from order alone. In type 75 the group with prefix n starts at 6 + 5n, which puts
// 3_POLARITY at 21 and 3_NOTE at 22. In type 78 the Freq of band n is at 3n - 2, so B8 Freq is at
// 22. A row inserted earlier shifts them all.
static_assert (family_is_consistent (kFamily));
}

// The way out of this file for the table, since kFamily sits in an unnamed namespace and cannot be
// named from another source file. The array converts to a span, a pointer with a length, so no
// entry is copied, and the length comes from the array: 8 now, 9 once an entry is added, with no
// edit here. The span stays valid for the whole run because kFamily has static storage. Its
// contents are fixed at compile time, so a call made while other globals are still being
// initialised already finds them complete. Callers get const entries and own nothing.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_filter() { return kFamily; }
