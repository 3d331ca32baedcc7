// Which payloads a command record owns, by id: the one rule both ends apply when they free a record.
#pragma once

namespace sorbel
{
enum class PayloadKind
{
    notOwned,     // the handler that wants the payload takes it and nulls the field
    shapeStore,   // a NIRD_SHAPE_Store
    shapeList,    // a list of owned NIRD_SHAPE_Store (SG_SHAPE_LIST)
    nodeCopy,     // a copy of an SG node
    displayList,  // the control surface's list of display records
    listHolder,   // an object whose last member is a list
    plainBuffer,  // a buffer allocated with std::malloc
    kickCapture,  // a completed KICK_SYNC_str
    midiMap,      // a list of the chain's MIDI map entries
    presetList    // a heap holder of shared ownership of the interface's preset list
};

PayloadKind payloadKindForId (int id) noexcept;
}
