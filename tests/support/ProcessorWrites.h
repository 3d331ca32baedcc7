// Writes between blocks into what a node processor's evaluation reads (its record, its shown and
// handed-on values, the editor's live edit), for tests of passes that skip processors while
// nothing they read moves: each write must bring the skipped ones back. Applied to the same node
// of two instances, so the write itself is the same in both.
#pragma once

#include "support/OfflineChordHost.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <cmath>
#include <vector>

namespace sorbel_test
{
struct ProcessorWrite
{
    const char* what;
    void (*write) (OfflineChordHost&, SG_Processor&);
    // The write is beyond the record's first line: what a resting processor's call and its held
    // readers read of it needs no wake (its readers' kept steps read their own records).
    bool past_first_line = false;
};

// The writes every such pass must notice, with `extra` placed before the sync type (the
// editor's live edit, which outlasts a preset load, stays last).
inline std::vector<ProcessorWrite> writes_reaching_a_processor (std::initializer_list<ProcessorWrite> extra = {})
{
    std::vector<ProcessorWrite> writes {
        { "its knob's position, as the host's values write it",
          [] (OfflineChordHost&, SG_Processor& p) { SG_set_position (*p.node->rec, std::fmod (p.node->rec->SG_GUI_POS_CURRENT_IN + 0.375f, 1.0f)); } },
        { "the value it shows",
          [] (OfflineChordHost&, SG_Processor& p) { p.node->rec->SG_GUI_POS_CURRENT_OUT = 0.25f + 0.5f * p.node->rec->SG_GUI_POS_CURRENT_OUT; } },
        { "a timing role's value", [] (OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE] = 0.123f; }, true },
        { "its Up role's value", [] (OfflineChordHost&, SG_Processor& p) { p.node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_UP] = 0.5f; }, true },
    };
    writes.insert (writes.end(), extra.begin(), extra.end());
    writes.push_back ({ "its sync type", [] (OfflineChordHost&, SG_Processor& p) { p.node->rec->SG_SYNC = p.node->rec->SG_SYNC == 0 ? 4 : 0; } });
    writes.push_back ({ "its processing forced", [] (OfflineChordHost&, SG_Processor& p) { p.node->rec->force_processing = true; } });
    writes.push_back ({ "the shape editor editing it live",
                        [] (OfflineChordHost& h, SG_Processor& p) {
                            auto& link = h.p.chain->editor_link;
                            link.edit_active = true;
                            link.edit_rack = p.node->rec->ID_RK;
                            link.edit_level = p.node->rec->ID_LV;
                            link.edit_node = p.node->rec->ID_SG;
                        } });
    return writes;
}
} // namespace sorbel_test
