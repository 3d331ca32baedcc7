// MIDI-shot note tracking: the notes held, the shot notes with the time they were struck, the note
// the shot plays, and for every sample of a part how long the shot has been running.
#pragma once

#include "messages/ShotNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

class Engine_FX_Chain;

namespace sorbel
{
class MidiShotTracker
{
public:
    static constexpr int64_t kPositionWrapAt = 50000001;
    static constexpr int64_t kPositionWrapTo = 40000000;

    // Sizes the per-sample array for parts of up to `samples` samples (outside the audio thread).
    void prepare (int samples);

    // Clears the shot; `byMidi` (reset controllers, MIDI reset) also clears the held notes and the
    // per-sample values and tells the chain, but leaves `shot_active` as it is.
    void reset (Engine_FX_Chain* chain, bool byMidi);

    // Held notes from a block's events (not while a preset load is pending).
    void trackHeldNotes (const juce::MidiBuffer& midi);

    // A note event of a part at sample offset t.
    void noteOn (Engine_FX_Chain* chain, int note, int t);
    void noteOff (Engine_FX_Chain* chain, int note, int t);

    // Fills the per-sample values of an n-sample part for the chain's mode (0 off, 1 one-shot,
    // 2 gated).
    void fillValues (int mode, int n, Engine_FX_Chain* chain);

    // After rendering: reconcile the shot notes with the held notes (and send when they changed).
    void reconcile (Engine_FX_Chain* chain);
    // Later in the block: with nothing held, a running shot ends.
    void endWhenReleased (Engine_FX_Chain* chain);

    void send (Engine_FX_Chain* chain) const;

    std::vector<int32_t> held_notes;
    std::vector<ShotNote> shot_notes;
    bool shot_active = false;
    bool shot_legato = false;
    int64_t shot_position = -1;
    int64_t shot_release = -1;
    int32_t shot_note = -1;
    std::vector<int64_t> shot_values;
    int32_t last_shot_mode = 0;
    int32_t last_held_count = 0;
    juce::uint32 strike_count = 0; // numbers the strikes, so the newest note is known without a clock

private:
    // How many of the first values are known to be -1 (what a part without a shot reads), so that
    // a resting part's fill is made only where an earlier part left other values.
    int resting_values = 0;

    void removeHeld (int note);
    bool isHeld (int note) const;
    bool askLegato (Engine_FX_Chain* chain);
};
}
