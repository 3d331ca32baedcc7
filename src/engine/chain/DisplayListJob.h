// The surface's display records made on the job worker. The audio thread copies what the records
// read that a block may move (the records of the nodes the master list copies, in the list's
// order) into room the instance made once; the worker makes the master copies from that copy and
// the nodes' shapes (which stay put while the job holds the commands), and their display records;
// the audio thread swaps the copies in, posts the records and frees nothing: the list it replaced
// leaves with the result, deleted on the worker.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "messages/JobWorker.h"
#include "shapes/SGRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SG;

namespace sorbel
{
struct DisplaySnapshot
{
    // One entry per master in list order: a display layer's (layer >= 0) or a node's.
    struct Entry
    {
        int layer = -1;
        const SG* node = nullptr; // the node whose shapes the copy takes
        size_t place = 0;         // the node's place in the modulation chain
        float morphed_position = -1.0f;
        int32_t morphed_count = -1;
        bool morph_dirty = false;
        bool deleted = false;
    };

    // A value text the records are followed by: the node and the value it shows.
    struct Text
    {
        SG* node = nullptr;
        float value = 0.0f;
    };

    // Room for `masters` entries and for a chain of as many nodes.
    explicit DisplaySnapshot (size_t masters)
        : records (masters), entries (masters), texts (masters), order (masters), pass (masters), rebased (masters) {}

    std::vector<SG_RECORD> records;
    std::vector<Entry> entries;
    std::vector<Text> texts;
    size_t count = 0, text_count = 0;
    // The copy's scratch: the chain's nodes sorted into the rebuild's passes, and each one's pass.
    std::vector<uint32_t> order;
    std::vector<uint8_t> pass;
    // Per master of the list as it stood at the copy: given, when the copy was placed, the knob
    // positions its new copy is made with (the master of the same place, identity and kind), as
    // the list made in the command pass would have been; what the blocks write into it until the
    // take is then the new copy's, written or not, however the value compares.
    std::vector<uint8_t> rebased;
    size_t rebased_count = 0;
    float proportion = 0.0f;
    uint64_t structure_revision = 0;
    // The worker's own label cache, by master position (the chain's serves the in-place road).
    std::array<Engine_FX_Chain::DisplayCacheEntry, 256> cache {};
};

struct DisplayListRequest
{
    DisplaySnapshot* snapshot = nullptr;
    uint64_t structure_revision = 0;
};

struct DisplayListResult : JobResult
{
    uint64_t structure_revision = 0;
    const DisplaySnapshot* snapshot = nullptr; // the copy it was made from (its value texts)
    // The master list and its per-master entries, swapped with the chain's (then the old ones).
    std::vector<SG*> masters;
    std::vector<uint8_t> display;
    std::vector<int> host_index, morph_source;
    // The records to post (taken by the post), and the master each names.
    std::vector<FFX_Element*>* records = nullptr;
    std::vector<size_t> record_master;
    // Per node of the chain: the master its MIDI assignment is learnt into, or -1.
    std::vector<int> node_master;
    // Room for a chain that has grown near the snapshot's size, swapped in by the apply.
    std::unique_ptr<DisplaySnapshot> larger;

    ~DisplayListResult() override;
};
}
