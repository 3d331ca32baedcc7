// The engine command dispatcher's handlers, one topic per file. Every handler runs on the thread
// that drives the engine end of the rings and says how its record ends; the frame
// (NIRDAudioProcessor::COMMAND_Process_Messages_ENGINE_POST_To_ENGINE, CommandDispatch.cpp) applies
// that end. The command ids are named in messages/CommandIds.h.
#pragma once

#include "messages/CommandIds.h"
#include "messages/CommandPost.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class NIRDAudioProcessor;
class NIRD_SHAPE_Store;
class SG;
using SG_SHAPE_LIST = std::vector<std::unique_ptr<NIRD_SHAPE_Store>>;

namespace sorbel::commands
{
enum class End
{
    done,          // valid := 0
    text_taken,    // the handler freed or kept the text: text := null, valid := 0
    payload_taken, // the handler freed or kept the payload: payload := null, valid := 0
    end_pass,      // the pass stops here; this record stays valid and the rest go unexecuted
    held,          // the handler placed work with the job worker: valid := 0, and the rest of the
                   // pass waits for the next pass that finds the chain free
    again,         // the handler placed work with the job worker that it needs first: the record
                   // stays valid, and it and the rest of the pass wait for the next pass that
                   // finds the chain free
    not_handled    // no handler for this id: the record stays valid and is freed unexecuted
};

// Bounds of what a command may carry: at most ten shapes per node (the payload of
// replace_shape_list is an owned list of owned stores, an SG_SHAPE_LIST), a kick reference of at
// most kMaxKickSamples samples per side.
constexpr int kMaxNodeShapes = 10;
// Shapes a reorder permutes in room of its own (a loaded patch may give a node more than the
// commands let it grow to; those are reordered through the heap).
constexpr int kOrderRoom = 64;
inline constexpr int kMaxKickSamples = 10 * 192000;

// Shared steps (CommandDispatch.cpp). The record's text as UTF-8 (empty without one).
juce::String text_of (const COMMAND_POST& r);
// Posts `id` with the node identity -1, -1, -1, -1 and `e`, nothing else.
void post_simple (NIRDAudioProcessor& p, int id, int e = 0);
// A shape that arrives in a record is checked once here: it must hold 1 .. kMaxPayloadSegments
// segments of finite values; values outside 0 .. 1 are limited to it. False: not a usable shape.
constexpr int kMaxPayloadSegments = 65536;
bool accept_payload_shape (NIRD_SHAPE_Store* store);
// A store or a list the chain no longer holds, handed to the job worker, which frees it off the
// audio thread (freed here when the processor runs without a worker). Null: nothing.
void retire_shape (NIRDAudioProcessor& p, NIRD_SHAPE_Store* shape) noexcept;
void retire_shapes (NIRDAudioProcessor& p, SG_SHAPE_LIST* list) noexcept;
// A copy of `node` for the interface, which takes it over: lent by the instance's node copies
// (`lender` is then their holder, for the record's payload2, so the interface gives it back), or
// made on the heap while every lent copy is out (`lender` null).
SG* node_copy_for_interface (NIRDAudioProcessor& p, const SG& node, void*& lender);

// Shape-editor window (EditorCommands.cpp): open (blockMode: block edit), reopen, node copy, close.
End editor_open (NIRDAudioProcessor& p, COMMAND_POST& r, bool blockMode);
End editor_reopen (NIRDAudioProcessor& p);
End node_copy (NIRDAudioProcessor& p, COMMAND_POST& r);
End editor_close (NIRDAudioProcessor& p);
// The close's steps after the grid's leave (and its tidy): the work shape at `row` erased when the
// grid was active and left in place, the node's role values and morph, then the editor's target
// cleared and the replies. Run by editor_close, or at the apply of the tidy it placed (node null:
// only the target and the replies).
void editor_close_steps (NIRDAudioProcessor& p, SG* node, int row, bool left, bool gridWasActive);

// Shape-list edits of the surface's shape menu (ShapeListCommands.cpp).
End replace_list (NIRDAudioProcessor& p, COMMAND_POST& r);
End insert_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End remove_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End start_with_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End reverse_shapes (NIRDAudioProcessor& p, COMMAND_POST& r);
End scale_shapes (NIRDAudioProcessor& p, COMMAND_POST& r);
End copy_half (NIRDAudioProcessor& p, COMMAND_POST& r, bool secondOntoFirst);
End swap_lists (NIRDAudioProcessor& p, COMMAND_POST& r);

// Shape sets of the shape menu, random and ready-made (ShapeSetCommands.cpp).
End shape_set_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// The shape editor's own shape-list edits (ShapeEditorListCommands.cpp).
End shape_list_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Settings of one node and of its shapes (NodeCommands.cpp).
End node_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Pattern-grid commands (PatternGridCommands.cpp).
End pattern_grid_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Input roles of the child-property panel (InputRoleCommands.cpp): a role's value and label, a
// role's source node created or removed.
End role_value (NIRDAudioProcessor& p, COMMAND_POST& r);
End role_source (NIRDAudioProcessor& p, COMMAND_POST& r);

// MIDI learn and the MIDI map (MidiLearnCommands.cpp).
End midi_learn (NIRDAudioProcessor& p, COMMAND_POST& r);

// Presets: loads, saves, the interface's preset list, the factory install (PresetCommands.cpp).
End preset_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// The patch randomizer (RandomizerCommands.cpp).
End randomizer_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Parameter undo and redo (UndoCommands.cpp).
End value_undo_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Requests of the control surface and the preset bar: values the chain keeps for them, labels,
// units, flashes and refreshes (SurfaceCommands.cpp).
End surface_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Files and references the user brings in: groove MIDI files, oscillator-shape files, the kick
// reference and the kick-sync switch (ImportCommands.cpp).
End import_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Notes: the preview note, the MIDI-shot notes, the MIDI reset (NoteCommands.cpp).
End note_command (NIRDAudioProcessor& p, COMMAND_POST& r);
}
