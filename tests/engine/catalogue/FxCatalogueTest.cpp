// Parameter catalogue: row content per family, the layout rule, the full name and its guards.
#include "engine/catalogue/EffectTypes.h"
#include "engine/catalogue/FxCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The expected rectangles are written with six decimals, so this allows one unit in the last of
// them.
constexpr float kTol = 1.0e-6f;

// Builds one parameter's record with fixed ids: 0, -1 and 3 come back as id_rk, id_lv and id_fx.
// The three differ so that a mix-up between them shows in the Delay test.
FX_PARAM_INIT initOf (int type, int index)
{
    FX_PARAM_INIT init {};
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. After
    // a failure the caller goes on with the zeroed record.
    EXPECT_TRUE (FX_CATALOGUE_make_param_init (type, index, 0, -1, 3, init)) << type << "/" << index;
    return init;
}

// Compares all four sides with the shared tolerance. Failures are reported at the lines in here,
// not at the calling line.
void expectRect (const FX_PARAM_INIT& init, float x, float y, float w, float h)
{
    EXPECT_NEAR (init.rect.x, x, kTol);
    EXPECT_NEAR (init.rect.y, y, kTol);
    EXPECT_NEAR (init.rect.w, w, kTol);
    EXPECT_NEAR (init.rect.h, h, kTol);
}

// Expected content of one catalogue row, found by type and index. The numbers are written out
// rather than taken from the named constants, so renumbering a constant in the catalogue fails the
// test.
struct RowCase
{
    int type, index;
    const char* name;
    int unit, style, kind;
    // These are flags of their own and don't follow from unit or name: the dry/wet row of type 76
    // has unit 12, that of type 90 has unit 7, and that of type 16 is called "D/W". Likewise the
    // on switch of type 19 is called "ACTIVE".
    bool on, mix;
    float def;
};

// Rows picked across every family, favouring the irregular ones.
constexpr RowCase kRows[] = {
    // own effects
    { 0, 0, "Time", 0, 0, 0, false, false, 0.1f },
    { 0, 4, "L/R", 10, 1, 0, false, false, 0.5f },
    { 2, 7, "Grid X  Stiff", 7, 0, 0, false, false, 0.5f },
    { 2, 19, "D.POLA", 11, 3, 0, false, false, 0.5f },
    { 5, 2, "Dry/Wet", 12, 0, 0, false, true, 0.3f },
    { 6, 7, "Export", 11, 2, 0, false, false, 0.0f },
    { 6, 8, "16offset", 93, 1, 0, false, false, 0.5f },
    { 9, 6, "Level", 7, 0, 0, false, false, 0.8538f },
    { 15, 1, "Root", 3, 0, 0, false, false, 0.47f },
    { 22, 2, "STATE", 129, 3, 0, false, false, 0.5f },
    { 22, 8, "ON", 11, 3, 0, true, false, 0.0f },
    // ring/amp mod
    { 7, 0, "Note", 3, 0, 0, false, false, 0.1f },
    { 7, 27, "MLOW F", 116, 0, 0, false, false, 0.37f },
    { 7, 29, "U NUM", 117, 7, 0, false, false, 0.0f },
    { 7, 57, "3:2", 11, 3, 0, false, false, 0.0f },
    { 7, 76, "OW6DB", 11, 3, 0, false, false, 0.0f },
    // analysis, recorder, seed effect, control and visual types
    { 12, 24, "META 1", 11, 11, 6, false, false, 0.0f },
    { 12, 31, "META 8", 11, 11, 6, false, false, 0.0f },
    { 13, 14, "Reorder Length", 11, 2, 0, false, false, 0.0f },
    { 13, 25, "META Meter", 11, 15, 6, false, false, 0.0f },
    { 14, 21, "FINE", 8, 0, 0, false, false, 0.5f },
    { 16, 50, "D/W", 12, 0, 0, false, true, 1.0f },
    { 17, 3, "P1 AR", 8, 1, 0, false, false, 0.5f },
    { 19, 3, "ACTIVE", 11, 3, 0, true, false, 1.0f },
    { 20, 0, "ACTIVE", 11, 3, 0, true, false, 0.0f },
    { 21, 6, "RATE", 1, 0, 0, false, false, 0.5f },
    // seed voice
    { 18, 83, "M1P S", 8, 1, 0, false, false, 0.5f },
    { 18, 87, "M2V S", 8, 1, 0, false, false, 0.5f },
    { 18, 115, "LOAD", 11, 2, 0, false, false, 0.0f },
    { 18, 119, "O1 GSZ4", 7, 0, 0, false, false, 0.0f },
    // wrapped distortion
    { 63, 4, "Level", 14, 0, 0, false, false, 1.0f },
    { 66, 2, "Dyn.Att.", 7, 0, 0, false, false, 0.0f },
    { 69, 0, "Gain", 7, 0, 0, false, false, 0.15f },
    { 84, 4, "Type", 7, 0, 0, false, false, 0.5f },
    // wrapped filter
    { 60, 5, "N.Vow", 92, 0, 0, false, false, 1.0f },
    { 61, 8, "Hard Clip", 119, 0, 0, false, false, 0.0f },
    { 76, 7, "Self ENA", 7, 3, 0, false, false, 0.0f },
    { 76, 8, "Self AMP", 7, 1, 0, false, false, 0.5f },
    { 76, 11, "Dry/Wet", 12, 0, 0, false, true, 0.0f },
    { 76, 13, "LIN", 11, 3, 0, false, false, 1.0f },
    { 75, 9, "0_TIME_MULT", 7, 0, 0, false, false, 1.0f },
    // wrapped modulation
    { 71, 3, "Fdbk", 7, 1, 0, false, false, 0.7f },
    { 80, 17, "Phase Set", 7, 1, 0, false, false, 0.5f },
    { 82, 2, "Deph", 7, 0, 0, false, false, 0.0f },
    // wrapped reverb, delay and freeze
    { 62, 0, "In", 7, 0, 0, false, false, 0.67f },
    { 88, 3, "PreD", 30, 0, 0, false, false, 0.5f },
    { 89, 14, "LOCK", 11, 2, 0, false, false, 0.0f },
    { 90, 13, "Dry/Wet", 7, 0, 0, false, true, 1.0f },
    { 91, 8, "LOCK", 11, 3, 0, false, false, 0.0f },
    { 91, 53, "Dry/Wet", 7, 0, 0, false, true, 1.0f },
};
}

