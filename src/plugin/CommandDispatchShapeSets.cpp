// Ready-made shape sets from the control surface's shape menu: a wave-shape set from the product
// folder (1028), one built-in wave as a fine shape (1030), the basic morphs (1032) and the basic
// grooves (1033).
#include "plugin/CommandDispatch.h"
#include "plugin/EditorShapes.h"
#include "plugin/PluginProcessor.h"
#include "resources/BuiltinWaves.h"
#include "shapes/FactoryShapes.h"
#include "shapes/SG.h"
#include "shapes/WaveShapeSet.h"

#include <array>
#include <cmath>
#include <memory>

namespace sorbel::commands
{
namespace
{
using Segments = std::initializer_list<NIRD_SHAPE_SEGMENT_Store>;

// Each segment is listed as start x, start y, two middle values, end x, end y. The elements of an
// initializer list are const, so push_segment is handed a reference and the list itself stays
// unchanged.
std::unique_ptr<NIRD_SHAPE_Store> shape_of (Segments segments)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    for (const auto& s : segments)
        store->push_segment (s);
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> sine_shape (float amplitude, float centre)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    _fill_shape_with_RSG_sine (store.get(), 0, amplitude, centre, 0.0f);
    return store;
}

std::unique_ptr<NIRD_SHAPE_Store> factory_flat (bool midLevel)
{
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    _fill_factory_shape (store.get(), 0, true, midLevel);
    return store;
}

// A negative level keeps the peak; a level from 0 up flattens both segments to that height. The
// flat version keeps the break at 0.5, so shapes A and B of morphs 2 and 5 have the same two
// segments.
std::unique_ptr<NIRD_SHAPE_Store> triangle (float level = -1.0f)
{
    auto store = shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
    if (level >= 0.0f)
        for (auto& s : store->segments_for_edit())
            s.y1 = s.y2 = level;
    return store;
}

// The jumps are segments of zero width, at x 0.5 and x 1.0. The last one drops back to 0, the
// height at which the first segment starts.
std::unique_ptr<NIRD_SHAPE_Store> square()
{
    return shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f },
                       { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f }, { 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
}

// Shape A or B of basic morph e (0 .. 6).
std::unique_ptr<NIRD_SHAPE_Store> basic_morph_shape (int e, bool second)
{
    switch (e)
    {
        case 0: return second ? shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } })
                              : shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
        case 1: return second ? sine_shape (0.5f, 0.5f) : sine_shape (0.0f, 0.0f);
        case 2: return second ? triangle() : triangle (0.0f);
        case 3: return second ? square() : factory_flat (false);
        case 4: return second ? sine_shape (0.5f, 0.5f) : sine_shape (0.0f, 0.5f);
        case 5: return second ? triangle() : triangle (0.5f);
        default: return second ? square() : factory_flat (true);
    }
}

// Grooves 0 to 2 share the straight ramp as shape A; groove 3 pairs a valley with a peak.
std::unique_ptr<NIRD_SHAPE_Store> basic_groove_shape (int e, bool second)
{
    // The array behind this list lives only as long as ramp, so it may be passed to shape_of here
    // but not kept or returned.
    const Segments ramp = { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } };
    switch (e)
    {
        case 0: return second ? shape_of ({ { 0.0f, 0.0f, 0.8f, 0.2f, 1.0f, 1.0f } }) : shape_of (ramp);
        case 1: return second ? shape_of ({ { 0.0f, 0.0f, 0.2f, 0.8f, 1.0f, 1.0f } }) : shape_of (ramp);
        case 2: return second ? shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } }) : shape_of (ramp);
        default:
            return second ? shape_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } })
                          : shape_of ({ { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
    }
}

// Shape A goes in at index 0 and B at index 1. The range test on r.e is needed because the default
// branch of both makers would otherwise accept a wrong number.
End two_shape_set (NIRDAudioProcessor& p, COMMAND_POST& r, int choices,
                   std::unique_ptr<NIRD_SHAPE_Store> (*make) (int, bool))
{
    // A choice the menu does not offer leaves the node as it is rather than without shapes.
    if (r.e < 0 || r.e >= choices)
        return End::done;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    node->shapes.clear();
    node->shapes.push_back (make (r.e, false));
    node->shapes.push_back (make (r.e, true));
    node->rec->SG_SHAPE_MORPH_MODE = 2;
    // The refresh comes last, once both shapes and the morph mode are in place.
    p.COMMAND_morph_refresh (node);
    return End::done;
}
}

