// Display records of the main surface: the record list the chain posts for the built-in
// instrument, and the cache of parsed properties.
#include "engine/chain/PresetTestSupport.h"

#include <cmath>
#include <cstring>

using namespace sorbel_test;

namespace
{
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
    EXPECT_FLOAT_EQ (records[0]->x, c.editor_link.lock_proportion);
    EXPECT_EQ (records[0]->e, c.editor_link.master_show_mode);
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
        // The kind the surface marks and locks by is the group the engine's lock modes keep by.
        EXPECT_EQ (e.node_kind, m.SG_VPG[NIRD_VPG_LOCK]) << e.label;
        // Every plain switch of the instrument is a setting that stays where a click puts it.
        if (e.type == 23)
        {
            const float tenfold = e.params[20] > 0.5f ? 10.0f : 1.0f;
            const int cells = ((int) std::floor (9.0f * tenfold * e.params[16]) + 1) * ((int) std::floor (9.0f * tenfold * e.params[17]) + 1);
            if (cells < 2)
            {
                EXPECT_GT (e.params[13], 0.5f) << e.label;
            }
        }
    }
    EXPECT_EQ (displayLayers, Engine_FX_Chain::kDisplayNodes);
    for (auto*& r : records)
        COMMAND_POST_delete (r); // frees the records of the list too
}

TEST (DisplayRecord, ParsedPropertiesFollowTheControlAtEachPosition)
{
    BuiltInChain b;
    auto& c = b.chain;
    c.editor_link.master_show_mode = 0;
    c.OPENGL_Send_FFX_Data();
    auto first = take_list (c);
    ASSERT_GT (first.size(), 20u);

    // The same control at the same place keeps its parsed properties; a position that now shows
    // another control (as after a rebuild) is parsed again.
    size_t target = 0;
    while (target < first.size() && std::strncmp (first[target]->label, "+RESO:", 6) != 0)
        ++target;
    ASSERT_LT (target, first.size());
    auto& cache = (*c.editor_link.display_cache)[target];
    cache.props.ISBIPOLAR = 77; // a mark only the cache can carry
    c.OPENGL_Send_FFX_Data();
    EXPECT_EQ (take_list (c)[target]->props.ISBIPOLAR, 77);

    cache.id[1] = -5; // the position showed another control before
    c.OPENGL_Send_FFX_Data();
    EXPECT_EQ (take_list (c)[target]->props.ISBIPOLAR, 0);
}
