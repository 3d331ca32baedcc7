// The node processors a sub-block calls between the chain's set-up passes.
#include "engine/chain/NodeRunList.h"

#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

void NodeRunList::reserve (size_t processors)
{
    entries.reserve (processors);
    merged.reserve (processors);
}

void NodeRunList::clear() noexcept
{
    entries.clear();
    is_built = false;
}

uint32_t NodeRunList::mirrored_bits (const SG_Processor& p) noexcept
{
    return std::bit_cast<uint32_t> (p.out[0]);
}

void NodeRunList::fill_entry (SG_Processor* p, uint32_t index, Work work, Entry& e) noexcept
{
    e = Entry {};
    e.processor = p;
    e.index = index;
    if (work == Work::mirror)
    {
        // The set-up pass just called it: its stream holds the position it mirrors.
        e.position = &p->record()->SG_GUI_POS_CURRENT_IN;
        e.mirrored = mirrored_bits (*p);
    }
}

bool NodeRunList::make_entry (SG_Processor* p, uint32_t index, Entry& e) noexcept
{
    const Work work = work_of (p);
    if (work == Work::none)
        return false; // resting, and nothing to mirror
    fill_entry (p, index, work, e);
    return true;
}

void NodeRunList::build (const std::vector<SG_Processor*>& processors) noexcept
{
    clear();
    if (processors.size() > entries.capacity() || processors.size() > merged.capacity())
        return; // beyond the reserve: stays unbuilt
    for (size_t i = 0; i < processors.size(); ++i)
    {
        Entry e;
        if (make_entry (processors[i], (uint32_t) i, e))
            entries.push_back (e);
    }
    is_built = true;
}

bool NodeRunList::matches_rebuilt (const std::vector<SG_Processor*>& processors) const
{
    NodeRunList rebuilt;
    rebuilt.reserve (processors.size());
    rebuilt.build (processors);
    if (rebuilt.is_built != is_built || rebuilt.entries.size() != entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& a = entries[i];
        const Entry& b = rebuilt.entries[i];
        if (a.processor != b.processor || a.position != b.position || a.mirrored != b.mirrored || a.index != b.index)
            return false;
    }
    return true;
}
