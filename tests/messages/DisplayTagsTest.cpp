// Tag properties of a display record, read from its label tag string.
#include "messages/FFX_Element.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each label gets a new element, because parsing the same element again keeps some earlier values,
// such as TRAIL; a shared one would carry them from case to case.
FFX_Element parsed (const char* label)
{
    FFX_Element e;
    FFX_copy_text (e.label, label);
    e.set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}
}

TEST (DisplayRecord, TagPropertiesOfLabels)
{
    const auto level = parsed ("+LEVEL:NAME_Osc Warp Level:SLAVE10:SLAVE3::Set Osc Warp Level");
    const auto& a = level.props;
    EXPECT_EQ (std::vector<int> ({ a.TRAIL, a.FLASH, a.BACK, a.EDIT }), std::vector<int> ({ 1, 1, 1, 1 }));
    EXPECT_EQ (a.ISLFE, 0);
    EXPECT_EQ (a.WTSAL, -1);
    // Without any H(...) or S(...) tag the counts are 0 and the values -2, whereas WTSAL and the
    // VISUAL numbers show absence as -1.
    EXPECT_EQ (std::vector<int> ({ a.H_COUNT, a.S_COUNT, a.H_VALUE, a.S_VALUE }), std::vector<int> ({ 0, 0, -2, -2 }));
    EXPECT_EQ (std::vector<int> ({ a.VISUALDST, a.VISUALRNG, a.VISUALOFS, a.VISUALSHP }), std::vector<int> ({ -1, -1, -1, -1 }));

    const auto select = parsed ("*MOD FX SELECT:NAME_SELECT MODULATION FX:SLAVE7:S(111):S(113):S(110):S(116)::Sets post filter modulation effect");
    // Every S(n) tag raises the count and the last one supplies S_VALUE, so 111, 113, 110, 116
    // give 4 and 116.
    EXPECT_EQ (select.props.S_COUNT, 4);
    EXPECT_EQ (select.props.S_VALUE, 116);
    EXPECT_EQ (select.props.ISMODFXSELECT, 1);
    // Index 0 is the first S tag; index 4 is one past the last of four and gives -1.
    EXPECT_EQ (select.get_SHOW_FFX_PRESET (0), 111);
    EXPECT_EQ (select.get_SHOW_FFX_PRESET (4), -1);

    const auto lfe = parsed ("*LFE:MORPHMENUDST1:ISLFE:VISUALDST1:READAHEAD:OUTVISU1:OUTVISU2:ISZOOMABLE::LFE envelope with morphable LFO on the right.");
    const auto& b = lfe.props;
    // The tag's number is stored less one: VISUALDST1 gives 0, and VISUALDST0 below gives -1, the
    // same as no tag.
    EXPECT_EQ (b.VISUALDST, 0);
    EXPECT_EQ (std::vector<int> ({ b.OUTVISU_1, b.OUTVISU_2, b.OUTVISU_3, b.OUTVISU_4 }), std::vector<int> ({ 1, 1, -2, -2 }));
    EXPECT_EQ (std::vector<int> ({ b.ISZOOMABLE, b.ISVISUAL, b.ISMORPHDST1, b.ISLFEMORPHDST1, b.ISLFE }),
               std::vector<int> ({ 1, 1, 1, 1, 0 }));

    // Numbered tags, cases and the text without any ':'.
    struct Case
    {
        const char* label;
        // A pointer to member lets one table check a different int32_t property in each row.
        int32_t FFX_PROPS::*field;
        int expected;
    };
    // Letter case matters for LIN but not for visualdst, h(9) or noedit, and a number too large
    // for int32_t stops at INT32_MAX.
    const Case cases[] = {
        { "X:VISUALDST0:Y", &FFX_PROPS::VISUALDST, -1 },
        { "X:visualdst12:Y", &FFX_PROPS::VISUALDST, 11 },
        { "X:WTSAL3:", &FFX_PROPS::WTSAL, 3 },
        { "X:ISUNITSRC( 42)", &FFX_PROPS::UNITSRC, 42 },
        { "X:isunitdst(-7)", &FFX_PROPS::UNITDST, -7 },
        { "X:H(3):h(9)", &FFX_PROPS::H_VALUE, 9 },
        { "X:H(3):h(9)", &FFX_PROPS::H_COUNT, 2 },
        { "+LFE*:Y", &FFX_PROPS::ISLFE, 1 },
        { "PLAIN LABEL", &FFX_PROPS::ISRATE, 0 },
        { "PLAIN RATE", &FFX_PROPS::ISRATE, 1 },
        { "LIN:Y", &FFX_PROPS::ISLIN, 1 },
        { "lin:Y", &FFX_PROPS::ISLIN, 0 },
        { "X:NOTRAIL:", &FFX_PROPS::TRAIL, 0 },
        { "X:noedit:", &FFX_PROPS::EDIT, 0 },
        { "X:SHOWDBVISU:", &FFX_PROPS::SHOWDBVISU, 1 },
        { "X:Y", &FFX_PROPS::SHOWDBVISU, 0 },
        { "X:S(99999999999):", &FFX_PROPS::S_VALUE, INT32_MAX },
    };
    for (const auto& k : cases)
        EXPECT_EQ (parsed (k.label).props.*k.field, k.expected) << k.label;

    // The first group keeps its values when parsed again; the rest follows the label.
    auto e = parsed ("X:NOTRAIL:S(5)");
    // The new label has no NOTRAIL, yet TRAIL must stay 0, while S_VALUE moves from 5 to 6.
    FFX_copy_text (e.label, "X:S(6)");
    e.set_all_FFX_PROPS_FINAL_LABEL();
    EXPECT_EQ (e.props.TRAIL, 0);
    EXPECT_EQ (e.props.S_VALUE, 6);
}
