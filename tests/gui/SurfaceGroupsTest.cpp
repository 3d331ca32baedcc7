// The built-in instrument's element list on the surface: the hide/show group a node carries reaches
// its element, and each on/off switch governs its own controls even where two share a number.
#include "engine/chain/support/ChainFixture.h"
#include "gui/surface/NIRD_MAIN_RANDOMIZER.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandPost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using List = std::vector<FFX_Element*>;

// A list with the elements it holds.
void freeElementList (List* list)
{
    if (list == nullptr)
        return;
    for (auto* e : *list)
        delete e;
    delete list;
}

// The list of the last element-list record the chain posted; every record is freed.
List* takeList (Engine_FX_Chain& c)
{
    std::vector<COMMAND_POST*> records;
    c.COMMAND_get_ENGINE_POST_To_GUI (&records);
    List* list = nullptr;
    for (auto* r : records)
    {
        if (r->id == 515)
        {
            freeElementList (list); // an earlier list is replaced
            list = static_cast<List*> (r->payload);
            r->payload = nullptr;
        }
        COMMAND_POST_delete (r);
    }
    return list;
}

int find (const NIRD_OPENGL_FINAL_FX& s, const char* tag)
{
    for (int i = 0; i < s.element_count(); ++i)
        if (auto* e = s.element (i); e != nullptr && std::strstr (e->label, tag) != nullptr)
            return i;
    return -1;
}

// The second value an engine update gives element i, the rest unchanged.
void setSecond (NIRD_OPENGL_FINAL_FX& s, int i, float v)
{
    const auto& e = *s.element (i);
    s.set_FFX_UPDATE_OPENGL (i, e.grid_x, e.grid_y, e.shape_count, v, v, e.follow_out, false, nullptr, nullptr);
}
}

TEST (SurfaceGroups, ANodesManualGroupIsItsElementsHideShowGroup)
{
    sorbel_test::BuiltInChain b;
    auto& c = b.chain;
    c.OPENGL_Send_FFX_Data();
    freeElementList (takeList (c)); // the master list exists from here on
    // Two controls join the groups the mod-FX selector shows ("S(111)", "S(113)"), as command 1056
    // would put them: the master and its modulation twin.
    auto joinGroup = [&] (const char* tag, int group) {
        for (auto* m : c.masterList())
            if (m != nullptr && std::strstr (m->rec->SG_FINAL_LABEL, tag) != nullptr)
            {
                m->rec->SG_VPG[NIRD_VPG_MANUAL] = group;
                c.get_SG (m->rec->ID_RK, m->rec->ID_LV, m->rec->ID_FX, m->rec->ID_SG)->rec->SG_VPG[NIRD_VPG_MANUAL] = group;
            }
    };
    joinGroup (":NAME_Global Tune:", 111);
    joinGroup (":NAME_Legato:", 113);
    c.OPENGL_Send_FFX_Data();
    auto* list = takeList (c);
    ASSERT_NE (list, nullptr);

    NIRD_OPENGL_FINAL_FX s;
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (list));
    const int selector = s.specials.select_mod_fx, tune = find (s, ":NAME_Global Tune:"), legato = find (s, ":NAME_Legato:"),
              other = find (s, ":NAME_Phase Invert:");
    ASSERT_GE (selector, 0);
    ASSERT_GE (tune, 0);
    ASSERT_GE (legato, 0);
    EXPECT_EQ (s.element (tune)->group, 111);
    EXPECT_EQ (s.element (other)->group, -1);

    struct Case
    {
        float value;
        bool shown;
    };
    for (const auto k : { Case { 0.0f, false }, Case { 0.75f, true }, Case { 0.95f, false }, Case { 0.65f, false } })
    {
        const auto& e = *s.element (selector);
        s.set_FFX_UPDATE_OPENGL (selector, e.grid_x, e.grid_y, e.shape_count, k.value, e.current_out, e.follow_out, false, nullptr, nullptr);
        EXPECT_EQ (s.is_element_active (tune), k.shown) << k.value;
        EXPECT_EQ (s.is_element_active (legato), k.shown) << k.value;
        EXPECT_TRUE (s.is_element_active (other)) << k.value;
    }
}

