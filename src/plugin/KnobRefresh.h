// The periodic knob refresh: at most every 66 ms (6 ms with fast animation) the knobs of the
// control surface learn the positions, values, morph shapes and display trails of the nodes that
// feed them, and a curve display the voices its module reported beside the curve and the math
// transforms its morph stands between (cmd::knob_display), and the chain's display-list notice is relayed
// (cmd::activity_blink). When an editor
// opens, every knob is sent again for eleven refreshes.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class Engine_FX_Chain;
class NIRD_SHAPE_Store;
class POST_COMMAND;
class SG;

namespace sorbel
{
// The second payload of cmd::knob_display: a plain record in a pooled block, or std::malloc'd
// where the outbox does not lend (released by whoever holds the record last).
struct KnobTrailReport
{
    float positions[2];
    float values[2];
    float brightnesses[2];
    int32_t slot;
    bool flag;
    bool playing;
    int32_t shot_mode;
};

class KnobRefresh
{
public:
    static constexpr juce::uint32 kPeriodMs = 66;
    static constexpr juce::uint32 kFastPeriodMs = 6;
    static constexpr int kMaxPostedSegments = 512;

    // now: the millisecond counter at construction.
    explicit KnobRefresh (juce::uint32 now) noexcept : last_refresh_ms (now) {}

    // One call of the block road (or of the editor's drive while the host is stopped). now: the
    // millisecond counter; fast: the fast-animation preference; position: the host position or
    // null; editorOpen: an editor shows the surface; shapeEditorOpen: the shape editor covers it.
    // cmd::activity_blink goes to `outbox` (the processor's), cmd::knob_display to the chain's.
    // Returns whether the period had passed (and the refresh ran).
    bool run (Engine_FX_Chain* chain, POST_COMMAND& outbox, juce::uint32 now, bool fast,
              const juce::AudioPlayHead::CurrentPositionInfo* position, bool editorOpen, bool shapeEditorOpen);

    // Replaces a shape of more than 512 segments by 512 straight segments over the same x range,
    // through break points jittered by a fixed-seed generator (the same shape always gives the
    // same points); end points exact.
    static void resample_to_512 (NIRD_SHAPE_Store& shape);
    // The same from `source` into `out` (which takes the source's header); out may be source.
    static void resample_to_512 (const NIRD_SHAPE_Store& source, NIRD_SHAPE_Store& out);

    // The copy of a morph shape a knob display carries, with at most 512 segments, in the
    // outbox's shape storage; null when none is free.
    static NIRD_SHAPE_Store* copy_for_posting (POST_COMMAND& outbox, const NIRD_SHAPE_Store& source);

    // Every modulation node sends all its knob values at the next refresh.
    static void mark_all (Engine_FX_Chain& chain);

    juce::uint32 last_refresh_ms;

private:
    void refresh_node (Engine_FX_Chain& chain, SG& node, const juce::AudioPlayHead::CurrentPositionInfo* position);
    void editor_edge (Engine_FX_Chain& chain, bool editorOpen);
};
}