TEST (FxCatalogue, RowsAcrossFamilies)
{
    for (const auto& c : kRows)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " index " << c.index);
        const FX_PARAM_ROW* row = FX_CATALOGUE_get_row (c.type, c.index);
        // Ends the test on a missing row, because the checks below read through the pointer.
        ASSERT_NE (row, nullptr);
        EXPECT_STREQ (row->short_name, c.name);
        EXPECT_EQ (row->unit, c.unit);
        EXPECT_EQ (row->shows_as, c.style);
        EXPECT_EQ (row->kind, c.kind);
        EXPECT_EQ (row->on_switch, c.on);
        EXPECT_EQ (row->dry_wet, c.mix);
        // Exact comparison works because both sides are stored floats with no arithmetic in
        // between. A default that was calculated would need a tolerance.
        EXPECT_EQ (row->default_value, c.def);
    }
}

// Walks all types and rows for rules that hold everywhere, where the test above checks picked rows
// for exact content. It also ties the catalogue to the effect type functions, so the two can't
// drift apart in count, name or reserved range.
TEST (FxCatalogue, EveryTypeIsCompleteAndWellFormed)
{
    int rows = 0;
    for (int t = 0; t < FX_TYPE_COUNT; ++t)
    {
        SCOPED_TRACE (t);
        const FX_TYPE_CATALOGUE* e = FX_CATALOGUE_get_type (t);
        ASSERT_NE (e, nullptr);
        // The entry must carry the number it was looked up by, which catches entries that are
        // swapped or shifted.
        EXPECT_EQ (e->type, t);
        // Must hold before the loop, which uses the row count as its limit for both the rows and
        // the records built from them.
        ASSERT_EQ (e->row_count, FX_get_param_count (t));
        EXPECT_EQ (e->sets_kind_style_unit, ! FX_type_is_reserved (t));

        int on = 0, mix = 0;
        for (int i = 0; i < e->row_count; ++i)
        {
            const auto& r = e->rows[i];
            ASSERT_NE (r.short_name, nullptr);
            const size_t len = std::strlen (r.short_name);
            EXPECT_GT (len, 0u);
            // "Reorder Length" is exactly 14 characters. With the longest type name, "QARNO
            // Frequency Shifter" at 23, and the colon, a full name needs 38 bytes at most.
            EXPECT_LE (len, 14u);
            EXPECT_GE (r.unit, 0);
            EXPECT_LE (r.unit, 131);
            EXPECT_GE (r.default_value, 0.0f);
            EXPECT_LE (r.default_value, 1.0f);
            // A bool adds 0 or 1, so these sums count the flagged rows of the type.
            on += r.on_switch;
            mix += r.dry_wet;

            FX_PARAM_INIT init {};
            ASSERT_TRUE (FX_CATALOGUE_make_param_init (t, i, 0, 0, 0, init));
            // Only finiteness is asked of the position, because a valid x or y can be slightly
            // negative: Delay's on switch sits at x -0.013392.
            EXPECT_TRUE (std::isfinite (init.rect.x) && std::isfinite (init.rect.y));
            EXPECT_GT (init.rect.w, 0.0f);
            EXPECT_GT (init.rect.h, 0.0f);
            // With the built-in names every full name fits whole.
            juce::String expected (r.short_name);
            expected << ":" << FX_get_name (t);
            EXPECT_EQ (juce::String::fromUTF8 (init.full_name), expected);
        }
        rows += e->row_count;

        // Type 18 has neither an on switch nor a dry/wet row although it builds a module. Types 19
        // to 21 have an on switch but no dry/wet row, hence the two separate conditions.
        const bool noOn = t == 14 || t == 18 || FX_type_is_reserved (t);
        const bool noMix = t == 14 || (t >= 18 && t <= 21) || FX_type_is_reserved (t);
        // Exactly one where the type has it at all; a second flagged row fails just as a missing
        // one does.
        EXPECT_EQ (on, noOn ? 0 : 1);
        EXPECT_EQ (mix, noMix ? 0 : 1);
    }
    EXPECT_EQ (rows, 1028);
}

