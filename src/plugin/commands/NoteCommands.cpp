// Notes: the preview note the interface plays, the MIDI-shot notes dropped, and the reset of all
// note state in the next block.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"

namespace sorbel::commands
{
End note_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    switch (r.id)
    {
        case cmd::preview_note_on: p.preview_note_on = true; return End::done;
        case cmd::preview_note_off: p.preview_note_off = true; return End::done;
        case cmd::clear_shot_notes:
            p.midishot.shot_notes.clear();
            p.midishot.shot_release = 1;
            return End::done;
        case cmd::midi_reset: if (p.chain != nullptr) p.midi_reset_request = true; return End::done;
        default: return End::done;
    }
}
}
