// Input-role commands of the shape editor's child-property panel: a role's value while its knob
// moves, with the knob's label sent back, and a role's source node created, or removed with the
// level renumbered.
#include "plugin/commands/CommandDispatch.h"

#include "engine/slot/Engine_FX.h"
#include "engine/texts/KnobValueText.h"
#include "engine/texts/UnitLabel.h"
#include "engine/texts/WrappedParamTexts.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace sorbel::commands
{
namespace
{
struct RoleLabel
{
    const char* prefix;
    int unit; // -1: by the node's sync type
};

constexpr RoleLabel kRoleLabels[SG_ROLE_COUNT] = {
    { "In : ", 7 }, { "Slide Up : ", 4 }, { "Slide Dw : ", 4 }, { "Inertia : ", 7 }, { "Shape : ", 7 },
    { "Rate : ", -1 }, { "Sync : ", 5 }, { "LFO Rec: ", 47 }, { "Retrig : ", 11 }, { "Resync : ", 11 },
    { "Attack : ", 0 }, { "Decay : ", 0 }, { "Sustain : ", 7 }, { "Release : ", 0 }, { "EnvTrig : ", 11 },
    { "Other : ", 7 }, { "Proc : ", 6 }, { "Mixer: ", 8 },
};

// Unit of a rate value by sync type 0 .. 9 (seconds, bars, notes...); other types: 0.
int rate_unit (int sync) noexcept
{
    static constexpr int units[10] = { 7, 0, 1, 2, 3, 7, 7, 7, 7, 7 };
    return sync >= 0 && sync < 10 ? units[sync] : 0;
}

struct RoleSource
{
    const char* prefix; // null: the Proc operator's name
    int kind;           // placement beside the edited node (see place_box)
    int unit;           // -1 the edited node's unit, -2 the rate unit, -3 by operator (Other), -4 (Mixer)
    float value;        // start value of the new node
};

constexpr RoleSource kRoleSources[SG_ROLE_COUNT] = {
    { "In", 1, -1, 0.0f }, { "Slide Up", 3, 0, 0.0f }, { "Slide Down", 4, 0, 0.0f }, { "Inertia", 5, 7, 0.0f },
    { "MORPH", 0, 7, 0.0f }, { "LFO Rate", 1, -2, 0.81f }, { "Sync", 2, 5, 0.0f }, { "LFO Rec", 3, 47, 0.5f },
    { "LFO Range", 4, 7, 1.0f }, { "LFO Offset", 5, 7, 0.5f }, { "A", 3, 0, 0.0f }, { "D", 4, 0, 0.1f },
    { "S", 5, 14, 0.5f }, { "R", 6, 0, 0.2f }, { "Trig", 7, 11, 0.0f }, { nullptr, 7, -3, 0.0f },
    { "Proc", 6, 6, 0.0f }, { "Mixer", 8, -4, 0.5f },
};

// The Proc operator a Proc value v selects (47 steps).
int proc_operator (float v) noexcept { return std::clamp ((int) std::floor ((v + 1.0f / 94.0f) * 47.0f), 0, 47); }

int other_unit (const SG_RECORD& edited, float v) noexcept
{
    if (v <= 0.0f || v >= 1.0f)
        return edited.SG_UNIT;
    switch (proc_operator (v))
    {
        case 0: case 25: case 41: case 42: case 43: case 44: case 45: case 46: case 47: return edited.SG_UNIT;
        case 2: case 4: case 28: case 34: case 35: case 37: return 8;
        case 10: case 11: case 12: case 13: case 33: return 14;
        case 16: return 12;
        case 18: return 43;
        case 19: return 44;
        case 24: return 55;
        case 27: return 70;
        case 38: return 3;
        default: return 7;
    }
}

int mixer_unit (float v) noexcept
{
    if (v <= 0.0f || v >= 1.0f)
        return 8;
    const int k = proc_operator (v);
    return k == 14 || k == 16 ? 41 : k == 15 ? 42 : 8;
}

// Sync code of a 0..1 value: ten steps.
int sync_code (float x) noexcept
{
    if (x >= 1.0f)
        return 9;
    if (x <= 0.0f)
        return 0;
    return std::clamp ((int) std::floor ((x + 1.0f / 18.0f) * 9.0f), 0, 9);
}

// X of a new node's box of width w beside the edited node's box (x0, w0): kinds 0 .. 2 step left
// one, two or three widths (each step kept within 0 .. 1), kinds 3 .. 8 sit right, 0 .. 5 widths on.
float place_box (int kind, float x0, float w0, float w) noexcept
{
    if (kind <= 2)
    {
        float x = x0;
        for (int i = 0; i <= kind; ++i)
            x = std::clamp (x - w, 0.0f, 1.0f);
        return x;
    }
    float x = x0 + w0;
    for (int i = 3; i < kind; ++i)
        x += w;
    return x;
}
}

End role_value (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    const int e = r.e;
    if (node == nullptr || e < 0 || e >= SG_ROLE_COUNT || ! std::isfinite (r.x))
        return End::done;
    auto* chain = p.chain.get();
    auto& n = *node->rec;
    const float x = std::clamp (r.x, 0.0f, 1.0f);

    SG_Processor* substitute = (size_t) e < p.node_processors.size() ? p.node_processors[(size_t) e] : nullptr;
    const auto& link = chain->editor_link;
    if (link.edit_active && n.ID_RK == link.edit_rack && n.ID_LV == link.edit_level && n.ID_SG == link.edit_node
        && substitute != nullptr)
    {
        substitute->current_in = x;
        n.SGC_GUI_CURRENT_IN[e] = x;
        if (e == SG_ROLE_IN)
            SG_set_position (n, x);
        if (e == SG_ROLE_MORPH)
        {
            if (! chain->editor_link.editor_morph_flag)
            {
                chain->editor_link.editor_morph_flag = true;
                chain->editor_link.editor_morph_value = -1.0f;
                chain->___POST (false, cmd::preview_end, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            }
            if (n.SG_MODE == SG_KIND_FLW || n.SG_MODE == SG_KIND_LFO)
            {
                if (n.CONNECTED_TO_PARENT_SG != -1)
                    chain->FX_SG_KNOB_SetValue (n.ID_RK, n.CONNECTED_TO_PARENT_LV, 0, n.CONNECTED_TO_PARENT_SG, x, false, false);
                else if (n.SGC_P[SG_ROLE_MORPH] != -1)
                    if (const SG* parent = chain->get_PARENT_SG_move_this_one_auto (n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG))
                    {
                        const auto& pr = *parent->rec;
                        chain->FX_SG_KNOB_SetValue (pr.ID_RK, pr.ID_LV, pr.ID_FX, pr.ID_SG, x, false, false);
                    }
            }
        }
        if (e == SG_ROLE_SYNC)
        {
            const int c = sync_code (x);
            if (c != n.SG_SYNC)
            {
                n.SG_SYNC = c;
                chain->block_state.resync_request = true;
                chain->editor_link.editor_update.role_values[SG_ROLE_SYNC]
                    = c == 0 ? 0.0f : c == 9 ? 1.0f : (float) c * (1.0f / 9.0f);
            }
        }
    }

    // The label is made by the interface end (sorbel::completeKnobValueText): formatting it builds
    // strings.
    const auto& label = kRoleLabels[e];
    auto* request = static_cast<RoleValueTextRequest*> (chain->take_plain_buffer (sizeof (RoleValueTextRequest)));
    if (request == nullptr)
        return End::done; // dropped, counted by the pool
    *request = { label.prefix, label.unit >= 0 ? label.unit : rate_unit (n.SG_SYNC), x };
    chain->___POST_4VALUE (false, cmd::tool_message, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, 0.0f, 0.0f, 0.0f, 0.0f,
                           0, 0, 0, 0, nullptr, nullptr, request);
    return End::done;
}

namespace
{
void create_source (Engine_FX_Chain& chain, SG& edited, int role)
{
    const auto& E = *edited.rec;
    const auto& source = kRoleSources[role];
    const float v = E.SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC];

    juce::String prefix;
    if (source.prefix != nullptr)
        prefix = juce::translate (source.prefix);
    else
        UNIT_get_LABEL (false, prefix, 6, v);
    const juce::String name = prefix + ":" + juce::String::fromUTF8 (E.SG_NAME, (int) strnlen (E.SG_NAME, SG_RECORD::kTextBytes));

    auto* made = new SG();
    auto& n = *made->rec;
    n.ID_RK = E.ID_RK;
    n.ID_LV = E.ID_LV;
    n.ID_FX = E.ID_FX;

    const float scale = E.ID_LV >= 0 ? chain.levelRow (E.ID_LV).proportion : 10.9f;
    const float w = E.SG_GUI_H / scale;
    n.SG_GUI_Y = E.SG_GUI_Y;
    n.SG_GUI_H = E.SG_GUI_H;
    n.SG_GUI_W = w;
    n.SG_GUI_X = place_box (source.kind, E.SG_GUI_X, E.SG_GUI_W, w);

    // The lowest number the level does not use yet.
    std::vector<bool> used;
    for (const SG* other : chain.modulationChain())
        if (other != nullptr && other->rec->ID_LV == E.ID_LV && other->rec->ID_SG >= 0
            && other->rec->ID_SG <= (int) chain.modulationChain().size())
        {
            if ((size_t) other->rec->ID_SG >= used.size())
                used.resize ((size_t) other->rec->ID_SG + 1, false);
            used[(size_t) other->rec->ID_SG] = true;
        }
    n.ID_SG = (int) (std::find (used.begin(), used.end(), false) - used.begin());

    n.SG_GUI_SHOWS_AS = 0;
    n.SG_GUI_SHOWS_IS = 0;
    n.SG_GUI_SHOWS_AS_FORCED = -1;
    switch (source.unit)
    {
        case -1: n.SG_UNIT = E.SG_UNIT; break;
        case -2: n.SG_UNIT = rate_unit (E.SG_SYNC); break;
        case -3: n.SG_UNIT = other_unit (E, v); break;
        case -4: n.SG_UNIT = mixer_unit (v); break;
        default: n.SG_UNIT = source.unit; break;
    }
    n.SG_SYNC = E.SG_SYNC;
    UNIT_KQ_copy_to_buffer (name, n.SG_NAME, sizeof (n.SG_NAME));

    chain.append_modulation_node (made);
    n.SG_MODE = SG_KIND_FLW;
    n.SG_GUI_POS_DEFAULT = source.value;
    SG_set_position (n, E.SGC_GUI_CURRENT_IN[role]);
    n.SG_GUI_POS_CURRENT_OUT = E.SGC_GUI_CURRENT_OUT[role];
    n.SG_GUI_POS_FOLLOW_OUT = E.SGC_GUI_FOLLOW_OUT[role];

    edited.rec->SGC_P[role] = n.ID_SG;
    chain.Rebuild_FX_and_send_to_GUI (false, true); // sent by role_source
}

void remove_source (NIRDAudioProcessor& p, Engine_FX_Chain& chain, SG& edited, int role)
{
    auto& E = *edited.rec;
    if (p.shape_editor_open)
    {
        chain.editor_link.editor_update.role_values[role] = E.SGC_GUI_CURRENT_IN[role];
        chain.editor_link.editor_update.role_values_out[role] = E.SGC_GUI_CURRENT_IN[role];
    }
    const int old = E.SGC_P[role];
    E.SGC_P[role] = -1;
    if (role == SG_ROLE_MORPH && E.SG_MODE == SG_KIND_LFO && E.CONNECTED_TO_PARENT_SG != -1)
    {
        E.CONNECTED_TO_PARENT_SG = -1;
        E.CONNECTED_TO_PARENT_LV = -1;
    }
    const int level = E.ID_LV;

    // The removed source goes first, with the nodes feeding its roles, while every number still
    // names the node it did.
    if (old >= 0)
        for (SG* n : chain.modulationChain())
            if (n != nullptr && n->rec->ID_LV == level && n->rec->ID_SG == old)
                chain.LV_delete_on_same (n, false);

    // The nodes left on the level are numbered by their place in the list, and every reference to
    // a number follows its node; a reference to a removed node (or to no node) becomes -1.
    std::map<int, int> renumber;
    int rank = 0;
    for (SG* n : chain.modulationChain())
        if (n != nullptr && ! n->deleted && n->rec->ID_LV == level && n->rec->ID_SG >= 0)
            renumber.emplace (n->rec->ID_SG, rank++);
    const auto mapped = [&renumber] (int v)
    {
        const auto it = renumber.find (v);
        return it != renumber.end() ? it->second : -1;
    };
    for (SG* n : chain.modulationChain())
    {
        if (n == nullptr || n->rec->ID_LV != level)
            continue;
        auto& r = *n->rec;
        if (! n->deleted && r.ID_SG >= 0)
            r.ID_SG = mapped (r.ID_SG);
        for (auto& source : r.SGC_P)
            if (source != -1)
                source = mapped (source);
    }
    if (level == 0)
        for (size_t i = 0; i < chain.numSlots(); ++i)
            if (const auto* slot = chain.slot (i))
                for (SG* param : slot->sg_list)
                    if (param != nullptr && param->rec->CONNECTED_TO_PARENT_SG >= 0)
                        param->rec->CONNECTED_TO_PARENT_SG = mapped (param->rec->CONNECTED_TO_PARENT_SG);

    if (old >= 0)
        chain.drop_deleted_modulation_nodes();
    chain.Rebuild_FX_and_send_to_GUI (false, true); // sent by role_source
}
}

End role_source (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr || r.e < 0 || r.e >= SG_ROLE_COUNT)
        return End::done;
    if (r.f == 1)
        create_source (*p.chain, *node, r.e);
    else
        remove_source (p, *p.chain, *node, r.e);
    // What the rebuild sends the surface: the display records are made on the job worker, and the
    // commands after this one wait for them.
    if (p.chain->post_surface_ratio())
        return p.place_display_list() ? End::held : End::done;
    return End::done;
}
}