// Follows one complete record from its ids to its rectangle, then looks at the two rows with a
// special place. The on switch has the last index, 5, yet stands left of the first knob, and the
// dry/wet knob has index 2 yet stands at the right. Index order is thus not screen order.
TEST (FxCatalogue, DelayNodes)
{
    const auto time = initOf (0, 0);
    EXPECT_STREQ (time.full_name, "Time:Delay");
    EXPECT_EQ (time.id_rk, 0);
    EXPECT_EQ (time.id_lv, -1);
    EXPECT_EQ (time.id_fx, 3);
    // The node id is the parameter's index within its type, as index 5 giving id 5 below confirms.
    EXPECT_EQ (time.id_sg, 0);
    EXPECT_TRUE (time.sets_kind_style_unit);
    EXPECT_EQ (time.unit, 0);
    EXPECT_EQ (time.shows_as, FX_SHOWS_KNOB);
    EXPECT_EQ (time.kind, 0);
    EXPECT_EQ (time.default_value, 0.1f);
    expectRect (time, 0.169812f, 0.075f, 0.082728f, 0.85f);

    const auto on = initOf (0, 5);
    EXPECT_TRUE (on.on_switch);
    EXPECT_FALSE (on.dry_wet);
    EXPECT_EQ (on.shows_as, FX_SHOWS_SWITCH);
    EXPECT_EQ (on.unit, 11);
    EXPECT_EQ (on.default_value, 1.0f);
    EXPECT_EQ (on.id_sg, 5);
    EXPECT_NEAR (on.rect.x, -0.013392f, kTol);

    const auto mix = initOf (0, 2);
    EXPECT_TRUE (mix.dry_wet);
    EXPECT_NEAR (mix.rect.x, 0.831636f, kTol);
}

