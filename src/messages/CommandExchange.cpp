// The engine end of the two command rings.
#include "messages/CommandExchange.h"

namespace sorbel
{
CommandExchange::CommandExchange()
{
    // Room for a full ring in every list, so a pass never allocates on the audio thread.
    inbox.reserve (2 * CommandRing::kSlots);
    held.reserve (CommandRing::kSlots);
    outgoing.reserve (CommandRing::kSlots);
    overflow.reserve (kMaxExecutedPerPass);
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

void CommandExchange::drainIntoInbox()
{
    inbox.clear();
    inbox.insert (inbox.end(), held.begin(), held.end());
    held.clear();
    // Count once: a record the interface publishes during the drain waits for the next pass.
    const auto n = toEngine.size();
    for (uint64_t i = 0; i < n; ++i)
    {
        COMMAND_POST* record = nullptr;
        if (! toEngine.pop (record))
            break;
        if (record != nullptr)
            inbox.push_back (record);
    }
}

void CommandExchange::trimOverflow()
{
    if (inbox.size() <= kMaxExecutedPerPass)
        return;

    overflow.clear();
    for (size_t i = 0; i < inbox.size(); ++i)
    {
        auto* record = inbox[i];
        const bool survives = i >= kMaxExecutedPerPass - 1
                              && record->valid && isQueueableCommandId (record->id);
        if (survives)
            overflow.push_back (record);
        else
            COMMAND_POST_delete (record);
    }
    inbox.swap (overflow);
    overflow.clear();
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

void CommandExchange::pushOutgoing()
{
    const auto space = toInterface.freeSpace();
    const auto k = std::min<uint64_t> (space, outgoing.size());

    for (size_t i = 0; i < outgoing.size(); ++i)
    {
        auto* record = outgoing[i];
        if (record == nullptr)
            continue;
        if (i >= k || ! record->valid || ! toInterface.push (record))
            COMMAND_POST_delete (record);
    }
    outgoing.clear();
}

void CommandExchange::clearAll()
{
    deleteAll (outgoing);
    deleteAll (inbox);
    deleteAll (overflow);
}
}
