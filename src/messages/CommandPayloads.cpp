// Payload ownership of command records and the routine that frees a record.
#include "messages/CommandPayloads.h"
#include "messages/CommandPost.h"
#include "messages/EditorStateRecord.h"
#include "messages/FFX_Element.h"
#include "messages/KickSync.h"
#include "messages/MidiMapList.h"
#include "messages/NodeCopyLender.h"
#include "messages/PresetInfoList.h"
#include "messages/RecordPool.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <cstdlib>

namespace sorbel
{
PayloadKind payloadKindForId (int id) noexcept
{
    switch (id)
    {
        case cmd::shape_tile: case cmd::knob_display: case cmd::control_wavetable: case cmd::shape_editor_shape: case cmd::morph_preview_shape:
        case cmd::insert_shape: case cmd::remove_shape: case cmd::start_with_shape: case cmd::take_shape_curve:
        case cmd::replace_shape: case cmd::insert_shape_at_current: case cmd::append_shape:
        case cmd::shape_replace: // the interface copies the composer's shown shape; the record frees it
            return PayloadKind::shapeStore;
        // The dispatcher always takes a shape list; one that goes unexecuted (a trimmed inbox, a
        // pass ended early) is freed here rather than lost.
        case cmd::replace_shape_list:
            return PayloadKind::shapeList;
        case cmd::shape_editor_node: case cmd::pattern_grid_node: case cmd::shape_editor_node_refresh:
        case cmd::copy_node_shapes:
            return PayloadKind::nodeCopy;
        case cmd::display_list:
            return PayloadKind::displayList;
        case cmd::node_editor_state:
            return PayloadKind::listHolder;
        case cmd::reorder_shapes: case cmd::kick_reference:
        case cmd::random_seeds: // the nine category seeds
        case cmd::note_levels:  // the oscillator engine's 128 note levels
        // 8-bit texts beside the path
        case cmd::load_preset: case cmd::load_preset_lock_0: case cmd::load_preset_lock_2: case cmd::load_preset_lock_1:
        case cmd::save_preset:
            return PayloadKind::plainBuffer;
        case cmd::preset_list:
            return PayloadKind::presetList;
        // The interface takes these over; a record dropped on the way (no editor, a full ring)
        // must not leak them.
        case cmd::kick_sync_capture:
            return PayloadKind::kickCapture;
        case cmd::midi_learn_state:
            return PayloadKind::midiMap;
        default:
            return PayloadKind::notOwned;
    }
}

namespace
{
void deleteOwnedPayload (PayloadKind kind, void* payload)
{
    if (payload == nullptr)
        return;

    switch (kind)
    {
        case PayloadKind::plainBuffer:
            std::free (payload);
            break;
        case PayloadKind::shapeStore:
            delete static_cast<NIRD_SHAPE_Store*> (payload);
            break;
        case PayloadKind::shapeList:
            delete static_cast<SG_SHAPE_LIST*> (payload);
            break;
        case PayloadKind::nodeCopy:
            delete static_cast<SG*> (payload);
            break;
        case PayloadKind::kickCapture:
            delete static_cast<KICK_SYNC_str*> (payload);
            break;
        case PayloadKind::midiMap:
            delete static_cast<MidiMapList*> (payload);
            break;
        case PayloadKind::presetList:
            delete static_cast<PresetInfoHolder*> (payload);
            break;
        case PayloadKind::displayList:
        {
            auto* list = static_cast<std::vector<FFX_Element*>*> (payload);
            for (auto* e : *list)
                delete e;
            delete list;
            break;
        }
        case PayloadKind::listHolder:
            delete static_cast<SG_EDITOR_SGC_GUI_RECORD*> (payload);
            break;
        case PayloadKind::notOwned:
            break;
    }
}

// Gives `payload` back when the pool lent it (whatever the id says: a lent slot is never left
// behind); true when it did.
bool givePooledPayload (RecordPool* pool, PayloadKind kind, void* payload) noexcept
{
    if (pool == nullptr || payload == nullptr)
        return false;
    if (pool->lends_block (payload))
    {
        // The typed payloads a block holds were built in place; the plain ones need nothing.
        if (kind == PayloadKind::listHolder)
            static_cast<SG_EDITOR_SGC_GUI_RECORD*> (payload)->~SG_EDITOR_SGC_GUI_RECORD();
        pool->give_block (payload);
        return true;
    }
    if (pool->lends_shape (payload))
    {
        pool->give_shape (static_cast<NIRD_SHAPE_Store*> (payload));
        return true;
    }
    if (pool->lends_map (payload))
    {
        pool->give_map (static_cast<MidiMapList*> (payload));
        return true;
    }
    return false;
}

// The payload rule by id for the second payload: knob displays carry their trail there, value
// texts and tool messages their pending request, preset loads a parsed preset the load did not
// take over.
void releasePayload2 (COMMAND_POST& record, bool queueable)
{
    void* p = record.payload2;
    record.payload2 = nullptr;
    if (givePooledPayload (record.pool, PayloadKind::plainBuffer, p) || ! queueable)
        return;
    if (record.id == cmd::knob_display || record.id == cmd::knob_value_text || record.id == cmd::tool_message)
        deleteOwnedPayload (PayloadKind::plainBuffer, p);
    else if (record.id == cmd::load_preset)
        delete static_cast<juce::XmlElement*> (p);
}
}

void releaseCommandText (COMMAND_POST& record) noexcept
{
    char* text = record.text;
    record.text = nullptr;
    if (text == nullptr)
        return;
    if (record.pool != nullptr && record.pool->lends_block (text))
        record.pool->give_block (text);
    else
        delete[] text;
}

void releaseRecordContents (COMMAND_POST& record) noexcept
{
    // Outside the queueable range a heap record is freed alone: its fields were never filled by a
    // sender that knows the payload rule.
    const bool queueable = isQueueableCommandId (record.id);
    const auto kind = payloadKindForId (record.id);
    void* p = record.payload;
    record.payload = nullptr;
    // A node copy goes back to the lender its record names, on whatever thread the record is
    // freed (the lender's take-back frees nothing); one it did not lend is freed as any copy.
    if (kind == PayloadKind::nodeCopy && queueable && record.payload2 != nullptr)
    {
        auto* lender = static_cast<NodeCopyLender*> (record.payload2);
        record.payload2 = nullptr;
        if (p != nullptr && lender->take_back (static_cast<SG*> (p)))
            p = nullptr;
    }
    if (! givePooledPayload (record.pool, kind, p) && queueable)
        deleteOwnedPayload (kind, p);
    releasePayload2 (record, queueable);
    if (queueable || (record.pool != nullptr && record.pool->lends_block (record.text)))
        releaseCommandText (record);
}
}

void COMMAND_POST_delete (COMMAND_POST*& record)
{
    if (record == nullptr)
        return;

    sorbel::releaseRecordContents (*record);
    if (record->pool != nullptr && record->pool->lends_record (record))
        record->pool->give_record (record);
    else
        delete record;
    record = nullptr;
}
