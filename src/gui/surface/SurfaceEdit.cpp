// The control surface's edit path: every change the user makes to an element reaches the host
// parameter, the element and the engine here, with the couplings between special elements, the
// masters a slave needs, the undo steps and the surface theme.
#include "engine/chain/UserLockTable.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceSteps.h"
#include "messages/CommandIds.h"

#include <cmath>

using namespace sorbel;

namespace
{
// An element's colour channel on the 0 to 255 scale comes out on 0 to 1. The fraction is dropped
// before the division, so 127.9 gives 127 / 255, about 0.498. NaN and the infinities are turned to
// 0 first, because casting them to int is undefined.
float themeChannel (float c)
{
    if (! std::isfinite (c))
        return 0.0f;
    return (float) juce::jlimit (0, 255, (int) c) / 255.0f;
}

// Rounds instead of truncating, so a channel stored as n / 255 packs back to n. The early returns
// hold the result within 8 bits; a larger number would spill into the neighbouring channel once
// shifted.
juce::uint32 packedComponent (float c)
{
    if (c <= 0.0f)
        return 0;
    if (c >= 1.0f)
        return 255;
    return (juce::uint32) std::lround (c * 255.0f);
}

bool labelContains (const FFX_Element& e, const char* text)
{
    return std::strstr (e.label, text) != nullptr;
}
}

void NIRD_OPENGL_FINAL_FX::take_theme (const FFX_Element& e, float glow, bool fromButton)
{
    theme.edit_glow = glow;
    theme.flag = false;
    for (int k = 0; k < 7; ++k)
    {
        theme.first[(size_t) k] = e.params[25 + k];
        theme.third[(size_t) k] = e.params[33 + k];
    }
    // Runs after the copy, so that 0.44 replaces what parameters 31 and 39 put in the last
    // entries.
    if (fromButton)
        theme.first[6] = theme.third[6] = 0.44f;
    theme.second = e.params[32] > 0.5f;
    for (int c = 0; c < 3; ++c)
        theme.colour[(size_t) c] = themeChannel (e.colours[10][c]);
    // Opaque alpha, then red, green and blue from the top: channels of 255, 127 and 0 pack to
    // 0xffff7f00.
    theme.argb = 0xff000000u | packedComponent (theme.colour[0]) << 16 | packedComponent (theme.colour[1]) << 8
                 | packedComponent (theme.colour[2]);
}

