// The pattern grid's small rules as tables: base-62 texts, tempo buckets, the learning record,
// typed hive numbers, the level colours and the state read from a shape with bad values.
#include "gui/shapeeditor/PatternGridColours.h"
#include "gui/shapeeditor/PatternGridLearning.h"
#include "gui/shapeeditor/PatternGridRules.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace pgrid = sorbel::patterngrid;

// Letters come before digits: a to z stand for 0 to 25, A to Z for 26 to 51, and 0 to 9 for 52 to
// 61. So 3843 = 61 * 62 + 61 gives "99", and 3844 = 62 * 62 needs a third digit. Zero still gives
// one digit, while a negative number gives an empty text.
TEST (PatternGridText, Base62DigitsMostSignificantFirst)
{
    const struct
    {
        int v;
        const char* text;
    } cases[] = {
        { 0, "a" },      { 1, "b" },     { 25, "z" },      { 26, "A" },     { 51, "Z" },  { 52, "0" },
        { 61, "9" },     { 62, "ba" },   { 63, "bb" },     { 3843, "99" },  { 3844, "baa" },
        { INT_MAX, "cvuMLb" }, { -1, "" }, { -5, "" }, { INT_MIN, "" },
    };
    // EXPECT does not stop the loop, so one run reports each wrong row, named by the streamed
    // input.
    for (const auto& c : cases)
        EXPECT_EQ (NIRD_SHAPE_Store::ZEPH_hexafull_to_string (c.v), juce::String (c.text)) << c.v;
}

