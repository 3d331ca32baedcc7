// Settings of one node and of its shapes: shape tiles refreshed, the shape snapshot dropped, the
// morph mode, pencil and grid settings, the end of a child-property knob gesture, and the speed and
// carried header values of one shape.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <cmath>

namespace sorbel::commands
{
namespace
{
// Speed of shape e.
End set_shape_speed (NIRDAudioProcessor& p, SG& node, const COMMAND_POST& r)
{
    if (r.e < 0 || r.e >= (int) node.shapes.size() || ! std::isfinite (r.x))
        return End::done;
    node.shapes[(size_t) r.e]->SP = r.x;
    p.chain->request_node_refresh();
    p.COMMAND_morph_refresh (&node);
    const auto& n = *node.rec;
    p.___POST (false, cmd::shape_speed, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, r.x, 0.0f, 0.0f, r.e, 0, 0, nullptr, nullptr);
    return End::done;
}

// The two carried header values of shape e.
End set_shape_header (NIRDAudioProcessor& p, SG& node, const COMMAND_POST& r)
{
    if (r.e < 0 || r.e >= (int) node.shapes.size())
        return End::done;
    node.shapes[(size_t) r.e]->SMM = r.f;
    node.shapes[(size_t) r.e]->SMP = r.g;
    p.chain->request_node_refresh();
    p.COMMAND_morph_refresh (&node);
    p.GUI_Update_ALL_Editor (&node);
    p.GUI_Update_editor_set_shape_from_int (&node, r.e);
    return End::done;
}
}

End node_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    auto& n = *node->rec;
    switch (r.id)
    {
        case cmd::refresh_shape_tile:
            p.COMMAND_morph_refresh (node);
            p.GUI_Update_LFO_SHAPE (node, r.e);
            break;
        case cmd::refresh_all_shape_tiles:
            p.COMMAND_morph_refresh (node);
            post_simple (p, cmd::clear_shape_tiles);
            for (int i = 0; i < (int) node->shapes.size(); ++i)
                p.GUI_Update_LFO_SHAPE (node, i);
            break;
        case cmd::clear_shape_snapshot:
            if (node->extra_shapes != nullptr)
                p.UNDO_CLEAR (node, false);
            break;
        case cmd::shape_morph_mode:
            n.SG_SHAPE_MORPH_MODE = r.e;
            if (r.e > 0)
            {
                p.COMMAND_morph_refresh (node);
                p.GUI_Update_editor_set_shape_from_int (node, NIRDAudioProcessor::COMMAND_current_shape_index (node));
            }
            break;
        case cmd::pencil_mode: n.SG_PENCIL_MODE = r.e; break;
        case cmd::grid_x:
            n.SG_GRID_X = r.e;
            if (n.SG_GRID_XY_LINK == 1)
                n.SG_GRID_Y = r.e;
            break;
        case cmd::grid_y:
            n.SG_GRID_Y = r.e;
            if (n.SG_GRID_XY_LINK == 1)
                n.SG_GRID_X = r.e;
            break;
        case cmd::grid_xy_link: n.SG_GRID_XY_LINK = r.e; break;
        case cmd::grid_snap: n.SG_GRID_SNAP = r.e; break;
        case cmd::child_property_release: // a child-property knob gesture ended: the chain ends the morph drag
            if (p.chain != nullptr && std::isfinite (r.x))
                p.chain->SG_EDITOR_SGC_Set_Value_from_GUI_UP (node, r.e, r.x);
            break;
        case cmd::set_shape_speed: return set_shape_speed (p, *node, r);
        case cmd::set_shape_header: return set_shape_header (p, *node, r);
        default: break;
    }
    return End::done;
}
}
