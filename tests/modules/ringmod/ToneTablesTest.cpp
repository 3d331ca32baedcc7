// Pitch tables: note frequencies, the ratio logarithm, the scale-lock rows and snapping, and the
// microtunings' reference intervals.
#include "modules/ringmod/ToneTables.h"
#include "modules/common/ScaleModes.h"

#include <gtest/gtest.h>

#include <cmath>

using sorbel::ringmod::tone_tables;

TEST (ToneTables, NoteFrequenciesAndRatioLogarithm)
{
    const auto& t = tone_tables();
    EXPECT_DOUBLE_EQ (t.note_frequency[69], 440.0);
    EXPECT_NEAR (t.note_frequency[60], 261.6255653, 1e-6);
    EXPECT_DOUBLE_EQ (t.note_frequency[9], 13.75);
    EXPECT_EQ (t.log_ratio[0], -36000.0);
    EXPECT_EQ (t.log_ratio[80], 65536.0); // v = 2: one octave
    EXPECT_EQ (t.log_ratio[40], 0.0);     // v = 1
    EXPECT_EQ (t.log_ratio[20], -65536.0);
    EXPECT_GT (t.log_ratio[4079], 6.6 * 65536.0); // v close to 102
}

TEST (ToneTables, ScaleRowsAndSnapping)
{
    const auto& t = tone_tables();
    for (int row : { 0, 37 })
    {
        for (double v : t.scale[(size_t) row])
            EXPECT_EQ (v, -1.0) << row;
        EXPECT_FALSE (t.scale_locks (row));
    }
    EXPECT_TRUE (t.extra_row_flag);
    for (double v : t.scale[38])
        EXPECT_EQ (v, -1.0);
    // Row 21 "Ionian": 0 2 4 5 7 9 11, index 12 = 12.
    const double ionian[13] = { 0, -1, 2, -1, 4, 5, -1, 7, -1, 9, -1, 11, 12 };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (t.scale[21][(size_t) i], ionian[i]) << i;

    struct Case { int row; double in, out; };
    for (const auto& c : { Case { 21, 60.8, 60.0 }, Case { 21, 61.6, 62.0 }, Case { 1, 65.0, 60.0 },
                           Case { 1, 67.0, 72.0 }, Case { 2, 70.9, 72.0 }, Case { 0, 61.3, 61.3 },
                           Case { 37, 61.3, 61.3 }, Case { 21, -0.6, -1.0 } })
        EXPECT_DOUBLE_EQ (t.snap_to_scale (c.row, c.in), c.out) << c.row << " " << c.in;
}

TEST (ToneTables, MicrotuningsHoldTheirReferenceIntervals)
{
    const auto& t = tone_tables();
    struct Case { int table, degree; double cents; };
    for (const auto& c : { Case { 0, 7, 0.0 },                 // equal
                           Case { 1, 7, 1.955 },               // Pythagorean fifth
                           Case { 4, 4, -13.686 },             // just major third 5/4
                           Case { 37, 4, -13.686 },            // quarter-comma meantone: pure thirds
                           Case { 46, 1, 2400.0 / 19 - 100 },  // nearest 19-EDO step
                           Case { 2, 10, -31.174 } })          // harmonic seventh 7/4
        EXPECT_NEAR (t.tuning_cents[(size_t) c.table][(size_t) c.degree], c.cents, 0.01) << c.table;
    for (const auto& table : t.tuning_cents)
    {
        EXPECT_EQ (table[0], 0.0f); // the root is never moved
        for (float v : table)
            EXPECT_LE (std::abs (v), 150.0f); // at most to the nearest tone of a five-tone scale
    }
}
