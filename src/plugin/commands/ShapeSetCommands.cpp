// Shape sets of the control surface's shape menu: random envelope and wobble families, a math
// cascade, a pulse-width morph, a wave-shape set from the product folder, one built-in wave as a
// fine shape, the basic morphs and the basic grooves. The sets are made by randomizer/ShapeSets;
// the commands find the node and refresh it.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "randomizer/ShapeSets.h"
#include "shapes/SG.h"
#include "shapes/WaveShapeSet.h"

namespace sorbel::commands
{
namespace
{
// A two-shape set in place of the node's list, its morph over the pair.
End two_shape_set (NIRDAudioProcessor& p, SG& node, bool made)
{
    if (! made)
        return End::done;
    node.rec->SG_SHAPE_MORPH_MODE = 2;
    p.COMMAND_morph_refresh (&node);
    return End::done;
}
}

End shape_set_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    if (r.id == cmd::wave_shape_set && r.e < 0)
        return End::done;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;

    switch (r.id)
    {
        case cmd::random_envelope_set:
            shapesets::random_envelope_set (node->shapes);
            break;
        case cmd::random_wobble_set:
            shapesets::random_wobble_set (node->shapes);
            break;
        case cmd::random_math_cascade:
            if (! shapesets::random_math_cascade (node->shapes))
                return End::done;
            node->rec->SG_SHAPE_MORPH_MODE = 2;
            p.COMMAND_morph_refresh (node);
            if (p.shape_editor_open)
                p.GUI_Update_ALL_Editor (node);
            return End::done;
        case cmd::pulse_width_morph:
            shapesets::pulse_width_morph (node->shapes, r.e);
            break;
        case cmd::builtin_wave_shape:
            shapesets::builtin_wave_shape (node->shapes, r.e);
            break;
        case cmd::wave_shape_set:
        {
            auto shapes = sorbel::load_wave_shape_set (r.e + 1, kMaxNodeShapes);
            if (shapes.empty())
                return End::done;
            node->shapes = std::move (shapes);
            break;
        }
        case cmd::basic_morph: return two_shape_set (p, *node, shapesets::basic_morph (node->shapes, r.e));
        case cmd::basic_groove: return two_shape_set (p, *node, shapesets::basic_groove (node->shapes, r.e));
        default: return End::done;
    }
    p.COMMAND_morph_refresh (node);
    return End::done;
}
}
