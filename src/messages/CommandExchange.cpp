// The engine end of the two command rings.
#include "messages/CommandExchange.h"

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
    scratch.clear();
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto* record = records[i];
        if (i >= keepFrom && record->valid && isQueueableCommandId (record->id))
            scratch.push_back (record);
        else
            COMMAND_POST_delete (record);
    }
    records.swap (scratch);
    scratch.clear();
}

void pushIntoRing (std::vector<COMMAND_POST*>& records, CommandRing& ring)
{
    const auto space = ring.freeSpace();
    const auto k = std::min<uint64_t> (space, records.size());

    for (size_t i = 0; i < records.size(); ++i)
    {
        auto* record = records[i];
        if (record == nullptr)
            continue;
        if (i >= k || ! record->valid || ! ring.push (record))
            COMMAND_POST_delete (record);
    }
    records.clear();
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
        trimOverlongDrain (inbox, overflow, kMaxExecutedPerPass - 1);
}

void CommandExchange::holdFrom (size_t i)
{
    for (size_t k = i; k < inbox.size(); ++k)
        if (inbox[k] != nullptr && held.size() < held.capacity())
            held.push_back (inbox[k]);
        else
            COMMAND_POST_delete (inbox[k]);
    if (i < inbox.size())
        inbox.resize (i);
}

void CommandExchange::deleteInbox() { deleteAll (inbox); }

void CommandExchange::deleteOutgoing() { deleteAll (outgoing); }

void CommandExchange::pushOutgoing() { pushIntoRing (outgoing, toInterface); }

void CommandExchange::clearAll()
{
    deleteAll (outgoing);
    deleteAll (inbox);
    deleteAll (overflow);
}
}
