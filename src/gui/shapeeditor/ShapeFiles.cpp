/*
 * Turns a stretch of a shape into a file of its own and picks where and under what name shapes are
 * saved. A range from clipboardRange goes to extractRange, and the part it yields can go to
 * writeOneShape. The functions share no state; each works from its arguments alone.
 */
#include "gui/shapeeditor/ShapeFiles.h"
#include "platform/UserFolders.h"
#include "shapes/EditShape.h"
#include "shapes/SG.h"

namespace sorbel::shapeeditor
{
ViewWindow clipboardRange (bool blockMode, float blockStart, float blockEnd) noexcept
{
    // Only ends of exactly 0 and 0 count as no block. Ends set right to left are sorted, so 0.7
    // and 0.2 give 0.2..0.7.
    if (! blockMode || (blockStart == 0.0f && blockEnd == 0.0f))
        return { 0.0f, 1.0f };
    return { juce::jmin (blockStart, blockEnd), juce::jmax (blockStart, blockEnd) };
}

std::unique_ptr<NIRD_SHAPE> extractRange (const NIRD_SHAPE& shape, ViewWindow range, fast_Bezier* curves)
{
    // The chops add points to this copy, so the caller's shape stays as it is.
    NIRD_SHAPE cut (&shape);
    if (range.start > 0.0f)
        cut.Chop_Segment (range.start, curves);
    if (range.end < 1.0f)
        cut.Chop_Segment (range.end, curves);
    bool ok = false;
    auto part = std::make_unique<NIRD_SHAPE> (&cut, range.start, range.end, &ok);
    if (! ok || part->segments.empty())
        return nullptr;
    return part;
}

void writeOneShape (const SG& node, const NIRD_SHAPE& part, juce::String& path)
{
    SG carrier;
    *carrier.rec = *node.rec;
    carrier.shapes.clear();
    carrier.shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (&part));
    carrier.Update_Morph();
    carrier.delete_childs();
    carrier.Save_Shape_to_Path (path, 0);
}

juce::File saveFolder (int nodeKind)
{
    juce::String path;
    if (nodeKind == 2)
        _get_path_TOVEK_SHAPES_SEQ (path);
    else if (nodeKind == 3)
        _get_path_TOVEK_SHAPES_ENV (path);
    else
        _get_path_TOVEK_SHAPES_LFO (path);
    return juce::File (path);
}

juce::String saveStem (juce::Time when)
{
    return "Curve " + when.toString (true, true, true, false).replaceCharacter (':', '_');
}

juce::String freeSaveStem (const juce::File& folder, juce::Time when)
{
    const auto stem = saveStem (when);
    auto candidate = stem;
    // The "_0.xml" file of a stem stands for its whole set.
    for (int n = 2; folder.getChildFile (candidate + "_0.xml").exists(); ++n)
        candidate = stem + " (" + juce::String (n) + ")";
    return candidate;
}
}