// Checks the layout with one, two and four rows of controls. The number of rows decides how many
// neighbouring indexes share a column and how tall each control is.
TEST (FxCatalogue, LayoutForms)
{
    // One row, column base 1 and 2.
    const auto zadoro = initOf (61, 0);
    EXPECT_STREQ (zadoro.full_name, "Ratio H:QARNO Zadoro");
    EXPECT_EQ (zadoro.default_value, 0.5f);
    expectRect (zadoro, 0.077538f, 0.075f, 0.063637f, 0.85f);
    const auto zadoroOn = initOf (61, 11);
    EXPECT_TRUE (zadoroOn.on_switch);
    EXPECT_EQ (zadoroOn.shows_as, FX_SHOWS_SWITCH);
    EXPECT_NEAR (zadoroOn.rect.x, -0.003846f, kTol);

    // Type 67 has three parameters and Delay six, yet the knob at index 0, the dry/wet knob and
    // the on switch stand at the same x in both.
    EXPECT_NEAR (initOf (67, 0).rect.x, 0.169812f, kTol);
    EXPECT_NEAR (initOf (67, 1).rect.x, 0.831636f, kTol);
    EXPECT_NEAR (initOf (67, 2).rect.x, -0.013392f, kTol);

    // Two rows: pairs share a column; on-switch and dry/wet take the row slots at both ends.
    expectRect (initOf (91, 53), 0.850064f, 0.25f, 0.045872f, 0.5f);
    // The switch has y 0.25, and with the height of 0.5 that the dry/wet knob above has, it runs
    // from 0.25 to 0.75, midway between the two rows.
    const auto fmOn = initOf (91, 54);
    EXPECT_NEAR (fmOn.rect.x, 0.005036f, kTol);
    EXPECT_NEAR (fmOn.rect.y, 0.25f, kTol);
    // An odd index is the lower one of its pair: 43 gets y 0.5, and 42 gets y 0 in the same
    // column.
    const auto pch = initOf (91, 43);
    EXPECT_EQ (pch.shows_as, FX_SHOWS_CENTRED);
    EXPECT_EQ (pch.unit, 13);
    EXPECT_NEAR (pch.rect.x, 0.672790f, kTol);
    EXPECT_NEAR (pch.rect.y, 0.5f, kTol);
    // Compared exactly, because both halves of a pair must get the very same column value and not
    // merely a close one.
    EXPECT_EQ (initOf (91, 42).rect.x, pch.rect.x);
    EXPECT_EQ (initOf (91, 42).rect.y, 0.0f);

    // Four rows: groups of four share a column.
    expectRect (initOf (7, 76), 0.866349f, -0.0125f, 0.026606f, 0.29f);
    // The rows are 0.24 apart while a control is 0.29 tall, so neighbours overlap by 0.05: the
    // first ends at 0.2775 and the second starts at 0.2275.
    const float ys[] = { -0.0125f, 0.2275f, 0.4675f, 0.7075f };
    for (int i = 72; i < 76; ++i)
    {
        // 72 is a multiple of four, so i % 4 gives the row: 72 is at the top and 75 at the bottom.
        // Index 76 starts a new column at the top again.
        EXPECT_NEAR (initOf (7, i).rect.y, ys[i % 4], kTol);
        EXPECT_EQ (initOf (7, i).rect.x, initOf (7, 72).rect.x);
    }
    const auto unum = initOf (7, 29);
    EXPECT_EQ (unum.shows_as, 7);
    EXPECT_EQ (unum.unit, 117);
}

// Type 17 uses the two-row layout with its columns drawn together in groups, so x doesn't grow by
// a constant step. Its on switch and dry/wet knob have the same rectangles as those of type 91.
TEST (FxCatalogue, SeedEffectGroupOffsets)
{
    const auto p1 = initOf (17, 2);
    EXPECT_NEAR (p1.rect.x, 0.100913f, kTol);
    EXPECT_EQ (p1.rect.y, 0.0f);
    EXPECT_NEAR (initOf (17, 4).rect.x, 0.136033f, kTol);
    expectRect (initOf (17, 41), 0.005036f, 0.25f, 0.045872f, 0.5f);
    expectRect (initOf (17, 40), 0.850064f, 0.25f, 0.045872f, 0.5f);

    // Within a group the step is smaller than between groups, and columns never go backwards.
    float previous = -1.0f;
    // Steps by two since a pair shares one x, and stops before 40 and 41, which are the dry/wet
    // knob and the on switch at the two ends.
    for (int i = 0; i < 40; i += 2)
    {
        const float x = initOf (17, i).rect.x;
        EXPECT_GT (x, previous) << i;
        previous = x;
    }
    // Index 2 to 4 stays within a group, 0.136033 - 0.100913 = 0.03512, while 4 to 6 crosses into
    // the next one.
    const float inGroup = initOf (17, 4).rect.x - initOf (17, 2).rect.x;
    const float betweenGroups = initOf (17, 6).rect.x - initOf (17, 4).rect.x;
    EXPECT_LT (inGroup, betweenGroups);
}

TEST (FxCatalogue, MetaAndReservedNodes)
{
    // Indexes 24 to 31 are the rows "META 1" to "META 8".
    for (int i = 24; i <= 31; ++i)
    {
        const auto meta = initOf (12, i);
        EXPECT_EQ (meta.kind, FX_KIND_META_DISPLAY);
        EXPECT_EQ (meta.shows_as, 11);
        EXPECT_EQ (meta.unit, 11);
        EXPECT_EQ (meta.default_value, 0.0f);
    }

    const auto na = initOf (30, 0);
    EXPECT_STREQ (na.full_name, "NA:--");
    // Tells reserved nodes apart from the others, for which this flag is true; the catalogue entry
    // carries the same flag.
    EXPECT_FALSE (na.sets_kind_style_unit);
    EXPECT_FALSE (na.on_switch);
    EXPECT_FALSE (na.dry_wet);
    EXPECT_EQ (na.default_value, 0.0f);
    const auto delayTime = initOf (0, 0);
    // A reserved type's only node takes the rectangle of Delay's first knob, so it still has a
    // valid place and size.
    EXPECT_EQ (na.rect.x, delayTime.rect.x);
    EXPECT_EQ (na.rect.y, delayTime.rect.y);
    EXPECT_EQ (na.rect.w, delayTime.rect.w);
    EXPECT_EQ (na.rect.h, delayTime.rect.h);

    // The double space inside the short name must survive the joining.
    EXPECT_STREQ (initOf (2, 7).full_name, "Grid X  Stiff:Distortion");
}

