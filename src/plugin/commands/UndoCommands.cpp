// Parameter undo: the interface's undo and redo of the last knob changes, held by the engine as
// (knob index, value) pairs in the instance's history (room made with it: no command here
// allocates or frees); every push, undo and redo is answered with cmd::undo_state.
#include "plugin/commands/CommandDispatch.h"

#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <cmath>

namespace sorbel::commands
{
namespace
{
void answer (NIRDAudioProcessor& p, int index, float value)
{
    p.___POST (false, cmd::undo_state, false, 0, 0, 0, 0, index == -1 ? 0.0f : value, 0.0f, 0.0f, index,
               (int) p.engine_undo.undo.size(), (int) p.engine_undo.redo.size(), nullptr, nullptr);
}

// The value master i shows now, or nothing without a chain or such a master.
bool shown_value (NIRDAudioProcessor& p, int i, float& value)
{
    if (p.chain == nullptr || i < 0 || (size_t) i >= p.chain->masterList().size() || p.chain->masterList()[(size_t) i] == nullptr)
        return false;
    value = p.chain->masterList()[(size_t) i]->rec->SG_GUI_POS_CURRENT_IN;
    return true;
}

// One step of undo (from = undo list) or redo (from = redo list): the value shown now goes to the
// other list (taken as the master shows it at this moment, so that stepping back brings back what
// was seen, also after later knob moves), and the newest entry of `from` becomes the value shown.
void step (NIRDAudioProcessor& p, bool undo)
{
    auto& from = undo ? p.engine_undo.undo : p.engine_undo.redo;
    if (from.empty())
    {
        answer (p, -1, 0.0f);
        return;
    }
    auto& current = p.undo_value_shown;
    const int i = from.back().first;
    if (float v = 0.0f; shown_value (p, i, v))
        current = { i, v };
    if (undo)
        p.engine_undo.Undo (current);
    else
        p.engine_undo.Redo (current);
    answer (p, current.first, current.second);
}
}

End value_undo_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    switch (r.id)
    {
        case cmd::undo_step_drag:
        case cmd::undo_step_choice:
            p.engine_undo.AddPrevValue ({ r.e, std::isfinite (r.x) ? r.x : 0.0f });
            answer (p, -1, 0.0f);
            break;
        case cmd::set_undo_value:
            p.undo_value_shown = { r.e, std::isfinite (r.x) ? r.x : 0.0f };
            break;
        case cmd::undo_value: step (p, true); break;
        case cmd::redo_value: step (p, false); break;
        default: break;
    }
    return End::done;
}
}
