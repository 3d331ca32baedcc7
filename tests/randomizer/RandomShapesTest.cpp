// The shapes a randomize places by label: the Dyna display takes a wave-shape set from the
// product folder and the unison display a few generated detune curves, both chosen by the seed
// alone; a missing or damaged set leaves the display as it was.
#include "engine/chain/PresetTestSupport.h"
#include "platform/UserFolders.h"
#include "resources/WaveShapeArchive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sorbel_test;

namespace
{
juce::File wave_shape_folder()
{
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    return juce::File (product + sorbel::kWaveShapeFolderName);
}

std::vector<NIRD_SHAPE_SEGMENT_Store> segments_of (const SG& node)
{
    std::vector<NIRD_SHAPE_SEGMENT_Store> all;
    for (const auto& s : node.shapes)
        all.insert (all.end(), s->segments().begin(), s->segments().end());
    return all;
}

bool same (const std::vector<NIRD_SHAPE_SEGMENT_Store>& a, const std::vector<NIRD_SHAPE_SEGMENT_Store>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (NIRD_SHAPE_SEGMENT_Store)) == 0;
}

// The built-in instrument with two of its curve nodes labelled as the displays the randomizer
// shapes: the LFO as the Dyna display, the groove timer as the unison display.
struct Displays
{
    BuiltInChain b;
    SG* dyna = b.chain.get_SG (0, 4, 0, 0);
    SG* unison = b.chain.get_SG (0, 0, 0, 3);
    Displays()
    {
        std::strcpy (dyna->rec->SG_FINAL_LABEL, "LFO:MORPHMENUDST6:ISDYNA:NOBACK::Dyna");
        std::strcpy (unison->rec->SG_FINAL_LABEL, "*UNISON:SLAVE3:ISUNISON:MORPHMENUDST4::Unison curve");
    }
    void randomize (int category, uint64_t seed)
    {
        b.chain.random_sequence.seed_category = category;
        b.chain.random_sequence.seeds[(size_t) category] = seed;
        b.chain.SORBEL_Randomize_V1 (false, true, -1, false);
    }
};

// The built-in sets in place, as a first start leaves them once its install has ended.
void install_wave_shapes (const juce::File& folder)
{
    sorbel::resources::startWaveShapeInstall (folder);
    sorbel::resources::awaitWaveShapeInstalls();
}
}

TEST (RandomShapes, TheSeedAloneChoosesTheDisplaysShapes)
{
    install_wave_shapes (wave_shape_folder());
    Displays a, b;
    // Different shapes before: the randomize does not start from them.
    for (SG* n : { b.dyna, b.unison })
    {
        n->shapes.clear();
        n->shapes.emplace_back (NIRD_SHAPE_Store::make_default());
    }
    int dyna_placed = 0, unison_placed = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto dyna_before = segments_of (*a.dyna), unison_before = segments_of (*a.unison);
        a.randomize (7, seed);
        b.randomize (7, seed);
        if (! same (segments_of (*a.dyna), dyna_before))
        {
            ++dyna_placed;
            EXPECT_TRUE (same (segments_of (*a.dyna), segments_of (*b.dyna)));
            EXPECT_GE (a.dyna->shapes.size(), 2u);
            EXPECT_LE (a.dyna->shapes.size(), 10u);
        }
        if (! same (segments_of (*a.unison), unison_before))
        {
            ++unison_placed;
            EXPECT_TRUE (same (segments_of (*a.unison), segments_of (*b.unison)));
            EXPECT_GE (a.unison->shapes.size(), 1u);
            EXPECT_LE (a.unison->shapes.size(), 3u);
            for (const auto& s : a.unison->shapes)
                for (const auto& g : s->segments())
                    EXPECT_TRUE (g.y1 >= 0.0f && g.y1 <= 1.0f && g.y2 >= 0.0f && g.y2 <= 1.0f);
        }
    }
    // Sfx draws new shapes for most seeds.
    EXPECT_GE (dyna_placed, 5);
    EXPECT_GE (unison_placed, 5);
}

TEST (RandomShapes, AMissingOrDamagedSetLeavesTheDisplayAsItWas)
{
    const juce::File folder = wave_shape_folder();
    install_wave_shapes (folder);
    const juce::File aside = folder.getSiblingFile ("aside-" + juce::String::toHexString (juce::Random().nextInt64()));
    ASSERT_TRUE (folder.moveFileTo (aside));

    for (const bool damaged : { false, true })
    {
        SCOPED_TRACE (damaged ? "damaged" : "missing");
        folder.deleteRecursively();
        if (damaged)
        {
            // Every set's first file present but not a shape file.
            folder.createDirectory();
            for (int set = 1; set <= 505; ++set)
                folder.getChildFile ("DP_" + juce::String (set) + "_0.xml").replaceWithText ("not a shape");
        }
        Displays d;
        const auto before = segments_of (*d.dyna);
        for (uint64_t seed = 1; seed <= 8; ++seed)
        {
            d.randomize (7, seed);
            EXPECT_TRUE (same (segments_of (*d.dyna), before));
        }
    }
    folder.deleteRecursively();
    ASSERT_TRUE (aside.moveFileTo (folder));
}
