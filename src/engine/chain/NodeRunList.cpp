// The node processors a sub-block calls between the chain's set-up passes.
#include "engine/chain/NodeRunList.h"

#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

void NodeRunList::reserve (size_t processors)
{
    entries.reserve (processors);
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

void NodeRunList::build (const std::vector<SG_Processor*>& processors) noexcept
{
    clear();
    for (SG_Processor* p : processors)
    {
        // A processor without a node does nothing when called.
        if (p == nullptr || p->node == nullptr || p->node->rec == nullptr)
            continue;
        const auto& r = *p->node->rec;
        const bool evaluated = p->needs_processing || r.force_processing;
        const bool mirrors = ! evaluated && r.ID_LV < 0 && r.CONNECTED_TO_PARENT_SG == -1;
        if (! evaluated && ! mirrors)
            continue; // resting, and nothing to mirror
        Entry e;
        e.processor = p;
        if (mirrors)
        {
            // The set-up pass just called it: its stream holds the position it mirrors.
            e.position = &r.SG_GUI_POS_CURRENT_IN;
            e.mirrored = mirrored_bits (*p);
        }
        if (entries.size() == entries.capacity())
        {
            clear();
            return;
        }
        entries.push_back (e);
    }
    is_built = true;
}
