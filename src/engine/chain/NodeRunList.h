// The node processors a sub-block has to call between the chain's set-up passes. A set-up pass
// decides which processors must be evaluated until the next one; of the rest, only the slot knobs
// without a parent do anything (their stream mirrors the knob's position), and only when that
// position moved. Of 350-odd knob processors a few need work: the list keeps those, in the
// chain's order, and watches the resting knobs' positions, so a quiet sub-block costs a short walk.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class SG_Processor;

class NodeRunList
{
public:
    // Room for `processors` entries; allocates, so it is called where the processors are made.
    void reserve (size_t processors);

    // Forgets every processor (they are about to be deleted): until the next build nothing is run.
    void clear() noexcept;

    bool built() const noexcept { return is_built; }

    // After a set-up pass that called every processor: keeps, in order, those that need an
    // evaluation and the parentless slot knobs with the position each now mirrors. Allocates
    // nothing while the list stays within its reserve; beyond it, it stays unbuilt.
    void build (const std::vector<SG_Processor*>& processors) noexcept;

    // Calls `call (processor)` for each processor that has work in this sub-block, in the chain's
    // order: every evaluated one, and each resting knob whose position differs from the one it
    // mirrors.
    template <typename Call>
    void run (Call&& call)
    {
        for (auto& e : entries)
        {
            if (e.position != nullptr)
            {
                const uint32_t now = std::bit_cast<uint32_t> (*e.position);
                if (now == e.mirrored)
                    continue;
                call (e.processor);
                e.mirrored = mirrored_bits (*e.processor);
                continue;
            }
            call (e.processor);
        }
    }

private:
    struct Entry
    {
        SG_Processor* processor = nullptr;
        const float* position = nullptr; // the knob's position (a watched knob), null: evaluate
        uint32_t mirrored = 0;           // bits of the position the knob's stream holds
    };

    static uint32_t mirrored_bits (const SG_Processor& p) noexcept;

    std::vector<Entry> entries;
    bool is_built = false;
};
