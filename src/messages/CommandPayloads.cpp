// Payload ownership of command records and the routine that frees a record.
#include "messages/CommandPayloads.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"
#include "messages/MidiMapList.h"
#include "messages/EditorStateRecord.h"
#include "messages/KickSync.h"
#include "messages/PresetInfoList.h"
#include "shapes/SG.h"
#include "shapes/ShapeStore.h"

#include <cstdlib>

namespace sorbel
{
PayloadKind payloadKindForId (int id) noexcept
{
    switch (id)
    {
        case 506: case 517: case 556: case 558:
        case 1018: case 1019: case 1020: case 1057: case 1059: case 1066: case 1067:
            return PayloadKind::shapeStore;
        // The dispatcher always takes a shape list; one that goes unexecuted (a trimmed inbox, a
        // pass ended early) is freed here rather than lost.
        case 1014:
            return PayloadKind::shapeList;
        case 550: case 552: case 553: case 1063:
            return PayloadKind::nodeCopy;
        case 515:
            return PayloadKind::displayList;
        case 580:
            return PayloadKind::listHolder;
        case 1071: case 1111:
        case 585:                                     // the nine category seeds
        case 586:                                     // the oscillator engine's 128 note levels
        case 1010: case 1011: case 1012: case 1013: case 1017: // 8-bit texts beside the path
            return PayloadKind::plainBuffer;
        case 1034:
            return PayloadKind::presetList;
        // The interface takes these over; a record dropped on the way (no editor, a full ring)
        // must not leak them.
        case 540:
            return PayloadKind::kickCapture;
        case 568:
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
}
}

void COMMAND_POST_delete (COMMAND_POST*& record)
{
    if (record == nullptr)
        return;

    if (sorbel::isQueueableCommandId (record->id))
    {
        sorbel::deleteOwnedPayload (sorbel::payloadKindForId (record->id), record->payload);
        if (record->id == 517)
            sorbel::deleteOwnedPayload (sorbel::PayloadKind::plainBuffer, record->payload2);
        if (record->id == 1010) // a parsed preset the load did not take over
            delete static_cast<juce::XmlElement*> (record->payload2);
        delete[] record->text;
    }
    delete record;
    record = nullptr;
}
