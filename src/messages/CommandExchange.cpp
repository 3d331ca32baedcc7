// The engine end of the two command rings.
#include "messages/CommandExchange.h"
#include "messages/JobWorker.h"
#include "messages/RecordPool.h"

#include <algorithm>

namespace sorbel
{
CommandExchange::CommandExchange()
{
    // Room for a full ring in every list, so a pass never allocates on the audio thread (a trim
    // swaps the inbox with the overflow list, so both need room for held records as well).
    inbox.reserve (2 * CommandRing::kSlots);
    held.reserve (CommandRing::kSlots);
    outgoing.reserve (CommandRing::kSlots);
    overflow.reserve (2 * CommandRing::kSlots);
}

CommandExchange::~CommandExchange()
{
    clearAll();
    deleteAll (held);
}

void CommandExchange::deleteAll (std::vector<COMMAND_POST*>& records)
{
    for (auto*& record : records)
        COMMAND_POST_delete (record);
    records.clear();
}

namespace
{
// Whether freeing the record would give memory back to the heap: a record or a part of it that no
// pool lent.
bool frees_heap (const COMMAND_POST& r) noexcept
{
    const RecordPool* pool = r.pool;
    if (pool == nullptr || ! pool->lends_record (&r))
        return true;
    const auto lent = [pool] (const void* p) {
        return p == nullptr || pool->lends_block (p) || pool->lends_shape (p) || pool->lends_map (p);
    };
    return ! lent (r.payload) || ! lent (r.payload2) || ! lent (r.text);
}

// An over-long drain cut to its records from `keepFrom` on that are valid and queueable; the rest
// goes to `dispose`.
template <typename Dispose>
void trim_with (std::vector<COMMAND_POST*>& records, std::vector<COMMAND_POST*>& scratch, size_t keepFrom, Dispose&& dispose)
{
    scratch.clear();
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto* record = records[i];
        if (i >= keepFrom && record->valid && isQueueableCommandId (record->id))
            scratch.push_back (record);
        else
            dispose (record);
    }
    records.swap (scratch);
    scratch.clear();
}

// The valid records into the ring up to its free space (taken once); the rest goes to `dispose`.
template <typename Dispose>
void push_with (std::vector<COMMAND_POST*>& records, CommandRing& ring, Dispose&& dispose)
{
    const auto space = ring.freeSpace();
    const auto k = std::min<uint64_t> (space, records.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto* record = records[i];
        if (record == nullptr)
            continue;
        if (i >= k || ! record->valid || ! ring.push (record))
            dispose (record);
    }
    records.clear();
}

void destroy_record (void* p)
{
    auto* record = static_cast<COMMAND_POST*> (p);
    COMMAND_POST_delete (record);
}
}

void CommandExchange::dispose (COMMAND_POST*& record) noexcept
{
    if (record != nullptr && retirer != nullptr && frees_heap (*record))
    {
        retirer->retire_object (record, destroy_record);
        record = nullptr;
    }
    else
        COMMAND_POST_delete (record);
}

void CommandExchange::disposeAll (std::vector<COMMAND_POST*>& records) noexcept
{
    for (auto*& record : records)
        dispose (record);
    records.clear();
}

void drainRing (CommandRing& ring, std::vector<COMMAND_POST*>& into)
{
    // Count once: a record published during the drain waits for the next one.
    const auto n = ring.size();
    for (uint64_t i = 0; i < n; ++i)
    {
        COMMAND_POST* record = nullptr;
        if (! ring.pop (record))
            break;
        if (record != nullptr)
            into.push_back (record);
    }
}

void trimOverlongDrain (std::vector<COMMAND_POST*>& records, std::vector<COMMAND_POST*>& scratch, size_t keepFrom)
{
    trim_with (records, scratch, keepFrom, [] (COMMAND_POST*& r) { COMMAND_POST_delete (r); });
}

void pushIntoRing (std::vector<COMMAND_POST*>& records, CommandRing& ring)
{
    push_with (records, ring, [] (COMMAND_POST*& r) { COMMAND_POST_delete (r); });
}

void CommandExchange::drainIntoInbox()
{
    // Records held back by an earlier pass come first, in their order.
    inbox.clear();
    inbox.insert (inbox.end(), held.begin(), held.end());
    held.clear();
    drainRing (toEngine, inbox);
}

void CommandExchange::trimOverflow()
{
    if (inbox.size() > kMaxExecutedPerPass)
        trim_with (inbox, overflow, kMaxExecutedPerPass - 1, [this] (COMMAND_POST*& r) { dispose (r); });
}

void CommandExchange::holdFrom (size_t i)
{
    for (size_t k = i; k < inbox.size(); ++k)
        if (inbox[k] != nullptr && held.size() < held.capacity())
            held.push_back (inbox[k]);
        else
            dispose (inbox[k]);
    if (i < inbox.size())
        inbox.resize (i);
}

void CommandExchange::deleteInbox() { disposeAll (inbox); }

void CommandExchange::deleteOutgoing() { disposeAll (outgoing); }

void CommandExchange::pushOutgoing()
{
    push_with (outgoing, toInterface, [this] (COMMAND_POST*& r) { dispose (r); });
}

void CommandExchange::clearAll()
{
    disposeAll (outgoing);
    disposeAll (inbox);
    disposeAll (overflow);
}
}