TEST (FxCatalogue, OutOfRangeLeavesTheRecordUntouched)
{
    // Mostly one step past an end: Delay has indexes 0 to 5, type 91 has 0 to 54 and a reserved
    // type only 0. The largest int would expose a bounds check that overflows.
    const std::pair<int, int> bad[] = { { 0, 6 }, { 0, -1 }, { 91, 55 }, { 86, 4 }, { 92, 0 },
                                        { -1, 0 }, { 30, 1 }, { 2147483647, 0 }, { 0, 2147483647 } };
    for (auto [type, index] : bad)
    {
        SCOPED_TRACE (testing::Message() << type << "/" << index);
        FX_PARAM_INIT init {};
        // A pattern other than zero, so that clearing the record on failure would count as a
        // change too.
        std::memset (&init, 0x5A, sizeof (init));
        FX_PARAM_INIT before = init;
        EXPECT_FALSE (FX_CATALOGUE_make_param_init (type, index, 1, 2, 3, init));
        EXPECT_EQ (std::memcmp (&init, &before, sizeof (init)), 0);
        EXPECT_EQ (FX_CATALOGUE_get_row (type, index), nullptr);
    }
    EXPECT_EQ (FX_CATALOGUE_get_type (92), nullptr);
    EXPECT_EQ (FX_CATALOGUE_get_type (-1), nullptr);
}

// The size given includes the terminating zero, so 8 leaves room for 7 bytes of text. A name that
// is too long is cut at the last whole UTF-8 character that fits.
TEST (FxCatalogue, NameCopyNeverSplitsACharacter)
{
    char buf[8];
    FX_CATALOGUE_copy_name ("abcdefg", buf, sizeof (buf)); // exactly fits
    EXPECT_STREQ (buf, "abcdefg");
    FX_CATALOGUE_copy_name ("abcdefgh", buf, sizeof (buf));
    EXPECT_STREQ (buf, "abcdefg");
    FX_CATALOGUE_copy_name ("abcde\xc3\xa9x", buf, sizeof (buf)); // "é" ends at byte 7: fits
    EXPECT_STREQ (buf, "abcde\xc3\xa9");
    // Seven bytes would keep the first byte of "é" without its second, so the copy ends after six.
    FX_CATALOGUE_copy_name ("abcdef\xc3\xa9", buf, sizeof (buf)); // "é" would straddle the end
    EXPECT_STREQ (buf, "abcdef");
    // Three of the four bytes would still fit, so the cut has to go back over several bytes and
    // not just one.
    FX_CATALOGUE_copy_name ("abcd\xf0\x9f\x8e\xb5", buf, sizeof (buf)); // 4-byte character
    EXPECT_STREQ (buf, "abcd");
    // A null name gives an empty, terminated string, so the old text in the buffer doesn't remain.
    FX_CATALOGUE_copy_name (nullptr, buf, sizeof (buf));
    EXPECT_STREQ (buf, "");
}

TEST (FxCatalogue, LongTranslatedSeparatorIsCutAtACharacterBoundary)
{
    juce::String longSeparator;
    for (int i = 0; i < 100; ++i)
        longSeparator += juce::String::fromUTF8 ("\xc3\xa9");
    // Makes ":" translate to 100 two-byte characters, 200 bytes in all. The mapping is global to
    // the process and JUCE takes ownership of the object, so it isn't deleted here.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("\":\" = \"" + longSeparator + "\"\n", false));

    FX_PARAM_INIT init {};
    const bool ok = FX_CATALOGUE_make_param_init (0, 0, 0, 0, 0, init);
    // Reset before the first assertion: a failing ASSERT leaves the test at once, and the long
    // separator would then leak into the names other tests build.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    ASSERT_TRUE (ok);
    // "Time" (4 bytes) then 61 two-byte characters: 126 bytes, the 62nd would not fit whole.
    EXPECT_EQ (std::strlen (init.full_name), 126u);
    const auto name = juce::String::fromUTF8 (init.full_name);
    EXPECT_TRUE (name.startsWith ("Time"));
    // length() counts characters and strlen bytes, so the same name measures 65 here and 126
    // above.
    EXPECT_EQ (name.length(), 4 + 61);
}
