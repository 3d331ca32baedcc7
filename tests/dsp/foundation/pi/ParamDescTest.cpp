// Parameter descriptors: value maps, display texts and parsing, range errors, enum clamping.
#include "dsp/foundation/pi/param/MapLog.h"
#include "dsp/foundation/pi/param/MapLinLogSegments.h"
#include "dsp/foundation/pi/param/MapPseudoLog.h"
#include "dsp/foundation/pi/param/MapRatio.h"
#include "dsp/foundation/pi/param/MapS.h"
#include "dsp/foundation/pi/param/MapSat.h"
#include "dsp/foundation/pi/param/MapSatBipolar.h"
#include "dsp/foundation/pi/param/MapSq.h"
#include "dsp/foundation/pi/param/Simple.h"
#include "dsp/foundation/pi/param/TplEnum.h"
#include "dsp/foundation/pi/param/TplEnumEvol.h"
#include "dsp/foundation/pi/param/TplInt.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/foundation/pi/param/TplPan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace ziv::pi::param;
using ziv::piapi::ParamDescInterface;

namespace
{

using DescSPtr = std::shared_ptr<ParamDescInterface>;

using MapSat995 = MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>;
using MapSat1 = MapSat<std::ratio<1>, std::ratio<1, 2>>;
using MapSatBip995 = MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>;

DescSPtr make_lin () { return std::make_shared<TplLin> (0, 100, "Gain", "%", 0, "%.1f"); }
DescSPtr make_int () { return std::make_shared<TplInt> (1, 8, "Voices", "", 0, "%.0f"); }
DescSPtr make_enum () { return std::make_shared<TplEnum> ("Sine\nTriangle\nSquare", "Wave", "", 0, "%s"); }
DescSPtr make_evol () { return std::make_shared<TplEnumEvol> (0, "A\nB\nC\nD\nE", "Type", "", 0, "%s"); }
// The logarithmic law puts the geometric mean at the middle: position 0.5 gives sqrt(20 * 20000) =
// 632.4555.
DescSPtr make_log ()
{
    return std::make_shared<TplMapped<MapLog>> (20, 20000, "Freq", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%.2f");
}
// This map falls: position 0 gives the maximum 4 and position 1 the minimum 1/16. Values below 1
// are shown inverted, so 0.5 reads "2.0:1", while 4 reads "1:4.0".
DescSPtr make_ratio ()
{
    return std::make_shared<TplMapped<MapRatio>> (1.0 / 16, 4, "Ratio", "", HelperDispNum::Preset_RATIO_INV, 0,
                                                  "%.1f");
}
DescSPtr make_pseudo ()
{
    return std::make_shared<TplMapped<MapPseudoLog>> (0, 1, "Depth", "", HelperDispNum::Preset_FLOAT_STD, 0, "%.5f");
}
// The range passed here has to equal the one built into the map type, otherwise the constructor
// throws. The percent preset shows the natural value times 100, so 0.74625 reads "74.625".
DescSPtr make_sat ()
{
    return std::make_shared<TplMapped<MapSat995>> (0, 0.995, "Fdbk", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0,
                                                   "%.3f");
}
// Mirrors the saturating curve around position 0.5, which gives 0. Position 0.75 is halfway up the
// positive side and gives 0.995 * 0.75 = 0.74625.
DescSPtr make_satbip ()
{
    return std::make_shared<TplMapped<MapSatBip995>> (-0.995, 0.995, "Fdbk", "%",
                                                      HelperDispNum::Preset_FLOAT_PERCENT, 0, "%.3f");
}
DescSPtr make_s ()
{
    return std::make_shared<TplMapped<MapS<false>>> (0, 1, "S", "", HelperDispNum::Preset_FLOAT_STD, 0, "%.4f");
}
// The square law starts from the minimum: position 0.5 gives 2 + (6 - 2) * 0.5^2 = 3.
DescSPtr make_sq ()
{
    return std::make_shared<TplMapped<MapSq<false>>> (2, 6, "Sq", "", HelperDispNum::Preset_FLOAT_STD, 0, "%.2f");
}
DescSPtr make_db ()
{
    return std::make_shared<TplMapped<MapLog>> (1.0 / 16, 4, "Gain", "dB", HelperDispNum::Preset_DB, 0, "%+.1f");
}
DescSPtr make_pw ()
{
    auto d = std::make_shared<TplMapped<MapPiecewiseLinLog>> (0, 1000, "Time", "ms",
                                                              HelperDispNum::Preset_FLOAT_STD, 0, "%.2f");
    // The segments are generated while the concrete type is still at hand, since the caller gets
    // just the interface. Four equal segments with a factor of 10 end at 1, 10, 100 and 1000. They
    // are linear inside, so 0.375 gives the midpoint of 1 and 10, 5.5, and not their geometric
    // mean.
    d->use_mapper ().gen_log (4, 10);
    return d;
}

} // namespace

// (descriptor, normalised) -> natural -> text -> parsed natural, and natural -> normalised.
TEST (ParamDesc, NormalisedNaturalTextRoundTrips)
{
    struct Case
    {
        const char* label;
        // A factory and not a finished descriptor, so that each row gets a fresh object.
        DescSPtr (*make) ();
        double nrm;
        double nat;
        // Used in both directions: as the text expected from the display and as the input given to
        // the parser.
        const char* txt;
        // May differ from the natural value, because the text has already been rounded to its
        // format: 632.455532 is shown as "632.46" and comes back as 632.46.
        double parsed;
        double nrm_back; // NaN: not checked (the map is not invertible there)
    };
    const double no = std::numeric_limits<double>::quiet_NaN ();
    // Discrete kinds round to the nearest step, so they come back to the step and not to the
    // position given. For 1..8, position 0.5 is 4.5, rounded to 5, which returns as (5 - 1) / 7 =
    // 4/7. With three enum items, 0.74 * 2 = 1.48 gives item 1 and 0.76 * 2 = 1.52 gives item 2.
    // For the five evol items, 0.3 * 4 = 1.2 rounds to grid point 1, which holds item 3, "D", at
    // 0.25.
    const Case cases[] = {
        { "lin", make_lin, 0.25, 25, "25.0", 25, 0.25 },
        { "int", make_int, 0.5, 5, "5", 5, 4.0 / 7 },
        { "int", make_int, 0.49, 4, "4", 4, 3.0 / 7 },
        { "enum", make_enum, 0.5, 1, "Triangle", 1, 0.5 },
        { "enum", make_enum, 0.74, 1, "Triangle", 1, 0.5 },
        { "enum", make_enum, 0.76, 2, "Square", 2, 1 },
        { "evol", make_evol, 0.3, 3, "D", 3, 0.25 },
        { "evol", make_evol, 0.5, 2, "C", 2, 0.5 },
        { "evol", make_evol, 0.8, 4, "E", 4, 0.75 },
        { "evol", make_evol, 1, 1, "B", 1, 1 },
        { "log", make_log, 0.5, 632.455532, "632.46", 632.46, 0.5 },
        { "log", make_log, 1.2, 20000, "20000.00", 20000, 1 }, // clamped to max
        { "ratio", make_ratio, 0, 4, "1:4.0", 4, 0 },
        { "ratio", make_ratio, 0.5, 1, "1:1.0", 1, 0.5 },
        { "ratio", make_ratio, 0.75, 0.5, "2.0:1", 0.5, 0.75 },
        { "ratio", make_ratio, 1, 1.0 / 16, "16.0:1", 1.0 / 16, 1 },
        { "pseudo", make_pseudo, 0.5, 0.0179862, "0.01799", 0.01799, 0.5 },
        { "pseudo", make_pseudo, 1, 1, "1.00000", 1, 1 },
        { "sat", make_sat, 0, 0, "0.000", 0, 0 },
        { "sat", make_sat, 0.5, 0.74625, "74.625", 0.74625, 0.5 },
        { "sat", make_sat, 1, 0.995, "99.500", 0.995, 1 },
        { "satbip", make_satbip, 0, -0.995, "-99.500", -0.995, 0 },
        { "satbip", make_satbip, 0.5, 0, "0.000", 0, 0.5 },
        { "satbip", make_satbip, 0.75, 0.74625, "74.625", 0.74625, 0.75 },
        { "s", make_s, 0.25, 0.125, "0.1250", 0.125, 0.25 },
        { "s", make_s, 0.75, 0.875, "0.8750", 0.875, 0.75 },
        { "sq", make_sq, 0.5, 3, "3.00", 3, 0.5 },
        { "db", make_db, 0.5, 0.5, "-6.0", 0.501187234, 0.5 }, // 10^(-6/20)
        { "pw", make_pw, 0.25, 1, "1.00", 1, 0.25 },
        { "pw", make_pw, 0.375, 5.5, "5.50", 5.5, 0.375 },
        { "pw", make_pw, 0.5, 10, "10.00", 10, 0.5 },
        { "pw", make_pw, 0.75, 100, "100.00", 100, 0.75 },
        { "pw", make_pw, 1, 1000, "1000.00", 1000, 1 },
        { "pw", make_pw, 0.1, 0.4, "0.40", 0.4, 0.1 },
        { "lin-neg", make_lin, -0.5, -50, "-50.0", 0, no }, // no clamping in the map; parsing clamps
    };
    for (const auto& c : cases)
    {
        const DescSPtr d = c.make ();
        const double nat = d->conv_nrm_to_nat (c.nrm);
        EXPECT_NEAR (nat, c.nat, 1e-6) << c.label << " nrm " << c.nrm;
        // A maximum length of 0 returns the whole text.
        EXPECT_EQ (d->conv_nat_to_str (nat, 0), c.txt) << c.label << " nrm " << c.nrm;
        // A start value that no row expects, so a parser that returns true without writing its
        // result is caught.
        double parsed = -12345;
        EXPECT_TRUE (d->conv_str_to_nat (parsed, c.txt)) << c.label << " '" << c.txt << "'";
        EXPECT_NEAR (parsed, c.parsed, 1e-6) << c.label << " '" << c.txt << "'";
        if (! std::isnan (c.nrm_back))
        {
            // Goes back from the computed value, not from the rounded text, which is why the
            // tolerance can be much tighter here.
            EXPECT_NEAR (d->conv_nat_to_nrm (nat), c.nrm_back, 1e-9) << c.label << " nrm " << c.nrm;
        }
    }
}

// The curve and its limits are part of the map type, so the range given at construction can be
// checked but not chosen. A mismatch has to be reported by the constructor itself, before a
// descriptor exists.
TEST (ParamDesc, SaturatingMapsRejectOtherRanges)
{
    // Building the object is the whole test. ADD_FAILURE records the missing exception without
    // stopping, so the later ranges are still tried. An exception of another type is not caught
    // here and fails the whole test.
    auto expect_range_error = [] (auto make, const char* text) {
        try
        {
            make ();
            ADD_FAILURE () << "no exception for " << text;
        }
        catch (const std::range_error& e)
        {
            EXPECT_STREQ (e.what (), text);
        }
    };
    expect_range_error ([] { TplMapped<MapSat995> d (0, 1, "F", "", HelperDispNum::Preset_FLOAT_STD); },
                        "MapSat: invalid range");
    // The minimum is checked as well as the maximum: the upper end fits, but 0.1 is not 0.
    expect_range_error ([] { TplMapped<MapSat995> d (0.1, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD); },
                        "MapSat: invalid range");
    // The limit follows the template argument: the 0.995 that suits MapSat995 is refused by the
    // type built for 1.
    expect_range_error ([] { TplMapped<MapSat1> d (0, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD); },
                        "MapSat: invalid range");
    // Both ends have to match 0.995 in size. The message is worded differently from the one of
    // MapSat, and callers see that exact text.
    expect_range_error ([] { TplMapped<MapSatBip995> d (-1, 1, "F", "", HelperDispNum::Preset_FLOAT_STD); },
                        "ParamMapFdbk: invalid range");
    expect_range_error (
        [] { TplMapped<MapSatBip995> d (-0.9, 0.995, "F", "", HelperDispNum::Preset_FLOAT_STD); },
        "ParamMapFdbk: invalid range");

    // The matching range is accepted, and with a ratio of 1/2 the middle position already reaches
    // 0.75 of the maximum.
    TplMapped<MapSat1> ok (0, 1, "F", "", HelperDispNum::Preset_FLOAT_STD);
    EXPECT_NEAR (ok.conv_nrm_to_nat (0.5), 0.75, 1e-12);
    EXPECT_NEAR (ok.conv_nrm_to_nat (1), 1, 1e-12);
}

// A modulated value slightly outside 0..1, or a natural value outside the items, must never read
// outside the label, grid or position tables.
TEST (ParamDesc, EnumsClampOutOfRangeValues)
{
    const TplEnum en ("Sine\nTriangle\nSquare", "Wave", "");
    const TplEnumEvol ev ("A\nB\nC\nD\nE", "Type", "");
    // NaN compares false with everything, so a plain pair of range comparisons would let it
    // through. Both enum kinds have to turn it into item 0.
    const double nan = std::numeric_limits<double>::quiet_NaN ();
    struct Case
    {
        double nrm;
        double en_nat;
        double ev_nat;
    };
    // Position 1 is the last item for TplEnum, but item 1 for TplEnumEvol, whose items are not
    // laid out in index order. That is why 1.02 gives 2 and 1. The value 1e300 does not fit an
    // integer, and converting it is undefined in C++, so the limit has to be applied before the
    // conversion.
    for (const auto c : { Case { -0.3, 0, 0 }, Case { -0.01, 0, 0 }, Case { 1.02, 2, 1 }, Case { 7.5, 2, 1 },
                          Case { nan, 0, 0 }, Case { 1e300, 2, 1 } })
    {
        EXPECT_EQ (en.conv_nrm_to_nat (c.nrm), c.en_nat) << c.nrm;
        EXPECT_EQ (ev.conv_nrm_to_nat (c.nrm), c.ev_nat) << c.nrm;
    }
    EXPECT_EQ (en.conv_nat_to_str (5, 0), "Square");
    EXPECT_EQ (en.conv_nat_to_str (-3, 0), "Sine");
    EXPECT_EQ (ev.conv_nat_to_str (9, 0), "E");
    // Natural value 9 is limited to the last item, 4, whose position is 0.75 and not 1.
    EXPECT_EQ (ev.conv_nat_to_nrm (9), ev.get_item_pos (4));
    EXPECT_EQ (ev.conv_nat_to_nrm (-2), 0);
    EXPECT_EQ (ev.conv_nat_to_nrm (nan), 0);
}

TEST (ParamDesc, EnumParsing)
{
    const TplEnum en ("Sine\nTriangle\nSquare", "Wave", "", 0, "%s");
    struct Case
    {
        const char* txt;
        bool ok;
        double nat; // -1: untouched
    };
    // Labels match without regard to case, after leading spaces, and extra words may follow. A
    // number is taken as an item index. An index outside the items returns false but is still
    // written, as 7 and -1 show, while text that is neither label nor number leaves the start
    // value -99. The last row holds a UTF-8 lead byte without its continuation byte, which must
    // fail like any unknown text.
    const Case cases[] = {
        { "triangle", true, 1 },   { "  SQUARE wave", true, 2 }, { "2", true, 2 },    { " 0", true, 0 },
        { "7", false, 7 },         { "-1", false, -1 },          { "xyz", false, -99 }, { "", false, -99 },
        { "\xC3(", false, -99 },
    };
    for (const auto& c : cases)
    {
        double nat = -99;
        EXPECT_EQ (en.conv_str_to_nat (nat, c.txt), c.ok) << c.txt;
        EXPECT_EQ (nat, c.nat) << c.txt;
    }

    // A label format and the length limit apply to the display.
    const TplEnum fmt ("Low\nHigh", "Band", "", 0, "[%s]");
    EXPECT_EQ (fmt.conv_nat_to_str (1, 0), "[High]");
    // The limit counts the formatted text, brackets included, so the label itself loses two
    // letters.
    EXPECT_EQ (fmt.conv_nat_to_str (1, 3), "[Hi");

    // A trailing line feed makes an empty last item, which never matches a text.
    const TplEnum trailing ("On\nOff\n", "Sw", "");
    // Two labels and the empty one after the last line feed.
    EXPECT_EQ (trailing.get_nbr_items (), 3);
    double nat = -1;
    EXPECT_FALSE (trailing.conv_str_to_nat (nat, "maybe"));
}

TEST (ParamDesc, EnumEvolGridAndPositions)
{
    const TplEnumEvol five ("A\nB\nC\nD\nE", "T", "");
    // The grid size counts intervals, not points: five items use the points 0 to 4.
    EXPECT_EQ (five.get_grid_size (), 4);
    // Item found at each grid point. It is the inverse of the position table below: item 3 is at
    // point 1, and 1 / 4 = 0.25 is its position.
    const int grid5[] = { 0, 3, 2, 4, 1 };
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ (five.get_grid_item (i), grid5[i]) << i;
    // The first two items take the ends, the third the middle, and the next two the quarters.
    const double pos5[] = { 0, 1, 0.5, 0.25, 0.75 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (five.get_item_pos (k), pos5[k]);

    // Every grid point names an item that sits nearest to it among the items present.
    for (int count = 2; count <= 17; ++count)
    {
        std::string labels = "i0";
        for (int k = 1; k < count; ++k)
            labels += "\ni" + std::to_string (k);
        // Item counts that do not fill the grid are the delicate ones, since some points then have
        // no item of their own and must borrow a neighbour.
        const TplEnumEvol ev (labels.c_str (), "T", "");
        const int g = ev.get_grid_size ();
        for (int k = 0; k < count; ++k)
        {
            const double p = ev.get_item_pos (k);
            // The position of an item must lead back to that same item, or a stored setting would
            // change when it is reloaded.
            EXPECT_EQ (ev.conv_nrm_to_nat (p), k) << count << " items, item " << k;
        }
        // The upper bound is included because there are g + 1 points. An index equal to count
        // would read past the labels.
        for (int i = 0; i <= g; ++i)
            EXPECT_LT (ev.get_grid_item (i), count);
    }
}

TEST (ParamDesc, PanLawTextAndParsing)
{
    const TplPan pan ("Pan");
    struct Case
    {
        double nrm;
        double nat;
    };
    // The law is not one straight line. Near the ends it is flat: 0.1 gives -1 + 0.1 * 0.5 =
    // -0.95. From 0.21875 to the centre the points fit 2 * x - 1, so 0.21875 gives -0.5625. The
    // part between climbs faster to join them, and the right side mirrors the left.
    for (const auto c : { Case { 0, -1 }, Case { 0.125, -0.9375 }, Case { 0.21875, -0.5625 }, Case { 0.5, 0 },
                          Case { 0.78125, 0.5625 }, Case { 0.875, 0.9375 }, Case { 1, 1 }, Case { 0.1, -0.95 } })
    {
        EXPECT_DOUBLE_EQ (pan.conv_nrm_to_nat (c.nrm), c.nat) << c.nrm;
        EXPECT_NEAR (pan.conv_nat_to_nrm (c.nat), c.nrm, 1e-12) << c.nat;
    }
    // The percentage is padded to three characters, so "L 50" and "R100" have the same width.
    EXPECT_EQ (pan.conv_nat_to_str (-0.5, 0), "L 50");
    EXPECT_EQ (pan.conv_nat_to_str (1, 0), "R100");
    // 0.004 is 0.4 percent, which would round to 0, so the centre text is shown in place of a side
    // with no amount.
    EXPECT_EQ (pan.conv_nat_to_str (0.004, 0), "Mid");
    EXPECT_EQ (pan.conv_nat_to_str (-0.5, 2), "L ");
    EXPECT_EQ (pan.get_unit (0), "%");
    EXPECT_EQ (pan.get_unit (1), "%");

    struct Parse
    {
        const char* txt;
        bool ok;
        double nat;
    };
    // Typed numbers are natural values, not percentages: "R0.25" gives 0.25. The letter sets the
    // side, and a number without one carries its own sign. Too large a number is limited, so "r7"
    // gives 1, but infinity and NaN are refused. A side without a number fails, and "Mid" has to
    // be the whole word.
    const Parse parses[] = {
        { " R0.25 ", true, 0.25 }, { "Mid", true, 0 },   { "mId", true, 0 },    { "l0.5", true, -0.5 },
        { "-0.3", true, -0.3 },    { "r7", true, 1 },    { "L", false, 9 },     { "", false, 9 },
        { "   ", false, 9 },       { "middle", false, 9 }, { "xyz", false, 9 }, { "Rinf", false, 9 },
        { "Rnan", false, 9 },
    };
    for (const auto& p : parses)
    {
        // 9 lies outside -1..1, so it shows that a failed parse leaves the output alone.
        double nat = 9;
        EXPECT_EQ (pan.conv_str_to_nat (nat, p.txt), p.ok) << p.txt;
        EXPECT_DOUBLE_EQ (nat, p.nat) << p.txt;
    }
}

TEST (ParamDesc, NamesUnitsRangesAndCodes)
{
    // Line feeds separate spellings of one name, from long to short, and the group index replaces
    // %d in each of them.
    TplLin lin (0, 1, "Band %d gain\nB%d gain\nG%d", "dB\nd", 3, "%.2f");
    EXPECT_EQ (lin.get_name (0), "Band 3 gain\nB3 gain\nG3");
    // "Band 3 gain" has 11 characters and does not fit in 8, so the next spelling, with 7, is
    // taken.
    EXPECT_EQ (lin.get_name (8), "B3 gain");
    // Not even the shortest spelling, "G3", fits in one character, so it is cut.
    EXPECT_EQ (lin.get_name (1), "G");
    EXPECT_EQ (lin.get_unit (0), "dB\nd");
    EXPECT_EQ (lin.get_unit (1), "d");
    EXPECT_EQ (lin.get_range (), ParamDescInterface::Range_CONTINUOUS);
    EXPECT_EQ (lin.get_categ (), 0);
    lin.set_categ (3);
    lin.set_flags (1);
    EXPECT_EQ (lin.get_categ (), 3);
    EXPECT_EQ (lin.get_flags (), 1);

    // Long display texts are limited to 1024 bytes whatever the maximum asked.
    TplLin big (0, 1e300, "Big", "", 0, "%.0f");
    // 1e300 has 301 digits before the decimal point, and the format adds none after it.
    EXPECT_EQ (big.conv_nat_to_str (1e300, 0).size (), 301u);
    EXPECT_EQ (big.conv_nat_to_str (1e300, 5), "10000");

    const TplInt ti (1, 8, "Voices", "");
    EXPECT_EQ (ti.get_range (), ParamDescInterface::Range_DISCRETE);
    EXPECT_EQ (ti.get_nat_min (), 1);
    EXPECT_EQ (ti.get_nat_max (), 8);
    double nat = 0;
    EXPECT_FALSE (ti.conv_str_to_nat (nat, "many"));
    EXPECT_EQ (nat, 1); // failure leaves the minimum
    // A number outside the range still counts as a successful parse, unlike text that is no
    // number.
    EXPECT_TRUE (ti.conv_str_to_nat (nat, "12"));
    EXPECT_EQ (nat, 8); // clamped

    const TplEnum en ("a\nb\nc", "E", "");
    EXPECT_EQ (en.get_nat_min (), 0);
    EXPECT_EQ (en.get_nat_max (), 2);
    EXPECT_EQ (en.get_range (), ParamDescInterface::Range_DISCRETE);

    const Simple amount ("Amount");
    EXPECT_EQ (amount.get_unit (0), "%");
    EXPECT_EQ (amount.conv_nat_to_str (0.25, 0), " 25.0");
    // The text is a percentage and the natural value a fraction, so parsing divides by 100.
    EXPECT_TRUE (amount.conv_str_to_nat (nat, "40"));
    EXPECT_DOUBLE_EQ (nat, 0.4);
}

TEST (ParamDesc, EveryKindShowsItsGroupUnitCategoryAndFlags)
{
    constexpr auto cont = ParamDescInterface::Range_CONTINUOUS;
    constexpr auto disc = ParamDescInterface::Range_DISCRETE;
    const char* name = "Osc %d\nO%d";
    struct Case
    {
        const char* kind;
        // Held through the common base so that one loop runs the same checks on all six kinds.
        std::shared_ptr<DescCommon> desc;
        const char* unit;
        ParamDescInterface::Range range;
    };
    // The pan row passes no unit, because TplPan supplies "%" itself. The enum kinds pass an empty
    // one and must give it back unchanged.
    const Case cases[] = {
        { "lin", std::make_shared<TplLin> (0, 1, name, "dB", 2), "dB", cont },
        { "int", std::make_shared<TplInt> (0, 4, name, "st", 2), "st", disc },
        { "enum", std::make_shared<TplEnum> ("a\nb", name, "", 2), "", disc },
        { "evol", std::make_shared<TplEnumEvol> ("a\nb\nc", name, "", 2), "", disc },
        { "pan", std::make_shared<TplPan> (name, 2), "%", cont },
        { "mapped", std::make_shared<TplMapped<MapLog>> (20, 20000, name, "Hz", HelperDispNum::Preset_FLOAT_STD, 2),
          "Hz", cont },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        DescCommon& d = *c.desc;
        EXPECT_EQ (d.get_group_index (), 2);
        EXPECT_EQ (d.get_name (0), "Osc 2\nO2");
        // "Osc 2" needs five characters, so a limit of three selects the second spelling.
        EXPECT_EQ (d.get_name (3), "O2");
        EXPECT_EQ (d.get_unit (0), c.unit);
        EXPECT_EQ (d.get_range (), c.range);
        EXPECT_EQ (d.get_categ (), 0);
        EXPECT_EQ (d.get_flags (), 0);
        d.set_flags (5);
        EXPECT_EQ (d.get_flags (), 5);
    }
}

TEST (ParamDesc, PiecewiseLogSegmentsAndFallingCurves)
{
    MapPiecewiseLinLog neg;
    neg.config (-10, 0);
    neg.set_first_value (-10);
    // A segment is given by its end position, its end value and whether it is logarithmic, and it
    // starts where the previous one ended. The second one must be linear, since a logarithmic
    // curve cannot reach 0.
    neg.add_segment (0.5, -1, true);
    neg.add_segment (1, 0, false);
    EXPECT_EQ (neg.get_nbr_seg (), 2);
    // A quarter is the middle of the first segment, so the result is the geometric mean of -10 and
    // -1 with the sign kept: -sqrt(10).
    EXPECT_NEAR (neg.conv_norm_to_nat (0.25), -std::sqrt (10.0), 1e-12);
    EXPECT_NEAR (neg.conv_norm_to_nat (0.75), -0.5, 1e-12);
    EXPECT_NEAR (neg.conv_nat_to_norm (-std::sqrt (10.0)), 0.25, 1e-12);
    EXPECT_NEAR (neg.conv_nat_to_norm (-0.5), 0.75, 1e-12);

    MapPiecewiseLinLog fall;
    // The configured range stays in ascending order even though the curve falls from 100 to 1. The
    // inverse therefore has to find the right segment when its end value is below its start.
    fall.config (1, 100);
    fall.set_first_value (100);
    fall.add_segment (1, 1, true);
    EXPECT_NEAR (fall.conv_norm_to_nat (0.5), 10, 1e-12);
    EXPECT_NEAR (fall.conv_nat_to_norm (10), 0.5, 1e-12);

    MapPiecewiseLinLog lg;
    lg.config (20, 20000);
    lg.gen_log (3);
    // Three equal segments with a factor of 10: the first goes from 20 to 200.
    EXPECT_NEAR (lg.conv_norm_to_nat (1.0 / 3), 200, 1e-9);
    // The ends are compared exactly, so rounding inside the curve must not push them off the
    // limits.
    EXPECT_EQ (lg.conv_norm_to_nat (1), 20000);
    EXPECT_EQ (lg.conv_norm_to_nat (0), 20);
}
