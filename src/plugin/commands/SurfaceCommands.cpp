// Requests of the control surface and the preset bar: the preset-bar values and the lock mode the
// chain keeps for them, the editor height, a master's manual group, value label and display unit,
// curve flashes, and the resend and refresh requests.
#include "plugin/commands/CommandDispatch.h"
#include "engine/slot/Engine_FX.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cstring>

namespace sorbel::commands
{
namespace
{
// The manual group value of master e and of its modulation twin.
End set_manual_group (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    if (chain == nullptr || r.e < 0 || (size_t) r.e >= chain->masterList().size() || chain->masterList()[(size_t) r.e] == nullptr)
        return End::done;
    auto& m = *chain->masterList()[(size_t) r.e]->rec;
    m.SG_VPG[NIRD_VPG_MANUAL] = r.f;
    if (SG* twin = p.COMMAND_find_node (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG))
        twin->rec->SG_VPG[NIRD_VPG_MANUAL] = r.f;
    return End::done;
}

// The value label of master e, posted from the chain's outbox.
End send_master_label (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    if (chain == nullptr || r.e < 0 || (size_t) r.e >= chain->masterList().size() || chain->masterList()[(size_t) r.e] == nullptr)
        return End::done;
    const auto& m = *chain->masterList()[(size_t) r.e]->rec;
    chain->post_knob_value_text (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG, r.e, true, m.SG_UNIT, m.SG_GUI_POS_CURRENT_IN);
    return End::done;
}

// The display unit of node (0, b, 0, d) and of master e.
End set_display_unit (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    if (chain == nullptr)
        return End::done;
    SG* node = nullptr;
    if (r.b >= 0)
        node = p.COMMAND_find_node (0, r.b, 0, r.d);
    else if (const auto* s = chain->slot (0); s != nullptr && r.d >= 0 && (size_t) r.d < s->sg_list.size())
        node = s->sg_list[(size_t) r.d]; // a parameter node, named exactly (no clamping of the index)
    if (node != nullptr)
    {
        node->rec->SG_UNIT = r.f;
        node->rec->values_changed = true;
    }
    if (r.e >= 0 && (size_t) r.e < chain->masterList().size() && chain->masterList()[(size_t) r.e] != nullptr)
    {
        auto& m = *chain->masterList()[(size_t) r.e]->rec;
        m.SG_UNIT = r.f;
        m.values_changed = true;
    }
    return End::done;
}
}

End surface_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    switch (r.id)
    {
        case cmd::preset_bar_text:
            // Copied into the bar's own room (the record's text ends within its 512 bytes).
            if (chain != nullptr && r.text != nullptr && strnlen (r.text, kCommandTextBytes) < (size_t) kCommandTextBytes)
                chain->preset_bar.lp_text = r.text;
            return End::done;
        case cmd::preset_bar_flag_1: if (chain != nullptr) chain->preset_bar.pb_flag1 = r.e == 1; return End::done;
        case cmd::preset_bar_flag_2: if (chain != nullptr) chain->preset_bar.pb_flag2 = r.e == 1; return End::done;
        case cmd::preset_bar_number: if (chain != nullptr) chain->preset_bar.preset_bar_number = r.e; return End::done;
        case cmd::preset_bar_star: if (chain != nullptr) chain->preset_bar.lp_star = r.e == 1; return End::done;
        case cmd::preset_bar_fv: if (chain != nullptr) chain->preset_bar.fv_flag = r.e == 1; return End::done;
        case cmd::set_lock_mode:
            if (chain != nullptr)
            {
                chain->preset_bar.lock_mode = r.e;
                p.lock_mode_copy = r.e;
            }
            return End::done;
        case cmd::editor_height: p.gui_height = r.e; return End::done;
        case cmd::manual_group: return set_manual_group (p, r);
        case cmd::ask_curve_flash: post_simple (p, cmd::curve_flash); return End::done;
        case cmd::ask_curve_flash_notify: post_simple (p, cmd::curve_flash_notify); return End::done;
        case cmd::send_master_label: return send_master_label (p, r);
        case cmd::set_display_unit: return set_display_unit (p, r);
        case cmd::resend_labels:
            if (chain != nullptr)
                for (SG* n : chain->modulationChain())
                    if (n != nullptr)
                    {
                        // The label send cache: last sent sync code, last sent value, repeats.
                        n->rec->work_ints_a[2] = -1;
                        n->rec->work_float_a = -1.0f;
                        n->rec->work_int_b = 0;
                    }
            return End::done;
        case cmd::force_refresh:
            if (chain != nullptr)
            {
                chain->block_state.resync_pulses = 3;
                chain->block_state.resync_seconds = std::min (0.017, chain->block_state.resync_seconds);
                chain->block_state.pulses_after_values = false; // a refresh asked for: every knob
            }
            return End::done;
        default:
            return End::done;
    }
}
}
