// Display records of the main surface: tag properties read from label tag strings, the record
// list the chain posts for the built-in instrument, and the cache of parsed properties.
#include "engine/chain/PresetTestSupport.h"

#include <cstring>

using namespace sorbel_test;

namespace
{
FFX_Element parsed (const char* label)
{
    FFX_Element e;
    FFX_copy_text (e.label, label);
    e.set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

// Takes the records of the last 515 the chain posted; the other records are freed.
std::vector<std::unique_ptr<FFX_Element>> take_list (Engine_FX_Chain& c)
{
    std::vector<COMMAND_POST*> records;
    c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    std::vector<std::unique_ptr<FFX_Element>> out;
    for (auto* r : records)
    {
        if (r->id == 515)
        {
            out.clear();
            auto* list = static_cast<std::vector<FFX_Element*>*> (r->payload);
            for (auto* e : *list)
                out.emplace_back (e);
            list->clear();
        }
        COMMAND_POST_delete (r);
    }
    return out;
}
}

TEST (DisplayRecord, TagPropertiesOfLabels)
{
    const auto level = parsed ("+LEVEL:NAME_Osc Warp Level:SLAVE10:SLAVE3::Set Osc Warp Level");
    const auto& a = level.props;
    EXPECT_EQ (std::vector<int> ({ a.TRAIL, a.FLASH, a.BACK, a.EDIT }), std::vector<int> ({ 1, 1, 1, 1 }));
    EXPECT_EQ (a.ISLFE, 0);
    EXPECT_EQ (a.WTSAL, -1);
    EXPECT_EQ (std::vector<int> ({ a.H_COUNT, a.S_COUNT, a.H_VALUE, a.S_VALUE }), std::vector<int> ({ 0, 0, -2, -2 }));
    EXPECT_EQ (std::vector<int> ({ a.VISUALDST, a.VISUALRNG, a.VISUALOFS, a.VISUALSHP }), std::vector<int> ({ -1, -1, -1, -1 }));

    const auto select = parsed ("*MOD FX SELECT:NAME_SELECT MODULATION FX:SLAVE7:S(111):S(113):S(110):S(116)::Sets post filter modulation effect");
    EXPECT_EQ (select.props.S_COUNT, 4);
    EXPECT_EQ (select.props.S_VALUE, 116);
    EXPECT_EQ (select.props.ISMODFXSELECT, 1);
    EXPECT_EQ (select.get_SHOW_FFX_PRESET (0), 111);
    EXPECT_EQ (select.get_SHOW_FFX_PRESET (4), -1);

    const auto lfe = parsed ("*LFE:MORPHMENUDST1:ISLFE:VISUALDST1:READAHEAD:OUTVISU1:OUTVISU2:ISZOOMABLE::LFE envelope with morphable LFO on the right.");
    const auto& b = lfe.props;
    EXPECT_EQ (b.VISUALDST, 0);
    EXPECT_EQ (std::vector<int> ({ b.OUTVISU_1, b.OUTVISU_2, b.OUTVISU_3, b.OUTVISU_4 }), std::vector<int> ({ 1, 1, -2, -2 }));
    EXPECT_EQ (std::vector<int> ({ b.ISZOOMABLE, b.ISVISUAL, b.ISMORPHDST1, b.ISLFEMORPHDST1, b.ISLFE }),
               std::vector<int> ({ 1, 1, 1, 1, 0 }));

    // Numbered tags, cases and the text without any ':'.
    struct Case
    {
        const char* label;
        int32_t FFX_PROPS::*field;
        int expected;
    };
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
    FFX_copy_text (e.label, "X:S(6)");
    e.set_all_FFX_PROPS_FINAL_LABEL();
    EXPECT_EQ (e.props.TRAIL, 0);
    EXPECT_EQ (e.props.S_VALUE, 6);
}

TEST (DisplayRecord, TheBuiltInListAndTheWindowMessage)
{
    BuiltInChain b;
    auto& c = b.chain;
    posted_ids (c);
    c.resend_MASTER_TOVEK_LOCK_WH_INFO (true);
    std::vector<COMMAND_POST*> records;
    c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    ASSERT_FALSE (records.empty());
    EXPECT_EQ (records[0]->id, 507);
    EXPECT_FLOAT_EQ (records[0]->x, c.lock_proportion);
    EXPECT_EQ (records[0]->e, c.master_show_mode);
    ASSERT_GE (records.size(), 2u);
    EXPECT_EQ (records[1]->id, 515);
    EXPECT_EQ (records[1]->g, 1);
    const auto* list = static_cast<std::vector<FFX_Element*>*> (records[1]->payload);
    ASSERT_EQ (list->size(), c.masterList().size());
    // Value texts of the "*" and "+" controls follow the list.
    const bool texts = std::any_of (records.begin() + 2, records.end(), [] (const COMMAND_POST* r) { return r->id == 524; });
    EXPECT_TRUE (texts);

    int displayLayers = 0;
    for (size_t i = 0; i < list->size(); ++i)
    {
        const FFX_Element& e = *(*list)[i];
        const auto& m = *c.masterList()[i]->rec;
        EXPECT_EQ (e.level, m.ID_LV);
        EXPECT_EQ (e.node_index, m.ID_SG);
        EXPECT_STREQ (e.label, m.SG_FINAL_LABEL);
        EXPECT_EQ (e.host_index, c.masterHostIndex (i));
        EXPECT_EQ (e.props.TRAIL != -2, true);
        if (e.manual_slot >= 991 && e.manual_slot <= 999)
        {
            ++displayLayers;
            EXPECT_EQ (e.preset_slot, e.manual_slot);
        }
        EXPECT_EQ (e.shape != nullptr, e.type == 9 || e.type == 10) << e.label;
    }
    EXPECT_EQ (displayLayers, Engine_FX_Chain::kDisplayNodes);
    for (auto*& r : records)
        COMMAND_POST_delete (r); // frees the records of the list too
}

TEST (DisplayRecord, ParsedPropertiesFollowTheControlAtEachPosition)
{
    BuiltInChain b;
    auto& c = b.chain;
    c.master_show_mode = 0;
    c.OPENGL_Send_FFX_Data();
    auto first = take_list (c);
    ASSERT_GT (first.size(), 20u);

    // The same control at the same place keeps its parsed properties; a position that now shows
    // another control (as after a rebuild) is parsed again.
    size_t target = 0;
    while (target < first.size() && std::strncmp (first[target]->label, "+RESO:", 6) != 0)
        ++target;
    ASSERT_LT (target, first.size());
    auto& cache = (*c.display_cache)[target];
    cache.props.ISBIPOLAR = 77; // a mark only the cache can carry
    c.OPENGL_Send_FFX_Data();
    EXPECT_EQ (take_list (c)[target]->props.ISBIPOLAR, 77);

    cache.id[1] = -5; // the position showed another control before
    c.OPENGL_Send_FFX_Data();
    EXPECT_EQ (take_list (c)[target]->props.ISBIPOLAR, 0);
}
