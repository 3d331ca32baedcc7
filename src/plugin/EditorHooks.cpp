// What the editor asks of the processor: the engine steps of its opening, the drive while the host
// delivers no blocks and the ring routine while the audio callback stands still. Each runs on the
// message thread in the engine's turn (EngineOwner), which the callers of the first group hold and
// the drive and the ring routine take themselves.
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

void NIRDAudioProcessor::mark_all_knobs_for_resend()
{
    if (chain != nullptr)
        sorbel::KnobRefresh::mark_all (*chain);
}

void NIRDAudioProcessor::reopen_shape_editor_for_editor()
{
    if (! shape_editor_open || chain == nullptr)
        return;
    const int rack = shape_editor_rack, level = shape_editor_level, index = shape_editor_node;
    SG* node = COMMAND_find_node (rack, level, 0, index);
    if (node == nullptr)
        return;

    const int pencil = node->rec->SG_PENCIL_MODE;
    COMMAND_morph_refresh (node);
    GUI_Update_ALL_Editor (node);
    for (SG* other : chain->modulationChain())
        if (other != nullptr)
        {
            other->rec->values_changed = true;
            other->rec->morph_changed = true;
        }
    chain->SG_EDITOR_SGC_Global_Update_to_GUI (rack, level, index, true);
    GUI_Update_editor_set_shape_from_int (node, shape_index_at ((int) node->shapes.size(), node->morph_position()));
    if (pencil == 5)
        ___POST (false, sorbel::cmd::block_edit_mode, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

void NIRDAudioProcessor::post_undo_state_for_editor()
{
    ___POST (false, sorbel::cmd::undo_state, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, (int) engine_undo.undo.size(),
             (int) engine_undo.redo.size(), nullptr, nullptr);
}

bool NIRDAudioProcessor::drive_stopped_host (juce::uint32 nowMs)
{
    const sorbel::EngineTurn turn (engine_owner, sorbel::EngineOwner::editor);
    // A slot clear or a MIDI map reset placed for the job worker is waited out: the slots (and
    // the nodes' assignments) are its until it is done.
    if (! turn.holds() || load_work_resting())
        return false;
    // A state chunk written or restored on another thread keeps its lock meanwhile.
    const juce::ScopedLock stateSl (state_lock);

    reset_held_notes();
    if (chain != nullptr)
        chain->HOST_PARAM_update_from_host (false, position.isPlaying, false, true);
    ZEPH_take_curve_result (nowMs);
    COMMAND_RING_Main_POST_Routine_ENGINE (true);

    bool sync = resync_request;
    if (chain != nullptr && chain->block_state.resync_request)
    {
        chain->block_state.resync_request = false;
        sync = true;
    }
    update_Sync (! play_head_present, sync);
    resync_request = false;
    follow_host_transport = true;

    Update_Knobs_in_SG_CHAIN (&position, editor_open);
    if (shape_editor_open && chain != nullptr)
        chain->SG_EDITOR_SGC_Global_Update_to_GUI (shape_editor_rack, shape_editor_level, shape_editor_node, false);

    Position stopped;
    stopped.resetToDefault();
    drive_buffer.clear();
    drive_midi.clear();
    if (chain != nullptr)
    {
        chain->block_state.resync_pulses = 3;
        chain->block_state.resync_seconds = std::min (chain->block_state.resync_seconds, 0.017);
        chain->block_state.pulses_after_values = false; // each pulse sets up every knob
    }
    NIRD_processBlock (stopped, drive_buffer, drive_midi);
    return true;
}

bool NIRDAudioProcessor::run_engine_ring_for_editor()
{
    const sorbel::EngineTurn turn (engine_owner, sorbel::EngineOwner::editor);
    if (turn.holds())
        COMMAND_RING_Main_POST_Routine_ENGINE (true);
    return turn.holds();
}

void NIRDAudioProcessor::reset_held_notes()
{
    resetMidiShot (true);
    midishot.shot_active = false;
    midishot.shot_legato = false;
}