TEST (SurfaceGroups, TheDelayAndTheRetimeSwitchEachGovernTheirOwnControls)
{
    sorbel_test::BuiltInChain b;
    auto& c = b.chain;
    c.OPENGL_Send_FFX_Data();
    NIRD_OPENGL_FINAL_FX s;
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (takeList (c)));

    const int delay = find (s, "DELAY:NAME_Delay:MASTER2:"), retime = find (s, "RETIME:NAME_Retime ON:MASTER2:");
    const int feedback = find (s, ":NAME_Feedback:SLAVE2:"), dryWet = find (s, ":NAME_Delay Dry/Wet:SLAVE2:");
    const int groove = find (s, "+GROOVE:MORPHMENUSRC3:SLAVE2:");
    ASSERT_GE (delay, 0);
    ASSERT_GE (retime, 0);
    ASSERT_GE (feedback, 0);
    ASSERT_GE (dryWet, 0);
    ASSERT_GE (groove, 0);
    ASSERT_NE (s.element_master_slot[(size_t) delay], s.element_master_slot[(size_t) retime]);
    EXPECT_EQ (s.element_master_slot[(size_t) delay], 1);

    struct Case
    {
        float delayOn, retimeOn;
    };
    for (const auto k : { Case { 1.0f, 0.0f }, Case { 0.0f, 1.0f }, Case { 0.3f, 0.3f }, Case { 0.5f, 0.5f } })
    {
        setSecond (s, delay, k.delayOn);
        setSecond (s, retime, k.retimeOn);
        const auto what = juce::String ("delay ") + juce::String (k.delayOn) + ", retime " + juce::String (k.retimeOn);
        EXPECT_EQ (s.is_element_active (feedback), k.delayOn >= 0.5f) << what;
        EXPECT_EQ (s.is_element_active (dryWet), k.delayOn >= 0.5f) << what;
        EXPECT_EQ (s.is_element_active (groove), k.retimeOn >= 0.5f) << what;
        EXPECT_TRUE (s.is_element_active (delay)) << what;
        EXPECT_TRUE (s.is_element_active (retime)) << what;
    }
}

TEST (SurfaceGroups, SlavesBeforeTheFirstSwitchOfTheirNumberFollowIt)
{
    auto make = [] (const char* label, int type = 17, float second = 0.0f) {
        auto* e = new FFX_Element();
        FFX_copy_text (e->label, label);
        e->type = type;
        e->current_in = e->current_out = second;
        return e;
    };
    NIRD_OPENGL_FINAL_FX s;
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+A:SLAVE4::x"), make ("SW1:MASTER4::x", 23, 0.0f), make ("+B:SLAVE4::x"),
                                                  make ("SW2:MASTER4::x", 23, 1.0f), make ("+C:SLAVE4::x"),
                                                  make ("+D:SLAVE31::x") });
    EXPECT_FALSE (s.is_element_active (0));
    EXPECT_FALSE (s.is_element_active (2));
    EXPECT_TRUE (s.is_element_active (4));
    // The second switch takes the lowest slot no tag names (3 and 30 are named).
    EXPECT_EQ (s.element_master_slot[1], 3);
    EXPECT_EQ (s.element_master_slot[3], 0);
    EXPECT_TRUE (s.is_element_active (5));
}

TEST (SurfaceGroups, TheUnisonDisplayHoldsTheReadoutAndThePanels)
{
    sorbel_test::BuiltInChain b;
    b.chain.OPENGL_Send_FFX_Data();
    NIRD_OPENGL_FINAL_FX s;
    s.setSize (1408, 264);
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (takeList (b.chain)));
    const int display = find (s, ":ISUNISON:");
    ASSERT_GE (display, 0);
    const int type = s.element (display)->type;
    EXPECT_TRUE (type == 9 || type == 10) << type; // a curve display, on which the voice map is drawn
    EXPECT_EQ (s.specials.unison, display);
    s.resized();
    const auto& e = *s.element (display);
    const juce::Rectangle<float> r (e.x * 1408.0f, e.y * 264.0f, e.w * 1408.0f, e.h * 264.0f);
    // The panel covers the display; the hidden holder its bottom strip.
    EXPECT_TRUE (s.kick_sync_bounds.contains (r.toNearestInt()));
    EXPECT_TRUE (s.kick_sync_bounds.contains (s.randomize_holder->getBounds()));
    EXPECT_GE (s.randomize_holder->getY(), (int) (r.getY() + 0.75f * r.getHeight()));
    EXPECT_GE (s.kick_sync_bounds.getWidth(), 90); // a panel, not a button's width
}
