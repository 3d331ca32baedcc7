// The shape editor's files: the part of a shape that copy writes to the clipboard file, the folder
// and the name under which shapes are saved.
#pragma once

#include "gui/shapeeditor/ShapeEditorRules.h"

#include <juce_core/juce_core.h>

#include <memory>

class fast_Bezier;
class NIRD_SHAPE;
class SG;

namespace sorbel::shapeeditor
{
// The range copy and paste work on: the block in block mode (0..1 when it is empty), else 0..1.
ViewWindow clipboardRange (bool blockMode, float blockStart, float blockEnd) noexcept;

// The part of `shape` within `range`, rescaled to a shape of its own; null when nothing remains.
std::unique_ptr<NIRD_SHAPE> extractRange (const NIRD_SHAPE& shape, ViewWindow range, fast_Bezier* curves);

// Writes `part` as a one-shape file at `path`, through a node that carries `node`'s record.
void writeOneShape (const SG& node, const NIRD_SHAPE& part, juce::String& path);

// The shapes folder of a node kind: SEQ for 2, ENV for 3, LFO for every other kind.
juce::File saveFolder (int nodeKind);

// "Curve " and the local date and time to the second (':' made '_').
juce::String saveStem (juce::Time when);
// The stem for a save at `when` that overwrites nothing in `folder`: the plain stem, or the stem
// with " (2)", " (3)" ... when a set of that stem exists (two saves within one second).
juce::String freeSaveStem (const juce::File& folder, juce::Time when);
}