End wave_shape_set (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    if (r.e < 0)
        return End::done;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    // Set numbers start at 1, so r.e 0 loads set 1. The result is held apart first: an empty one
    // leaves the node's present shapes alone.
    auto shapes = sorbel::load_wave_shape_set (r.e + 1, kMaxNodeShapes);
    if (shapes.empty())
        return End::done;
    node->shapes = std::move (shapes);
    p.COMMAND_morph_refresh (node);
    return End::done;
}

End builtin_wave_shape (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    using namespace sorbel::resources;
    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    if (node == nullptr)
        return End::done;
    // As unsigned, a negative r.e becomes a huge number, so one comparison rejects both ends of
    // the range.
    if ((unsigned) r.e >= (unsigned) kBuiltinWaveCount)
    {
        p.COMMAND_morph_refresh (node);
        return End::done;
    }

    constexpr int n = kBuiltinWaveLength;
    std::array<float, n> s {};
    const float* wave = builtin_wave_data + (size_t) r.e * n;
    for (int i = 0; i < n; ++i)
    {
        s[(size_t) i] = std::isfinite (wave[i]) ? wave[i] : 0.0f;
        // One sample outside -1 .. 1 refuses the whole wave, since the scaling below would leave 0
        // .. 1: 1.2 would give 1.1. The node still has its old shapes here.
        if (s[(size_t) i] < -1.0f || s[(size_t) i] > 1.0f)
        {
            p.COMMAND_morph_refresh (node);
            return End::done;
        }
    }

    std::array<float, 2 * n> v {};
    for (int i = 0; i < n; ++i)
    {
        v[(size_t) (2 * i)] = s[(size_t) i];
        // Odd entries are midpoints, so samples 0 and 1 become 0, 0.5, 1. The modulo pairs the
        // last sample with the first.
        v[(size_t) (2 * i + 1)] = 0.5f * (s[(size_t) i] + s[(size_t) ((i + 1) % n)]);
    }

    auto store = std::make_unique<NIRD_SHAPE_Store>();
    store->LI = true;
    store->ST = 0.0f;
    store->SP = 1.0f;
    constexpr int m = 2 * n;
    store->segments_for_edit().reserve ((size_t) m);
    // Segment k runs from point k to point k + 1, with -1, 0 and 1 mapped to 0, 0.5 and 1. The
    // last segment ends at the height of point 0, which closes the cycle without a step.
    for (int k = 0; k < m; ++k)
        store->push_segment ({ (float) k / (float) m, 0.5f * v[(size_t) k] + 0.5f, 0.5f, 0.5f,
                               (float) (k + 1) / (float) m, 0.5f * v[(size_t) ((k + 1) % m)] + 0.5f });

    node->shapes.clear();
    node->shapes.push_back (std::move (store));
    p.COMMAND_morph_refresh (node);
    return End::done;
}

// The count must match the cases of basic_morph_shape: a larger one would let extra numbers fall
// into its default, which is morph 6.
End basic_morph (NIRDAudioProcessor& p, COMMAND_POST& r) { return two_shape_set (p, r, 7, basic_morph_shape); }

End basic_groove (NIRDAudioProcessor& p, COMMAND_POST& r) { return two_shape_set (p, r, 4, basic_groove_shape); }
}
