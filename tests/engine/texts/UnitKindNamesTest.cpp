// Kind names of the own unit codes.
#include "engine/texts/UnitKindNames.h"
#include "engine/texts/UnitLabel.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Checks the descriptive name of each unit code, as opposed to the text of a value. kindName gives
// UNIT_getString_UNIT an empty string for every call, because that function appends. Known names,
// the dash for codes outside the range, and the number of distinct names are checked in turn.
std::string kindName (int unit)
{
    juce::String text;
    UNIT_getString_UNIT (text, unit);
    return text.toStdString();
}
}

TEST (UnitKindNames, NamesByCode)
{
    struct Row { int unit; const char* name; };
    const Row rows[] = {
        { 0, "Second (0 - 8 sec)" }, { 1, "Bar (1/128 to 4 Bars)" }, { 2, "Bar (1/128 to 4 Bars)" }, { 3, "Note" },
        { 6, "Other Proc" }, { 26, "KQ FL" }, { 40, "KQ RATIO INV" }, { 50, "Scales & Modes" },
        { 56, "LovPassFilter Matrix" }, { 57, "Dade Trig" }, { 101, "Pan Law: 3,4.5,pow,lin" },
        { 130, "SORBEL MicroTunings" }, { 131, "SORBEL WARP Curve Mode" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (kindName (row.unit), row.name) << row.unit;
}

TEST (UnitKindNames, OtherCodesAreADash)
{
    // -1 and 132 lie directly outside the range; 10202 is a wrapped-processor code, which has no
    // kind name either.
    for (int unit : { -1, 132, 9999, 10202 })
        EXPECT_EQ (kindName (unit), "-") << unit;
}

TEST (UnitKindNames, AppendsWithoutSeparator)
{
    juce::String text;
    UNIT_getString_UNIT (text, 10);
    UNIT_getString_UNIT (text, 11);
    EXPECT_EQ (text.toStdString(), "Generic PanGeneric On/Off");
}

TEST (UnitKindNames, OnlyCodesOneAndTwoShareAName)
{
    std::set<std::string> names;
    for (int unit = 0; unit < NIRD_UNIT_COUNT; ++unit)
    {
        const auto name = kindName (unit);
        EXPECT_NE (name, "-") << unit;
        names.insert (name);
    }
    // The set drops duplicates, so one missing name means exactly one shared pair. NamesByCode
    // shows that the pair is codes 1 and 2.
    EXPECT_EQ (names.size(), (size_t) NIRD_UNIT_COUNT - 1);
}
