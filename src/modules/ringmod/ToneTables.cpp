// Pitch tables of the oscillator engine.
#include "modules/ringmod/ToneTables.h"
#include "modules/common/ScaleModes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace sorbel::ringmod
{
namespace
{
using Cents = std::array<float, 12>;

// An octave (2) gives 1200 and a fifth (3/2) about 701.96. The ratio must be above 0 for the
// logarithm to be finite.
double cents_of (double ratio) { return 1200.0 * std::log2 (ratio); }

// Deviation from equal temperament of twelve pitches given in cents above the root.
Cents from_cents (std::initializer_list<double> pitches)
{
    Cents c {};
    int k = 0;
    for (double p : pitches)
    {
        // The place in the list is the pitch class, so 231.17 in third place (k = 2) is stored as
        // +31.17. Nothing checks k: a list may hold twelve values at most, and a shorter one
        // leaves the remaining offsets at 0.
        c[(size_t) k] = (float) (p - 100.0 * k);
        ++k;
    }
    return c;
}

// Same layout as from_cents, with each pitch as a frequency ratio to the root: 9/8 in third place
// is 203.91 cents, stored as +3.91. Position alone decides the key, so a ratio may land far from
// its usual one: in tuning 2, 3/2 stands at k = 8 and gives 701.96 - 800 = -98.04.
Cents from_ratios (std::initializer_list<double> ratios)
{
    Cents c {};
    int k = 0;
    for (double r : ratios)
    {
        c[(size_t) k] = (float) (cents_of (r) - 100.0 * k);
        ++k;
    }
    return c;
}

// Each pitch class moved to the nearest step of n equal divisions of the octave.
Cents edo (int n)
{
    Cents c {};
    for (int k = 0; k < 12; ++k)
    {
        const double step = 1200.0 / n;
        // With n = 5 a step is 240 cents: k = 1 rounds 0.42 down to step 0 (offset -100), and k =
        // 6 lies exactly halfway at 2.5, which std::round takes up to 720 (offset +120). Below
        // twelve divisions, several pitch classes share a step.
        c[(size_t) k] = (float) (std::round (100.0 * k / step) * step - 100.0 * k);
    }
    return c;
}

// Each pitch class moved to the nearest tone of a scale given in cents (the octave included).
Cents nearest_of (std::initializer_list<double> tones)
{
    Cents c {};
    for (int k = 0; k < 12; ++k)
    {
        // Starting at 0 makes the root the first candidate. The strict comparison below keeps the
        // earlier tone on a tie, so with 0, 240, 480, 720, 960, 1200 pitch class 6 goes to 480
        // (-120), whereas edo (5) sends it to 720. The 1200 entry lets pitch class 11 move up to
        // the octave (+100) instead of down to 960.
        double best = 0.0;
        for (double t : tones)
            if (std::abs (t - 100.0 * k) < std::abs (best - 100.0 * k))
                best = t;
        c[(size_t) k] = (float) (best - 100.0 * k);
    }
    return c;
}

// Equal temperament with a few pitch classes moved (maqam-style neutral and raised degrees).
Cents moved (std::initializer_list<std::pair<int, double>> changes)
{
    Cents c {};
    // The values are offsets in cents, not pitches, and keys must lie in 0..11 because they index
    // the array unchecked. Pitch classes not listed stay at 0.
    for (auto [k, v] : changes)
        c[(size_t) k] = (float) v;
    return c;
}

// Scales every offset by t: 0 gives equal temperament, 1 the tuning itself, and 0.5 the point
// halfway, so +71.43 becomes +35.71.
Cents blend (const Cents& a, float t)
{
    Cents c {};
    for (size_t k = 0; k < 12; ++k)
        c[k] = a[k] * t;
    return c;
}

// Meantone from a chain of fifths Eb..G# of the given size in cents.
Cents meantone (double fifth)
{
    Cents c {};
    // f counts fifths from C. Twelve consecutive values reach every pitch class exactly once,
    // because seven semitones and twelve have no common factor; a longer chain would overwrite
    // earlier entries.
    for (int f = -3; f <= 8; ++f)
    {
        // std::fmod keeps the sign of its input, so fifths below C need the octave added. For f =
        // -3 and 696.578: -2089.73 becomes -889.73, then 310.27, which is +10.27 for pitch class
        // 3.
        double p = std::fmod (f * fifth, 1200.0);
        if (p < 0)
            p += 1200.0;
        // The % operator can also give a negative result, hence the added 12: f = -3 gives -21,
        // then -9, then 3.
        const int k = ((f * 7) % 12 + 12) % 12;
        if (k == 0 && p > 600.0)
            p -= 1200.0;
        c[(size_t) k] = (float) (p - 100.0 * k);
    }
    return c;
}

// Fills a fresh set of tables for tone_tables. The semitone table is derived from the finished
// cents table, so it has to come last.
ToneTables build()
{
    ToneTables t;
    for (int n = 0; n < 128; ++n)
        t.note_frequency[(size_t) n] = 13.75 * std::pow (2.0, (n - 9) / 12.0);

    // Index 0 means ratio 0, whose logarithm is not finite, so the entry is set by hand and the
    // loop starts at 1.
    t.log_ratio[0] = -36000.0;
    double v = 0.025;
    // The first factor turns a natural logarithm into semitones (12 / ln 2) and the second is
    // 65536 / 12. At k = 60, v = 1.5 gives 38336. The table size ends the loop, at a v of about
    // 101.975.
    for (int k = 1; k < kLogTableSize && v <= 102.0; ++k, v += 0.025)
        t.log_ratio[(size_t) k] = std::floor (std::log (v) * 17.31234059231 * 5461.333333333333 + 0.5);

    for (auto& row : t.scale)
        row.fill (-1.0);
    // Row 0 is skipped and so keeps its -1 entries, which means no lock.
    for (int r = 1; r < kScaleModeRows; ++r)
    {
        // Degrees in scale_modes count from 1, so degree 5 is stored as 4.0 at index 4. Values
        // outside 1..12 are passed over.
        for (int d : scale_modes[(size_t) r])
            if (d >= 1 && d <= 12)
                t.scale[(size_t) r][(size_t) (d - 1)] = d - 1;
        t.scale[(size_t) r][12] = 12.0;
    }

    // A reference into the result, so each line below writes its row directly. The row number is
    // the tuning choice: inserting or reordering rows would change what an existing choice
    // selects.
    auto& m = t.tuning_cents;
    m[0] = {};                                                                        // Equal
    m[1] = from_ratios ({ 1, 2187. / 2048, 9. / 8, 32. / 27, 81. / 64, 4. / 3, 729. / 512, 3. / 2,
                          6561. / 4096, 27. / 16, 16. / 9, 243. / 128 });           // Pythagorean
    m[2] = from_ratios ({ 1, 17. / 16, 9. / 8, 19. / 16, 5. / 4, 21. / 16, 11. / 8, 23. / 16,
                          3. / 2, 13. / 8, 7. / 4, 15. / 8 });                       // Odd Harm 23
    m[3] = from_cents ({ 0, 111.73, 231.17, 359.47, 498.04, 571.73, 648.68, 729.22, 813.69,
                         902.49, 996.09, 1095.04 });                                 // Undertone 23
    m[4] = from_ratios ({ 1, 16. / 15, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 45. / 32, 3. / 2, 8. / 5,
                          5. / 3, 9. / 5, 15. / 8 });                                // Just Major
    m[5] = from_ratios ({ 1, 16. / 15, 10. / 9, 6. / 5, 5. / 4, 4. / 3, 64. / 45, 3. / 2, 8. / 5,
                          5. / 3, 16. / 9, 15. / 8 });                               // Just Minor
    m[6] = moved ({ { 2, -50 }, { 9, -50 } });                                        // Bayati
    m[7] = moved ({ { 2, -50 }, { 5, -50 } });                                        // Saba
    m[8] = moved ({ { 4, -50 }, { 9, -50 }, { 11, -50 } });                           // Sikah
    m[9] = moved ({ { 1, 14 }, { 4, -14 }, { 8, 14 } });                              // Hijaz
    m[10] = moved ({ { 3, 8 }, { 8, -6 } });                                          // Nahawand
    m[11] = moved ({ { 4, -50 }, { 8, 14 }, { 11, -50 } });                           // Huzam
    m[12] = moved ({ { 1, 10 }, { 4, -10 }, { 8, 10 }, { 11, -10 } });               // Hijazkar
    m[13] = moved ({ { 1, -10 }, { 3, -6 }, { 8, -6 } });                             // Kurd
    m[14] = moved ({ { 2, -40 }, { 8, -40 } });                                       // Pers Shur
    m[15] = moved ({ { 4, -40 }, { 9, -40 }, { 11, -40 } });                          // Pers Segah
    m[16] = moved ({ { 2, -30 }, { 9, -30 } });                                       // Turk Ussak
    m[17] = moved ({ { 4, -30 }, { 11, -30 } });                                      // Turk Segah
    m[18] = from_cents ({ 0, 90.22, 203.91, 294.13, 386.31, 498.04, 590.22, 701.96, 792.18,
                          884.36, 996.09, 1088.27 });                                // India Shruti
    m[19] = from_cents ({ 0, 111.73, 182.40, 315.64, 407.82, 498.04, 609.78, 701.96, 813.69,
                          905.87, 1017.60, 1109.78 });                               // India Wide
    m[20] = edo (7);                                                                  // Thai 7
    m[21] = blend (edo (7), 0.5f);                                                    // Thai Wide
    // Seven tones serve twelve keys, so some neighbours coincide: pitch classes 3 and 4 both go to
    // 270, with offsets of -30 and -130.
    m[22] = nearest_of ({ 0, 120, 270, 540, 670, 785, 950, 1200 });                   // Java Pelog
    m[23] = nearest_of ({ 0, 240, 480, 720, 960, 1200 });                             // Java Slendro
    m[24] = blend (nearest_of ({ 0, 120, 270, 540, 670, 785, 950, 1200 }), 0.5f);     // Pelog Wide
    m[25] = blend (nearest_of ({ 0, 240, 480, 720, 960, 1200 }), 0.5f);               // Slendro Wide
    m[26] = edo (5);                                                                  // Buganda 5
    m[27] = nearest_of ({ 0, 255, 475, 715, 950, 1200 });                             // Buganda Fric
    m[28] = nearest_of ({ 0, 165, 340, 510, 680, 855, 1025, 1200 });                  // Africa 7
    m[29] = nearest_of ({ 0, 150, 330, 500, 690, 860, 1030, 1200 });                  // Solomon Pipe
    m[30] = blend (nearest_of ({ 0, 150, 330, 500, 690, 860, 1030, 1200 }), 0.5f);    // Melanesia Wide
    m[31] = nearest_of ({ 0, 180, 360, 520, 700, 880, 1050, 1200 });                  // Andean Pipe
    // moved takes offsets, so the equal-tempered pitch is subtracted from each ratio's cents: 7/6
    // is 266.87, giving -33.13.
    m[32] = moved ({ { 3, cents_of (7. / 6) - 300 }, { 6, cents_of (7. / 5) - 600 },
                     { 10, cents_of (7. / 4) - 1000 } });                             // Blue Septimal
    m[33] = moved ({ { 3, -50 }, { 6, -50 }, { 10, -50 } });                          // Blue Neutral
    m[34] = from_ratios ({ 1, 18. / 17, 9. / 8, 7. / 6, 5. / 4, 4. / 3, 11. / 8, 3. / 2,
                           13. / 8, 5. / 3, 7. / 4, 15. / 8 });                      // Steppe Harm
    m[35] = from_ratios ({ 1, 17. / 16, 9. / 8, 19. / 16, 5. / 4, 4. / 3, 11. / 8, 3. / 2,
                           13. / 8, 27. / 16, 7. / 4, 15. / 8 });                    // Tuvan Overtone
    m[36] = from_ratios ({ 1, 33. / 32, 9. / 8, 37. / 32, 5. / 4, 21. / 16, 11. / 8, 45. / 32,
                           3. / 2, 13. / 8, 7. / 4, 31. / 16 });                     // Harmonic Deep
    // Four fifths of 696.578 less two octaves make 386.31 cents, so pitch class 4 gets -13.69.
    m[37] = meantone (696.578);                                                       // Mean 1/4
    m[38] = meantone (694.786);                                                       // Mean 2/5
    m[39] = from_cents ({ 0, 90.22, 192.18, 294.13, 390.22, 498.04, 588.27, 696.09, 792.18,
                          888.27, 996.09, 1092.18 });                                // Werckmeister III
    // These twelve pitches equal those of row 18, but the rows are stored separately, so an edit
    // to one does not reach the other. Row 41 differs from this one only at pitch class 9.
    m[40] = from_cents ({ 0, 90.22, 203.91, 294.13, 386.31, 498.04, 590.22, 701.96, 792.18,
                          884.36, 996.09, 1088.27 });                                // Kirnberger I
    m[41] = from_cents ({ 0, 90.22, 203.91, 294.13, 386.31, 498.04, 590.22, 701.96, 792.18,
                          895.11, 996.09, 1088.27 });                                // Kirnberger II
    m[42] = from_cents ({ 0, 90.22, 193.16, 294.13, 386.31, 498.04, 590.22, 696.58, 792.18,
                          889.74, 996.09, 1088.27 });                                // Kirnberger III
    m[43] = from_cents ({ 0, 94.13, 196.09, 298.04, 392.18, 501.96, 592.18, 698.04, 796.09,
                          894.13, 1000.0, 1090.22 });                                // Vallotti
    m[44] = from_cents ({ 0, 90.22, 196.09, 294.13, 392.18, 498.04, 588.27, 698.04, 792.18,
                          894.13, 996.09, 1090.22 });                                // Young II
    m[45] = edo (17);
    m[46] = edo (19);
    m[47] = edo (22);
    m[48] = edo (31);
    m[49] = from_ratios ({ 1, 15. / 14, 8. / 7, 6. / 5, 5. / 4, 4. / 3, 7. / 5, 3. / 2, 8. / 5,
                           5. / 3, 7. / 4, 15. / 8 });                               // Just 7-Limit
    m[50] = from_ratios ({ 1, 12. / 11, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 11. / 8, 3. / 2, 8. / 5,
                           5. / 3, 7. / 4, 11. / 6 });                               // Just 11-Limit
    m[51] = from_ratios ({ 1, 13. / 12, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 11. / 8, 3. / 2,
                           13. / 8, 5. / 3, 7. / 4, 15. / 8 });                      // Just 13-Limit
    m[52] = moved ({ { 2, -40 }, { 5, 10 }, { 8, -6 } });                             // Pers Homayun
    m[53] = moved ({ { 1, -40 }, { 8, -40 } });                                       // Pers Chahargah
    m[54] = from_ratios ({ 1, 25. / 24, 9. / 8, 75. / 64, 5. / 4, 27. / 20, 45. / 32, 3. / 2,
                           25. / 16, 5. / 3, 225. / 128, 15. / 8 });                 // India Deep
    // Runs after all rows are filled, since a row set later would leave its semitone copy at 0. An
    // offset of -50 cents becomes -0.5.
    for (size_t k = 0; k < m.size(); ++k)
        for (size_t c = 0; c < 12; ++c)
            t.tuning_semitones[k][c] = m[k][c] / 100.0;
    return t;
}
}

bool ToneTables::scale_locks (int row) const noexcept
{
    if (row < 0 || row >= kScaleRows)
        return false;
    const auto& r = scale[(size_t) row];
    // Index 12 is left out because it holds the octave marker 12.0, which would make a row count
    // as locking even with no degree set.
    return std::any_of (r.begin(), r.begin() + 12, [] (double d) { return d >= 0.0; });
}

double ToneTables::snap_to_scale (int row, double semitones) const noexcept
{
    // scale_locks also checks the row's range, so it must pass before the row is indexed below. It
    // guarantees at least one candidate too.
    if (! scale_locks (row) || ! std::isfinite (semitones))
        return semitones;
    const auto& r = scale[(size_t) row];
    // floor rather than truncation keeps negative pitches in the right octave: -0.4 belongs to the
    // one starting at -12, and its neighbour 0 is then found through o = 12.
    const double octave = std::floor (semitones / 12.0) * 12.0;
    double best = semitones, best_distance = 1e9;
    // Candidates in this octave and one either side, so the nearest is found across the boundary.
    for (int o = -12; o <= 12; o += 12)
        for (int d = 0; d < 12; ++d)
        {
            if (r[(size_t) d] < 0.0)
                continue;
            const double p = octave + o + d;
            // Candidates rise in pitch and the comparison is strict, so a tie goes to the lower
            // one: with 0 and 2 in the scale but not 1, an input of 1.0 gives 0. Across the
            // octave, 23.6 with degrees 11 and 0 set goes to 24, not 23.
            if (std::abs (p - semitones) < best_distance)
            {
                best_distance = std::abs (p - semitones);
                best = p;
            }
        }
    return best;
}

const ToneTables& tone_tables()
{
    // The first caller pays for the whole build, and threads arriving meanwhile wait for it. Later
    // calls just return the reference, which stays valid until the process shuts down.
    static const ToneTables tables = build();
    return tables;
}
}
