// Which payloads a command record owns, by id: the one rule both ends apply when they free a record.
#pragma once

struct COMMAND_POST;

namespace sorbel
{
enum class PayloadKind
{
    notOwned,     // the handler that wants the payload takes it and nulls the field
    shapeStore,   // a NIRD_SHAPE_Store
    shapeList,    // a list of owned NIRD_SHAPE_Store (SG_SHAPE_LIST)
    nodeCopy,     // a copy of an SG node; a second payload names its lender (NodeCopyLender)
    displayList,  // the control surface's list of display records
    listHolder,   // an object whose last member is a list
    plainBuffer,  // a buffer allocated with std::malloc
    kickCapture,  // a completed KICK_SYNC_str
    midiMap,      // a list of the chain's MIDI map entries
    presetList    // a heap holder of shared ownership of the interface's preset list
};

PayloadKind payloadKindForId (int id) noexcept;

// The free path's steps for a record that stays (COMMAND_POST_delete then frees the record): the
// payloads its id owns, its text; what the record's pool lent goes back to the pool whatever the
// id, the rest follows the payload rule. Each field is nulled.
void releaseRecordContents (COMMAND_POST& record) noexcept;
void releaseCommandText (COMMAND_POST& record) noexcept;
}
