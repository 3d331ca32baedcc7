// The engine end of the command rings: one exchange pass and the gathering of the engine outboxes.
#include "plugin/PluginProcessor.h"

void NIRDAudioProcessor::COMMAND_POST_delete_AP (COMMAND_POST** record)
{
    if (record == nullptr || *record == nullptr)
        return;
    COMMAND_POST_delete (*record);
}

void NIRDAudioProcessor::Clear_All_POST() { rings.clearAll(); }

// The editor's own flag, not the framework's editor pointer: reading that takes a lock which the
// message thread holds while it builds an editor, and the editor being built may wait for the
// engine's turn that this thread holds.
bool NIRDAudioProcessor::hasActiveEditor() const { return editor_open.load(); }

void NIRDAudioProcessor::COMMAND_get_ENGINE_POST_To_GUI (std::vector<COMMAND_POST*>* out, bool dropWithoutEditor)
{
    fill_all_posts (out);
    if (chain != nullptr)
        chain->COMMAND_get_ENGINE_POST_To_GUI (out);

    if (dropWithoutEditor && ! out->empty() && ! hasActiveEditor())
        rings.disposeAll (*out);
}

void NIRDAudioProcessor::COMMAND_RING_Main_POST_Routine_ENGINE (bool dropWithoutEditor)
{
    // The block published the morph readings before this pass unless nothing wanted them then
    // (asked before the finished jobs are applied, as the block asked it); the records a command
    // pass runs may read them, so such a block publishes them now, still as they stood then.
    const bool blockPublished = engine_owner.holder() != sorbel::EngineOwner::audio || morph_readings_wanted();
    apply_finished_jobs();
    if (! jobs_hold_chain())
    {
        rings.drainIntoInbox();
        if (! blockPublished && chain != nullptr && ! rings.inbox.empty())
            chain->publish_morph_readings();
        rings.trimOverflow();
        COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (rings.inbox);
        rings.deleteInbox();
    }
    rings.deleteOutgoing();
    COMMAND_get_ENGINE_POST_To_GUI (&rings.outgoing, dropWithoutEditor);
    rings.pushOutgoing();
}

// The dispatcher over the drained records is in CommandDispatch.cpp.
