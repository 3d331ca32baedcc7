/*
 * Loads the numbered XML shapes of one set from the product folder, one file after another,
 * waiting first for pending installs so that a file still to be written is not taken for the end
 * of the set.
 */
#include "shapes/WaveShapeSet.h"

#include "platform/UserFolders.h"
#include "resources/WaveShapeArchive.h"

namespace sorbel
{
SG_SHAPE_LIST load_wave_shape_set (int set, int max_shapes)
{
    juce::String product;
    _get_path_TOVEK_CURRENT_PLUGIN (product);
    const juce::String folder = product + kWaveShapeFolderName + "/";

    // On a first start the folder may still be being written beside the instance.
    resources::awaitWaveShapeInstalls();
    SG_SHAPE_LIST shapes;
    for (int k = 0; (int) shapes.size() < max_shapes; ++k)
    {
        juce::String path = folder + "DP_" + juce::String (set) + "_" + juce::String (k) + ".xml";
        if (! juce::File (path).existsAsFile())
            break;
        std::unique_ptr<NIRD_SHAPE_Store> shape (SG::Load_Current_Shape_from_Path (path));
        // A failed load ends the set instead of leaving a hole, so a shape's index in the list
        // equals its file number k.
        if (shape == nullptr || shape->segment_count() == 0)
            break;
        shapes.push_back (std::move (shape));
    }
    return shapes;
}
}
