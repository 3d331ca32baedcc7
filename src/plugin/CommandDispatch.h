// The engine command dispatcher's handlers, one group per file. Every handler runs on the thread
// that drives the engine end of the rings and says how its record ends; the frame
// (NIRDAudioProcessor::COMMAND_Process_Messages_ENGINE_POST_To_ENGINE) applies that end.
#pragma once

#include "messages/CommandPost.h"

class NIRDAudioProcessor;
class NIRD_SHAPE_Store;
class SG;

namespace sorbel::commands
{
enum class End
{
    done,          // valid := 0
    text_taken,    // the handler freed or kept the text: text := null, valid := 0
    payload_taken, // the handler freed or kept the payload: payload := null, valid := 0
    end_pass,      // the pass stops here; this record stays valid and the rest go unexecuted
    not_handled    // no handler for this id: the record stays valid and is freed unexecuted
};

// The id ranges the frame hands out.
constexpr int kFirstEngineCommand = 1002;
constexpr int kLastEngineCommand = 1129;
constexpr int kLastTableCommand = 1042;

// Payload of 1014: an owned list of owned stores (a SG_SHAPE_LIST).
constexpr int kMaxNodeShapes = 10;

// Shape-editor window: 1002 and 1003 (blockMode), 1004, 1006, 1007.
End editor_open (NIRDAudioProcessor& p, COMMAND_POST& r, bool blockMode);
End editor_reopen (NIRDAudioProcessor& p);
End node_copy (NIRDAudioProcessor& p, COMMAND_POST& r);
End editor_close (NIRDAudioProcessor& p);

// Shape-list edits: 1014, 1018 .. 1022, 1025 .. 1027.
End replace_list (NIRDAudioProcessor& p, COMMAND_POST& r);
End insert_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End remove_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End start_with_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End reverse_shapes (NIRDAudioProcessor& p, COMMAND_POST& r);
End scale_shapes (NIRDAudioProcessor& p, COMMAND_POST& r);
End copy_half (NIRDAudioProcessor& p, COMMAND_POST& r, bool secondOntoFirst);
End swap_lists (NIRDAudioProcessor& p, COMMAND_POST& r);

// Random shape sets: 1023, 1024, 1029, 1031.
End random_envelope_set (NIRDAudioProcessor& p, COMMAND_POST& r);
End random_wobble_set (NIRDAudioProcessor& p, COMMAND_POST& r);
End random_math_cascade (NIRDAudioProcessor& p, COMMAND_POST& r);
End pulse_width_morph (NIRDAudioProcessor& p, COMMAND_POST& r);

// Library and basic sets: 1028, 1030, 1032, 1033.
End wave_shape_set (NIRDAudioProcessor& p, COMMAND_POST& r);
End builtin_wave_shape (NIRDAudioProcessor& p, COMMAND_POST& r);
End basic_morph (NIRDAudioProcessor& p, COMMAND_POST& r);
End basic_groove (NIRDAudioProcessor& p, COMMAND_POST& r);

// MIDI learn: 1035 .. 1042.
End midi_learn (NIRDAudioProcessor& p, COMMAND_POST& r);

// The preset commands (1009 .. 1013, 1016, 1017, 1034), in a file of their own.
End preset_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Commands 1043 .. 1129, in a file of their own.
End later_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// A shape that arrives in a record is checked once here: it must hold 1 .. kMaxPayloadSegments
// segments of finite values; values outside 0 .. 1 are limited to it. False: not a usable shape.
constexpr int kMaxPayloadSegments = 65536;
bool accept_payload_shape (NIRD_SHAPE_Store* store);
}