// Mode 0 sets the value alone, 1 opens a host gesture and sets it, 2 closes the gesture, 3 and 4
// do the whole edit in one call. The couplings to special elements come first and run even when
// the element has no host parameter. With apply false the call stops after the masters and the
// label message, before the host is touched. The result says whether the label starts with '+' or
// '*'; it is false when the call gives up early.
bool NIRD_OPENGL_FINAL_FX::_____Set_Parameter_from_GUI (bool fromClick, bool apply, int index, int mode, float value)
{
    if (index < 0)
        return false;
    auto& sp = specials;
    const int count = element_count();
    FFX_Element* e = element (index);
    float v = value;

    // The warp-chord overlay shows while the strength or the spread is edited in chord warp mode
    // with the chord or the spread on.
    bool overlay = false;
    if ((index == sp.strength || index == sp.spread) && sp.warp_mode >= 0 && sp.chord >= 0 && sp.spread >= 0
        && e != nullptr && e->current_in < 1.0f && is_element_active (index))
    {
        const auto *mode_e = element (sp.warp_mode), *chord = element (sp.chord), *spread = element (sp.spread);
        if (mode_e != nullptr && chord != nullptr && spread != nullptr)
        {
            const float w = mode_e->current_in;
            // The sum rounds w * 15 to the nearest whole number, so position 3 covers w from about
            // 0.167 up to 0.233; w = 0.2 gives floor (3.5) = 3.
            overlay = w > 0.0f && w < 1.0f && (int) std::floor ((w + 1.0f / 30.0f) * 15.0f) == 3
                      && (chord->current_in > 0.5f || spread->current_in > 0.5f);
        }
    }
    // The full redraw is tied to a change of the flag, so a drag that keeps the overlay up does
    // not ask for one at each move.
    if (overlay != warp_chord_overlay)
    {
        warp_chord_overlay = overlay;
        full_redraw();
    }

    if (index == sp.kick_edit)
    {
        const bool was = kick_sync_on;
        kick_sync_on = v > 0.5f;
        // The handle flashes on the change from off to on, not when an already open panel is set
        // again.
        if (! was && kick_sync_on && kick_sync_panel != nullptr)
            kick_sync_panel->start_handle_flash = 1.0f;
        resized();
    }

    if (index == sp.velocity_response)
    {
        // A nested one-shot edit: the envelope switch goes on with its own gesture and undo before
        // this element is written. Turning the response off leaves the switch as it is.
        if (v > 0.5f)
            _____Set_Parameter_from_GUI (false, true, sp.lfe_adsr_switch, 3, 1.0f);
        resized();
    }

    // Pressing a curve point hands the theme to the envelope it belongs to; which of the two
    // depends on whether the point's LFO switch is at 0.5 or more. The first entry with an
    // existing envelope element ends the search.
    if (mode == 1)
        for (int k = 0; k < kPointNames; ++k)
        {
            const int lfo = sp.point_lfo[(size_t) k];
            if (index != point_names[(size_t) k][0] || lfo <= 0 || element (lfo) == nullptr)
                continue;
            const int t = element (lfo)->current_in >= 0.5f ? sp.lfo_adsr : sp.lfe_adsr;
            if (const auto* themed = element (t))
            {
                take_theme (*themed, 0.777f, false);
                break;
            }
        }

    if (host_params == nullptr || count == 0 || index >= count || e == nullptr)
        return false;

    // -2 stands for a label not yet searched; the answer is kept as 1 or 0 so the text is scanned
    // once per element.
    if (e->props.UPDATEALLPROC == -2)
        e->props.UPDATEALLPROC = labelContains (*e, ":UPDATEALLPROC") ? 1 : 0;
    if (e->props.UPDATEALLPROC == 1)
        ___POST (true, cmd::force_refresh, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);

    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (! (v > 0.0f))
        v = 0.0f;
    v = std::min (v, 1.0f);
    mark_dirty (index);

    // Masters are switched on when an edit begins, not during the drag. If that call returns more
    // than 0, a type 23 element about to go to 0 is set to 1 instead, unless the edit came from a
    // click.
    if (mode == 1 || mode == 3)
        if (switch_on_masters_of (index, true) > 0 && ! fromClick && v == 0.0f && e->type == 23)
        {
            momentary_release = {};
            v = 1.0f;
        }

    last_edited = index;
    const bool result = e->label[0] == '+' || e->label[0] == '*';

    if (! apply)
    {
        ___POST (true, cmd::send_master_label, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, index, 0, 0, nullptr, nullptr);
        return result;
    }

    const int h = e->host_index;
    if (h < 0 || h >= (int) host_params->size())
        return result;
    // Snapping follows the clamp and the forced 1 above, so the host and the element receive the
    // same stepped value.
    v = sorbel::gui::snapToSteps (v, e->params[48]);

    NIRD_HOST_PARAM* hp = (*host_params)[(size_t) h];
    if (hp == nullptr || (hp->is_choice ? hp->choice_param == nullptr : hp->float_param == nullptr))
        return result;
    juce::RangedAudioParameter& p = *hp->parameter();
    const bool choice = hp->is_choice;
    auto post = [this, index] (int id, float x) {
        ___POST (true, id, false, 0, 0, 0, 0, x, 0.0f, 0.0f, index, 0, 0, nullptr, nullptr);
    };
    // current_out is left alone for choices and for parameters with follows set.
    auto keep = [&] {
        e->current_in = v;
        if (! choice && ! hp->follows)
            e->current_out = v;
    };

    switch (mode)
    {
        case 0:
            p.setValueNotifyingHost (v);
            if (! choice)
                keep();
            break;
        case 1:
            // The undo step opens with the value from before the drag; mode 2 completes it with
            // the final one.
            post (cmd::undo_step_drag, drag_start_value);
            p.beginChangeGesture();
            // Held before the value is set: the set tells the audio thread to read the entries
            // again, and it must find the gesture then.
            hp->gesture = true;
            p.setValueNotifyingHost (v);
            if (! choice)
                keep();
            break;
        case 2:
            // Sends no value to the parameter: the last mode 0 or 1 call has already done so, and
            // v goes to the undo step alone.
            post (cmd::set_undo_value, v);
            p.endChangeGesture();
            hp->gesture = false;
            break;
        case 3:
        case 4:
            if (choice && mode == 3)
            {
                // Must precede keep(), as the undo step takes the old value from current_out. Mode
                // 4 is the same edit without an undo step.
                post (cmd::undo_step_choice, e->current_out);
                post (cmd::set_undo_value, v);
            }
            p.beginChangeGesture();
            p.setValueNotifyingHost (v);
            keep();
            p.endChangeGesture();
            break;
        default:
            break;
    }

    set_layer_dirty (5);
    repaint();
    deferred_layer5 = true;
    return result;
}

void NIRD_OPENGL_FINAL_FX::Activate_Master (int slot)
{
    if (element_count() == 0 || slot < 0 || slot >= kMasterSlots)
        return;
    for (int i = 0; i < element_count() && i < kElements; ++i)
    {
        auto* e = element (i);
        if (e == nullptr || master_element[(size_t) slot] != i || e->current_in >= 0.5f)
            continue;
        // The first slot bound to i decides, as an element has one.
        int first = -1;
        // An element bound to slots 2 and 5 answers to slot 2; activating slot 5 leaves it
        // untouched.
        for (int b = 0; b < kMasterSlots && first < 0; ++b)
            if (master_element[(size_t) b] == i)
                first = b;
        if (first != slot)
            continue;
        _____Set_Parameter_from_GUI (false, true, i, 3, 1.0f);
        full_redraw_delay = 1.0f;
        // Parameter 24 marks a master that also brings its own theme.
        if (e->params[24] > 0.5f)
        {
            take_theme (*e, 1.0f, false);
            full_redraw_countdown = 17;
        }
        repaint();
    }
    ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

// The match is a case-sensitive substring test, so one name can switch on several elements.
void NIRD_OPENGL_FINAL_FX::set_VST_Value_from_Name (const juce::String& name, float)
{
    if (host_params == nullptr)
        return;
    for (auto* hp : *host_params)
    {
        if (hp == nullptr)
            continue;
        const auto* e = element (hp->master_index);
        if (e != nullptr && juce::String::fromUTF8 (e->label).contains (name))
            _____Set_Parameter_from_GUI (false, true, hp->master_index, 3, 1.0f);
    }
}

void NIRD_OPENGL_FINAL_FX::toggle_user_lock (int index)
{
    if (index < 0 || index >= kElements)
        return;
    // The whole table is written back below, so a stale copy has to be reloaded before the flip or
    // it would overwrite the other elements' locks.
    if (lock_table_stale)
    {
        lock_table_stale = false;
        _TOVEK_get_all_lock_user (user_locks.data());
    }
    user_locks[(size_t) index] = ! user_locks[(size_t) index];
    _TOVEK_set_all_lock_user (user_locks.data());
    set_layer_dirty (6);
    repaint();
}
