// The engine end of the two command rings: drain the interface-to-engine ring into the engine
// inbox, trim an overflowing inbox, and push gathered records into the engine-to-interface ring.
#pragma once

#include "messages/CommandRing.h"

#include <vector>

namespace sorbel
{
class JobWorker;

// The steps both ends of the rings run on their own lists, the engine in its exchange pass and the
// editor in its tick.
// Appends what `ring` held when called (null slots skipped) to `into`.
void drainRing (CommandRing& ring, std::vector<COMMAND_POST*>& into);
// An over-long drain keeps only its records from position `keepFrom` on that are valid and carry a
// queueable id, in order; the rest is deleted unexecuted. `scratch` is emptied.
void trimOverlongDrain (std::vector<COMMAND_POST*>& records, std::vector<COMMAND_POST*>& scratch, size_t keepFrom);
// Pushes the valid records into `ring` up to its free space (taken once); the rest is deleted and
// the list emptied.
void pushIntoRing (std::vector<COMMAND_POST*>& records, CommandRing& ring);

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

    // From now on the records the pass itself disposes of (the executed inbox, held records that
    // do not fit, the gathered records the ring has no room for or that no editor takes) and whose
    // free would reach the heap are handed to `worker` to be freed there, so the audio thread
    // frees no interface record or payload; null frees them in place. Not owned.
    void retire_to (JobWorker* worker) noexcept { retirer = worker; }
    // Disposes of the records and empties the list, as above.
    void disposeAll (std::vector<COMMAND_POST*>& records) noexcept;

private:
    void dispose (COMMAND_POST*& record) noexcept;
    JobWorker* retirer = nullptr;
};
}
