// The engine end of the two command rings: drain the interface-to-engine ring into the engine
// inbox, trim an overflowing inbox, and push gathered records into the engine-to-interface ring.
#pragma once

#include "messages/CommandRing.h"

#include <vector>

namespace sorbel
{
class CommandExchange
{
public:
    static constexpr size_t kMaxExecutedPerPass = 4096;

    CommandExchange();
    ~CommandExchange();

    CommandRing toInterface; // filled by the engine, emptied by the editor
    CommandRing toEngine;    // filled by the editor, emptied by the engine

    std::vector<COMMAND_POST*> inbox;     // records drained in the current pass
    std::vector<COMMAND_POST*> outgoing;  // records gathered for the interface
    std::vector<COMMAND_POST*> overflow;  // survivors while an overflowing inbox is trimmed
    std::vector<COMMAND_POST*> held;      // records a stopped pass left for the next one, in order

    // Steps of one pass, in the order the processor runs them around its dispatcher.
    void drainIntoInbox();    // empties the inbox first; the held records, then what was published
    void holdFrom (size_t i); // records i.. of the inbox wait for the next pass
    void trimOverflow();      // keeps only the records from the 4096th on
    void deleteInbox();
    void deleteOutgoing();
    void pushOutgoing();      // up to the ring's free space; the rest is deleted

    // Frees the outgoing list, the inbox and the overflow list (not the rings, nor the held
    // records, which wait like the ring's).
    void clearAll();

    static void deleteAll (std::vector<COMMAND_POST*>& records);
};
}
