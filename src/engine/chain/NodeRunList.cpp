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

bool NodeRunList::make_entry (SG_Processor* p, uint32_t index, Entry& e) noexcept
{
    // A processor without a node does nothing when called.
    if (p == nullptr || p->node == nullptr || p->node->rec == nullptr)
        return false;
    const auto& r = *p->node->rec;
    const bool evaluated = p->needs_processing || r.force_processing;
    const bool mirrors = ! evaluated && r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG == -1;
    if (! evaluated && ! mirrors)
        return false; // resting, and nothing to mirror
    e = Entry {};
    e.processor = p;
    e.index = index;
    if (mirrors)
    {
        // The set-up pass just called it: its stream holds the position it mirrors.
        e.position = &r.SG_GUI_POS_CURRENT_IN;
        e.mirrored = mirrored_bits (*p);
    }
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
