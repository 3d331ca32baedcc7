// Commands of the shape-editor window: open it on a node (also in block edit mode), open it again
// on its node, refresh a node and send a copy back, close it (with the grid open and its tidy on
// leaving made on the job worker, the close's later steps at the tidy's apply).
#include "plugin/commands/CommandDispatch.h"
#include "engine/chain/LabelTags.h"
#include "plugin/PluginProcessor.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>

namespace sorbel::commands
{
namespace
{
// The first of tag1 .. tag8 that `label` holds (ignoring case), or 0.
int first_numbered_tag (const char* label, const char* tag)
{
    return std::max (0, sorbel::chain::label_numbered_tag (label, SG_RECORD::kTextBytes, tag, 1, 8));
}

const char* label_of (const SG& node) { return node.rec->SG_FINAL_LABEL; }

void close_target (NIRDAudioProcessor& p)
{
    p.shape_editor_open = false;
    p.shape_editor_rack = p.shape_editor_level = p.shape_editor_node = -1;
}
}

End editor_open (NIRDAudioProcessor& p, COMMAND_POST& r, bool blockMode)
{
    p.shape_editor_open = true;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;

    p.shape_editor_rack = r.a;
    p.shape_editor_level = r.b;
    p.shape_editor_node = r.d;
    p.chain->Enable_SG_EDITOR_SGC_Prop (true, r.a, r.b, r.d);
    node->rec->SG_PENCIL_MODE = blockMode ? 5 : 0;

    const int i = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    if (i < (int) node->shapes.size() && node->shapes[(size_t) i]->eS[20] == 1)
        node->shapes[(size_t) i]->eS[17] = node->shapes[(size_t) i]->eS[18] = 0;

    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    p.chain->SG_EDITOR_SGC_Global_Update_to_GUI (r.a, r.b, r.d, false);
    p.GUI_Update_editor_set_shape_from_int (node, i);

    if (blockMode)
        p.___POST (false, cmd::block_edit_mode, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    if (r.x > 0.0f || r.y < 1.0f)
        p.___POST (false, cmd::selection_range, false, 0, 0, 0, 0, r.x, r.y, r.z, 0, 0, 0, nullptr, nullptr);
    return End::done;
}

End editor_reopen (NIRDAudioProcessor& p)
{
    p.shape_editor_open = true;
    SG* node = p.COMMAND_find_node (p.shape_editor_rack, p.shape_editor_level, 0, p.shape_editor_node);
    if (node == nullptr)
        return End::done;

    p.chain->Enable_SG_EDITOR_SGC_Prop (true, p.shape_editor_rack, p.shape_editor_level, p.shape_editor_node);
    node->rec->SG_PENCIL_MODE = 0;
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    for (SG* other : p.chain->modulationChain())
        if (other != nullptr)
        {
            other->rec->values_changed = true;
            other->rec->morph_changed = true;
        }
    p.chain->SG_EDITOR_SGC_Global_Update_to_GUI (p.shape_editor_rack, p.shape_editor_level, p.shape_editor_node, true);
    return End::done;
}

End node_copy (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    p.COMMAND_morph_refresh (node);
    void* lender = nullptr;
    auto* copy = node_copy_for_interface (p, *node, lender);
    const auto& c = *copy->rec;
    p.___POST_4VALUE (false, cmd::shape_editor_node_refresh, false, c.ID_RK, c.ID_LV, c.ID_FX, c.ID_SG, 0.0f, 0.0f, 0.0f, 0.0f,
                      0, 0, 0, 0, copy, nullptr, lender);
    return End::done;
}

End editor_close (NIRDAudioProcessor& p)
{
    if (! p.shape_editor_open)
        return End::done;

    auto* chain = p.chain.get();
    SG* node = chain != nullptr ? p.COMMAND_find_node (p.shape_editor_rack, p.shape_editor_level, 0, p.shape_editor_node)
                                : nullptr;
    if (node == nullptr)
    {
        editor_close_steps (p, nullptr, -1, false, false);
        return End::done;
    }
    const int i = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    sorbel::GridLeaveWait wait;
    wait.closing = true;
    wait.grid_was_active = chain->editor_link.pattern_grid_active;
    const bool left = p.ZEPH_Activate (node, i, false, false, true, false, false, &wait);
    chain->editor_link.pattern_grid_active = false; // also when the shapes aside could not be brought back
    if (wait.placed)
        return End::held; // the tidy on leaving: the close's steps at its apply, the commands after it waiting
    editor_close_steps (p, node, i, left, wait.grid_was_active);
    return End::done;
}

void editor_close_steps (NIRDAudioProcessor& p, SG* node, int row, bool left, bool gridWasActive)
{
    auto* chain = p.chain.get();
    if (node != nullptr && chain != nullptr)
    {
        // The work shape the composer was building while the editor was open is dropped with it;
        // a leave through the keep flag has dropped it already. Its store goes to the spares (or
        // the worker), as a leave by the grid's own command lets it go.
        const int n = (int) node->shapes.size();
        if (gridWasActive && left && row >= 1 && row < n && n >= 2)
        {
            p.ZEPH_let_go (std::move (node->shapes[(size_t) row]));
            node->shapes.erase (node->shapes.begin() + row);
            p.COMMAND_morph_refresh (node);
        }

        auto& rec = *node->rec;
        for (int role = 0; role < SG_ROLE_COUNT; ++role)
        {
            const float v = chain->editor_link.editor_update.role_values[role];
            rec.SGC_GUI_CURRENT_IN[role] = rec.SGC_GUI_CURRENT_OUT[role] = rec.SGC_GUI_FOLLOW_OUT[role] = v;
        }
        rec.morph_changed = true;

        // A morph-menu destination takes its morph from the master that names the same number.
        if (rec.SG_MODE == SG_KIND_FLW || rec.SG_MODE == SG_KIND_LFO)
            if (const int k = first_numbered_tag (label_of (*node), "MORPHMENUDST"); k > 0)
            {
                const auto& masters = chain->masterList();
                for (size_t m = 0; m < masters.size(); ++m)
                {
                    if (masters[m] == nullptr)
                        continue;
                    const char* label = label_of (*masters[m]);
                    if (sorbel::chain::label_holds_tag (label, SG_RECORD::kTextBytes, "MORPHMENUSRC") && first_numbered_tag (label, "MORPHMENUSRC") == k)
                    {
                        rec.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = chain->get_HOST_PARAM_shape_morph ((int) m);
                        break;
                    }
                }
            }
    }

    close_target (p);
    if (chain != nullptr)
    {
        // Gives every node processor its own values back and leaves the chain without a target.
        chain->Enable_SG_EDITOR_SGC_Prop (false, -1, -1, -1);
        p.___POST (false, cmd::shape_editor_closed, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    p.COMMAND_host_display_refresh();
    p.___POST (false, cmd::multi_shape_undo, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}
}
