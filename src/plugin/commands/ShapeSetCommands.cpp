// Shape sets of the control surface's shape menu: random envelope and wobble families, a math
// cascade, a pulse-width morph, a wave-shape set from the product folder, one built-in wave as a
// fine shape, the basic morphs and the basic grooves. The sets are made by randomizer/ShapeSets
// on the job worker, from a copy of the node's shapes, and swapped in between blocks.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/commands/ShapeSetJob.h"
#include "plugin/PluginProcessor.h"
#include "randomizer/ShapeSets.h"
#include "shapes/SG.h"
#include "shapes/WaveShapeSet.h"

namespace sorbel::commands
{
std::unique_ptr<ShapeSetResult> prepare_shape_set (const ShapeSetRequest& request)
{
    if (request.node == nullptr)
        return nullptr;
    // The node's shapes as they are: some sets keep or grow them.
    SG_SHAPE_LIST shapes;
    shapes.reserve (request.node->shapes.size());
    for (const auto& s : request.node->shapes)
        shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));

    auto result = std::make_unique<ShapeSetResult>();
    result->structure_revision = request.structure_revision;
    bool made = true;
    switch (request.id)
    {
        case cmd::random_envelope_set: shapesets::random_envelope_set (shapes); break;
        case cmd::random_wobble_set: shapesets::random_wobble_set (shapes); break;
        case cmd::random_math_cascade:
            // The cascade keeps the leading shapes (all but the trailing ones an earlier cascade
            // added) where they are.
            result->keep_leading = (int) shapes.size();
            while (result->keep_leading >= 2 && shapes[(size_t) result->keep_leading - 1]->SMM != 0)
                --result->keep_leading;
            made = shapesets::random_math_cascade (shapes);
            result->morph_mode = 2;
            result->refresh_editor = true;
            break;
        case cmd::pulse_width_morph: shapesets::pulse_width_morph (shapes, request.e); break;
        case cmd::builtin_wave_shape: shapesets::builtin_wave_shape (shapes, request.e); break;
        case cmd::wave_shape_set:
        {
            auto loaded = sorbel::load_wave_shape_set (request.e + 1, kMaxNodeShapes);
            made = ! loaded.empty();
            shapes = std::move (loaded);
            break;
        }
        // A two-shape set in place of the node's list, its morph over the pair.
        case cmd::basic_morph:
            made = shapesets::basic_morph (shapes, request.e);
            result->morph_mode = 2;
            break;
        case cmd::basic_groove:
            made = shapesets::basic_groove (shapes, request.e);
            result->morph_mode = 2;
            break;
        default: made = false; break;
    }
    if (! made)
        return nullptr;
    // The morph result for where the node's morph stands once the set's mode is applied.
    auto at = request.morph;
    if (result->morph_mode >= 0)
        at.mode = result->morph_mode;
    result->swap = ShapeSwap::make (request.node, std::move (shapes), at);
    return result;
}

End shape_set_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    if (r.id == cmd::wave_shape_set && r.e < 0)
        return End::done;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr || p.chain == nullptr)
        return End::done;
    ShapeSetRequest request;
    request.node = node;
    request.id = r.id;
    request.e = r.e;
    request.structure_revision = p.chain->structure_revision;
    request.morph = p.chain->morph_reading (node);
    if (p.jobs != nullptr)
        return p.jobs->submit (job::shape_set, &request, sizeof (request)) != 0 ? End::held : End::done;
    if (auto result = prepare_shape_set (request))
        p.apply_shape_set (*result);
    return End::done;
}
}
