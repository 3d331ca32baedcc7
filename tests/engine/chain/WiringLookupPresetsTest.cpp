// The node-processor wiring of every factory preset, each loaded into the same plug-in after the
// last (the chain's lookup kept from load to load), against the wiring by walking the list; and
// the structure repair's lists of bottom children, against those of a walk with hash tables.
#include "resources/FactoryPresets.h"
#include "support/BottomListsByHash.h"
#include "support/OfflineChordHost.h"
#include "support/WiringByWalk.h"

#include <gtest/gtest.h>

#include <string>

TEST (WiringLookupPresets, EveryFactoryPresetWiresWhatTheWalkWires)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    sorbel_test::OfflineChordHost h;
    sorbel_test::expect_wiring_as_walked (*h.p.chain, "the built-in patch");
    size_t made = 0;
    for (int k = 0; k < table.count; ++k)
    {
        sorbel_test::load_factory_preset (h, table.texts[k]);
        sorbel_test::expect_wiring_as_walked (*h.p.chain, "preset " + std::to_string (k));
        made += h.p.chain->modulationProcessors().size();
        if (HasFailure())
            break;
    }
    // The presets' structures are wired through many processors, or the comparison shows nothing.
    EXPECT_GT (made, 100u * (size_t) table.count);
}

// The repair's lists of bottom children of every factory preset, its tables kept from load to
// load, against the lists of a walk with hash tables.
TEST (WiringLookupPresets, EveryFactoryPresetListsTheBottomsTheHashedWalkLists)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    sorbel_test::OfflineChordHost h;
    size_t listed = sorbel_test::expect_bottom_lists_as_hashed (*h.p.chain, "the built-in patch").listed;
    for (int k = 0; k < table.count; ++k)
    {
        sorbel_test::load_factory_preset (h, table.texts[k]);
        listed += sorbel_test::expect_bottom_lists_as_hashed (*h.p.chain, "preset " + std::to_string (k)).listed;
        if (HasFailure())
            break;
    }
    EXPECT_GT (listed, 10u * (size_t) table.count);
}