// From 30 up to 160 the bucket is 1 plus the whole fives above 30: 120 gives 90 / 5 + 1 = 19. The
// ends are held at 0 and 27, so a bucket fits in one base-62 digit of the learning record. NaN
// counts as the lowest bucket.
TEST (PatternGridText, TempoBucketsStepEveryFiveFromThirtyToOneSixty)
{
    const struct
    {
        float tempo;
        int bucket;
    } cases[] = {
        { -20.0f, 0 }, { 0.0f, 0 },    { 29.99f, 0 },  { 30.0f, 1 },   { 34.99f, 1 }, { 35.0f, 2 },
        { 120.0f, 19 }, { 155.0f, 26 }, { 159.99f, 26 }, { 160.0f, 27 }, { 999.0f, 27 }, { NAN, 0 },
        { INFINITY, 27 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pgrid::tempoBucket (c.tempo), c.bucket) << c.tempo;
}

TEST (PatternGridText, TheLearningRecordPutsTheChoiceInTheCurrentRow)
{
    // eS[0] to eS[2] hold the rows' whole pattern numbers; the level decides which of them the
    // choice replaces.
    auto shape = [] (int level, int p0, int p1, int p2)
    {
        NIRD_SHAPE_Store s;
        s.eS[pgrid::grid_flag] = 1;
        s.eS[pgrid::pattern_level] = level;
        s.eS[0] = p0;
        s.eS[1] = p1;
        s.eS[2] = p2;
        return s;
    };
    const auto b62 = [] (int v) { return NIRD_SHAPE_Store::ZEPH_hexafull_to_string (v); };
    // Hive 2 cell 5 in row 1 and hive 3 cell 9 in row 2: rows after the current one show their
    // hive's first pattern.
    const int p1 = 2 * pgrid::kCells + 5, p2 = 3 * pgrid::kCells + 9;
    // Tempo 120 is bucket 19, "t", and rate 7 is "h", hence the head "0th0". The choice 100
    // replaces 777, row 1 drops from 2155 to its hive base 2150, and row 2 from 3234 to 3225.
    const auto at0 = pgrid::learningRecord (shape (0, 777, p1, p2), 100, 120.0f, 7);
    EXPECT_EQ (at0, "0th0" + b62 (100) + "_" + b62 (2 * pgrid::kCells) + "_" + b62 (3 * pgrid::kCells));
    EXPECT_TRUE (at0.startsWith ("0th0"));
    // A row before the current one keeps its whole number, here 777.
    EXPECT_EQ (pgrid::learningRecord (shape (1, 777, p1, p2), 100, 31.0f, 0), "0ba0" + b62 (777) + "_" + b62 (100) + "_" + b62 (3 * pgrid::kCells));
    EXPECT_EQ (pgrid::learningRecord (shape (2, 777, p1, p2), 100, 200.0f, 61), "0B90" + b62 (777) + "_" + b62 (p1) + "_" + b62 (100));
    // Level 3 has no row of its own: the choice goes into row 2, as at level 2.
    EXPECT_EQ (pgrid::learningRecord (shape (3, 777, p1, p2), 100, 200.0f, 61), "0B90" + b62 (777) + "_" + b62 (p1) + "_" + b62 (100));
    // A level outside 0 .. 3 composes nothing; a negative choice has an empty text.
    EXPECT_EQ (pgrid::learningRecord (shape (4, 777, p1, p2), 100, 120.0f, 7), "");
    EXPECT_EQ (pgrid::learningRecord (shape (-1, 777, p1, p2), 100, 120.0f, 7), "");
    // The separator before the empty text stays, so the record still has three fields.
    EXPECT_EQ (pgrid::learningRecord (shape (2, 777, p1, p2), -3, 120.0f, 7), "0th0" + b62 (777) + "_" + b62 (p1) + "_");
}

// Leading blanks and a sign directly before the digits are skipped, and reading stops at the first
// other character. Hive 1997658 is the last whose 1075 cells all fit in an int. The twenty-digit
// entry exceeds even 64 bits, so the cap must hold while digits are still being read.
TEST (PatternGridRules, TypedHiveNumbersCountByTheirSizeUpToTheLastHive)
{
    const struct
    {
        const char* text;
        int hive;
    } cases[] = {
        { "abc", 0 },        { "", 0 },         { "-5", 5 },        { "+7", 7 },         { "  42", 42 },
        { "\t12x", 12 },     { "99999999", pgrid::kMaxHive }, { "1997658", 1997658 }, { "1997659", pgrid::kMaxHive },
        { "-99999999999999999999", pgrid::kMaxHive }, { "0012", 12 },  { "- 5", 0 },  { "x5", 0 }, { "3.9", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pgrid::hiveEntry (c.text), c.hive) << '"' << c.text << '"';
}

// A pattern number is hive * 1075 + cell, and numbers out of range are clamped before they are
// split: INT_MAX gives the last cell, 1074, not the 222 that plain division would leave. A style
// spans 129 cells, but 1074 / 129 = 8 is held at style 7.
TEST (PatternGridRules, NumbersStylesAndColours)
{
    const struct
    {
        int pattern, hive, cell, style;
    } cases[] = {
        { 0, 0, 0, 0 },          { 1074, 0, 1074, 7 }, { 1075, 1, 0, 0 },     { 1075 + 128, 1, 128, 0 },
        { 1075 + 129, 1, 129, 1 }, { 903, 0, 903, 7 }, { 902, 0, 902, 6 },    { pgrid::kMaxPattern, pgrid::kMaxHive, 1074, 7 },
        { -5, 0, 0, 0 },         { INT_MIN, 0, 0, 0 }, { INT_MAX, pgrid::kMaxHive, 1074, 7 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (pgrid::hiveOf (c.pattern), c.hive) << c.pattern;
        EXPECT_EQ (pgrid::cellOf (c.pattern), c.cell) << c.pattern;
        EXPECT_EQ (pgrid::styleOf (pgrid::cellOf (c.pattern)), c.style) << c.pattern;
        EXPECT_EQ (pgrid::hiveBase (c.pattern), c.hive * pgrid::kCells) << c.pattern;
    }
    EXPECT_STREQ (pgrid::styleName (0), "DIVERSE");
    EXPECT_STREQ (pgrid::styleName (7), "CLASSIC GATED");
    EXPECT_STREQ (pgrid::styleName (12), "CLASSIC GATED");

    // Each channel is rounded after the blend: 0xb5 is 181, and 181 + 7.4 = 188.4 gives 0xbc.
    EXPECT_EQ (pgrid::levelColour (0, 1.0f).getARGB(), 0xffbcbcbcu);
    EXPECT_EQ (pgrid::levelColour (1, 1.0f).getARGB(), 0xffffd07au);
    EXPECT_EQ (pgrid::levelColour (2, 1.0f).getARGB(), 0xffc4f6c4u);
    // An unknown kind falls back to the grey of kind 0 here, whereas ZEPH_get_colour turns white.
    EXPECT_EQ (pgrid::levelColour (5, 1.0f).getARGB(), 0xffbcbcbcu);
    EXPECT_EQ (pgrid::levelColour (1, 0.5f).getAlpha(), 128);  // 127.5 to the even neighbour
    EXPECT_EQ (pgrid::levelColour (1, -2.0f).getAlpha(), 0);
    EXPECT_EQ (pgrid::levelColour (1, 3.0f).getAlpha(), 255);
    // NaN fails every ordered comparison, so a plain range clamp may let it through; it has to end
    // as fully transparent.
    EXPECT_EQ (pgrid::levelColour (1, NAN).getAlpha(), 0);
    // The level colours are their base colours a tenth of the way toward white.
    for (auto [kind, base] : { std::pair { 0, 0xffb5b5b5u }, { 1, 0xffffcb6bu }, { 2, 0xffbef5beu }, { 7, 0xffb5b5b5u } })
        EXPECT_EQ (ZEPH_get_level_colour (kind, 1.0f).getARGB(), juce::Colour (base).interpolatedWith (juce::Colours::white, 0.1f).getARGB())
            << kind;

    // The ring colours of a grid shape's badge by kind, then white.
    for (auto [kind, rgb] : { std::pair { 0, 0xaeaeaeu }, { 1, 0xffc65du }, { 2, 0xb8f4b8u }, { 3, 0xffffffu }, { -1, 0xffffffu } })
        EXPECT_EQ (ZEPH_get_colour (kind, 1.0f).getARGB(), 0xff000000u | rgb) << kind;
    // 0.25 * 255 = 63.75 is rounded, not cut off.
    EXPECT_EQ (ZEPH_get_colour (1, 0.25f).getAlpha(), 64);
    EXPECT_EQ (ZEPH_get_colour (2, 0.0f).getAlpha(), 0);
    EXPECT_EQ (ZEPH_get_colour (2, NAN).getAlpha(), 0);
}

// Numbers and cells are clamped to the nearest valid value, but an unknown transition kind becomes
// 0, no transition, rather than the nearest kind.
TEST (PatternGridRules, AShapeWithBadPatternIntsReadsWithinRange)
{
    NIRD_SHAPE_Store s;
    s.eS[pgrid::grid_flag] = 1;
    s.eS[pgrid::pattern_level] = 7;
    s.eS[0] = -40;
    s.eS[1] = INT_MAX;
    s.eS[2] = 5000;
    s.eS[pgrid::remembered_cell] = 99999;
    s.eS[pgrid::transition_kind] = 42;
    s.eS[pgrid::transition_cell] = -3;
    auto st = pgrid::readState (s);
    EXPECT_TRUE (st.grid);
    EXPECT_EQ (st.level, 3);
    // The row is the level held at 2, because level 3 still refers to the last of the three rows.
    EXPECT_EQ (st.row, 2);
    EXPECT_EQ (st.patterns, (std::array<int, 3> { 0, pgrid::kMaxPattern, 5000 }));
    EXPECT_EQ (st.remembered, 1074);
    EXPECT_EQ (st.transition, 0);
    EXPECT_EQ (st.transition_cell, 0);

    s.eS[pgrid::pattern_level] = -2;
    s.eS[pgrid::grid_flag] = 2; // only 1 marks a pattern-grid shape
    s.eS[pgrid::transition_kind] = 9;
    st = pgrid::readState (s);
    EXPECT_FALSE (st.grid);
    EXPECT_EQ (st.level, 0);
    EXPECT_EQ (st.row, 0);
    // Kind 9 is valid and passes unchanged, unlike 42 above.
    EXPECT_EQ (st.transition, 9);
}
