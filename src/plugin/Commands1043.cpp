// Commands 1043 .. 1129: the table, and the commands that only store a value, post a reply or call
// one operation (preview notes, preset-bar state, lock mode, node settings, kick reference, groove
// and oscillator-shape files, the default MIDI mapping file, refresh requests).
#include "plugin/Commands1043.h"

#include "engine/slot/Engine_FX.h"
#include "engine/texts/UnitLabel.h"
#include "plugin/PluginProcessor.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::commands
{
namespace
{
juce::String text_of (const COMMAND_POST& r)
{
    return r.text != nullptr ? juce::String::fromUTF8 (r.text, (int) strnlen (r.text, kCommandTextBytes)) : juce::String();
}

void post_plain (NIRDAudioProcessor& p, int id)
{
    p.___POST (false, id, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}

SG* node_of (NIRDAudioProcessor& p, const COMMAND_POST& r) { return p.COMMAND_find_node (r.a, r.b, r.c, r.d); }

// 1043: oscillator shapes from the file the interface picked.
End load_oscillator_shapes (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = node_of (p, r);
    const auto path = text_of (r);
    if (node == nullptr || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return End::done;
    p.chain->SORBEL_Load_Oscillator_Shape (node, path);
    p.idle_output_seconds = 0.0;
    p.idle_all_seconds = 0.0;
    return End::done;
}

// 1046: the chain's MIDI map becomes the user's default mapping file, written whole through a
// temporary file that then replaces it, so that a failed write leaves the old file as it was. A
// chain without a map leaves no default file.
End write_default_mapping (NIRDAudioProcessor& p)
{
    if (p.chain == nullptr)
        return End::done;
    const juce::File target = Engine_FX_Chain::default_midi_mapping_file();
    const auto* map = p.chain->midi_map();
    if (map == nullptr)
    {
        target.deleteFile();
        return End::done;
    }
    juce::TemporaryFile temp (target);
    const auto text = Engine_FX_Chain::midi_mapping_text (*map);
    if (temp.getFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        temp.overwriteTargetFileWithTemporary();
    return End::done;
}

// 1053: every host parameter's node takes a plain random value.
End random_host_values (NIRDAudioProcessor& p)
{
    if (p.chain != nullptr)
        p.chain->set_PRESET_direct_parameter_random();
    return End::done;
}

// 1056: the manual group value of master e and of its modulation twin.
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

// 1076: the value label of master e, posted from the chain's outbox (524).
End send_master_label (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    if (chain == nullptr || r.e < 0 || (size_t) r.e >= chain->masterList().size() || chain->masterList()[(size_t) r.e] == nullptr)
        return End::done;
    const auto& m = *chain->masterList()[(size_t) r.e]->rec;
    juce::String label;
    UNIT_get_LABEL (false, label, m.SG_UNIT, m.SG_GUI_POS_CURRENT_IN);
    chain->___POST (false, 524, false, m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG, 0.0f, 0.0f, 0.0f, r.e, 1, 0, nullptr,
                    makeCommandText (label.toRawUTF8()));
    return End::done;
}

// 1082: the display unit of node (0, b, 0, d) and of master e.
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

// 1105: speed of shape e.
End set_shape_speed (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    SG* node = node_of (p, r);
    if (node == nullptr || r.e < 0 || r.e >= (int) node->shapes.size() || ! std::isfinite (r.x))
        return End::done;
    node->shapes[(size_t) r.e]->SP = r.x;
    p.chain->request_node_refresh();
    p.COMMAND_morph_refresh (node);
    const auto& n = *node->rec;
    p.___POST (false, 576, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, r.x, 0.0f, 0.0f, r.e, 0, 0, nullptr, nullptr);
    return End::done;
}

// 1106: the two carried header values of shape e.
End set_shape_header (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    SG* node = node_of (p, r);
    if (node == nullptr || r.e < 0 || r.e >= (int) node->shapes.size())
        return End::done;
    node->shapes[(size_t) r.e]->SMM = r.f;
    node->shapes[(size_t) r.e]->SMP = r.g;
    p.chain->request_node_refresh();
    p.COMMAND_morph_refresh (node);
    p.GUI_Update_ALL_Editor (node);
    p.GUI_Update_editor_set_shape_from_int (node, r.e);
    return End::done;
}

// 1111: the kick reference, e samples of the left channel followed by e of the right. A longer
// reference than the capture can use keeps the start of each channel.
End set_kick_reference (NIRDAudioProcessor& p, const COMMAND_POST& r)
{
    if (p.chain == nullptr)
        return End::done;
    p.chain->icki_text = text_of (r);
    const int n = r.payload != nullptr ? std::clamp (r.e, 0, kMaxKickSamples) : 0;
    p.kick_left.reset();
    p.kick_right.reset();
    p.kick_length = 0;
    if (n == 0)
        return End::done;
    const auto* samples = static_cast<const float*> (r.payload);
    const float* right = samples + r.e;
    p.kick_left = std::make_unique<float[]> ((size_t) n);
    p.kick_right = std::make_unique<float[]> ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Values reach the capture and the output: a sample that is not a number is silence.
        const float l = samples[i], rr = right[i];
        p.kick_left[(size_t) i] = std::isfinite (l) ? l : 0.0f;
        p.kick_right[(size_t) i] = std::isfinite (rr) ? rr : 0.0f;
    }
    p.kick_length = n;
    return End::done;
}

End node_setting (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    SG* node = node_of (p, r);
    if (node == nullptr)
        return End::done;
    auto& n = *node->rec;
    switch (r.id)
    {
        case 1058:
            p.COMMAND_morph_refresh (node);
            p.GUI_Update_LFO_SHAPE (node, r.e);
            break;
        case 1064:
            p.COMMAND_morph_refresh (node);
            post_plain (p, 505);
            for (int i = 0; i < (int) node->shapes.size(); ++i)
                p.GUI_Update_LFO_SHAPE (node, i);
            break;
        case 1070:
            if (node->extra_shapes != nullptr)
                p.UNDO_CLEAR (node, false);
            break;
        case 1093:
            n.SG_SHAPE_MORPH_MODE = r.e;
            if (r.e > 0)
            {
                p.COMMAND_morph_refresh (node);
                p.GUI_Update_editor_set_shape_from_int (node, NIRDAudioProcessor::COMMAND_current_shape_index (node));
            }
            break;
        case 1094: n.SG_PENCIL_MODE = r.e; break;
        case 1095:
            n.SG_GRID_X = r.e;
            if (n.SG_GRID_XY_LINK == 1)
                n.SG_GRID_Y = r.e;
            break;
        case 1096:
            n.SG_GRID_Y = r.e;
            if (n.SG_GRID_XY_LINK == 1)
                n.SG_GRID_X = r.e;
            break;
        case 1097: n.SG_GRID_XY_LINK = r.e; break;
        case 1098: n.SG_GRID_SNAP = r.e; break;
        default: break;
    }
    return End::done;
}
}

End later_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    auto* chain = p.chain.get();
    switch (r.id)
    {
        case 1015: // groove import; the message of a failed import is not shown anywhere
            if (chain != nullptr && r.text != nullptr)
                chain->IMPORT_GROOVE_AND_LOCK (r.text, r.e);
            return End::done;
        case 1043: return load_oscillator_shapes (p, r);
        case 1044: p.preview_note_on = true; return End::done;
        case 1045: p.preview_note_off = true; return End::done;
        case 1046: return write_default_mapping (p);
        case 1047:
            if (chain != nullptr && r.text != nullptr)
                chain->lp_text = text_of (r);
            return End::done;
        case 1048: if (chain != nullptr) chain->pb_flag1 = r.e == 1; return End::done;
        case 1049: if (chain != nullptr) chain->pb_flag2 = r.e == 1; return End::done;
        case 1050: if (chain != nullptr) chain->preset_bar_number = r.e; return End::done;
        case 1051: if (chain != nullptr) chain->lp_star = r.e == 1; return End::done;
        case 1052: if (chain != nullptr) chain->fv_flag = r.e == 1; return End::done;
        case 1053: return random_host_values (p);
        case 1054:
            if (chain != nullptr)
            {
                chain->lock_mode = r.e;
                p.lock_mode_copy = r.e;
            }
            return End::done;
        case 1055: p.gui_height = r.e; return End::done;
        case 1056: return set_manual_group (p, r);
        case 1057: case 1059: case 1060: case 1063: case 1065: case 1066: case 1067: case 1068: case 1069: case 1071:
            return shape_list_command (p, r);
        case 1058: case 1064: case 1070: case 1093: case 1094: case 1095: case 1096: case 1097: case 1098:
            return node_setting (p, r);
        case 1061: case 1062: case 1072: case 1075: case 1083: case 1084: case 1085: case 1086: case 1087:
        case 1088: case 1089: case 1090: case 1091: case 1092:
            return pattern_grid_command (p, r);
        case 1073: post_plain (p, 522); return End::done;
        case 1074: post_plain (p, 523); return End::done;
        case 1076: return send_master_label (p, r);
        case 1077: case 1078: case 1079: case 1080: case 1081:
            return value_undo_command (p, r);
        case 1082: return set_display_unit (p, r);
        case 1101:
            p.midishot.shot_notes.clear();
            p.midishot.shot_release = 1;
            return End::done;
        case 1102: return role_value (p, r);
        case 1103: return role_source (p, r);
        case 1104: // a child-property knob gesture ended: the chain ends the morph drag
            if (chain != nullptr && std::isfinite (r.x))
                chain->SG_EDITOR_SGC_Set_Value_from_GUI_UP (node_of (p, r), r.e, r.x);
            return End::done;
        case 1105: return set_shape_speed (p, r);
        case 1106: return set_shape_header (p, r);
        case 1108: if (chain != nullptr) chain->groove_lock = r.e == 1; return End::done;
        case 1109: if (chain != nullptr) chain->keep_retime_rate = r.e == 1; return End::done;
        case 1110:
            if (chain != nullptr && r.text != nullptr)
            {
                chain->IMPORT_GROOVE_AND_LOCK (r.text, r.e);
                chain->groove_lock = true;
            }
            return End::done;
        case 1111: return set_kick_reference (p, r);
        case 1112: case 1115: case 1116: case 1118: case 1119: case 1120: case 1121: case 1122: case 1123:
            return randomizer_command (p, r);
        case 1113: if (chain != nullptr) chain->kick_sync_on = true; return End::done;
        case 1114: if (chain != nullptr) chain->kick_sync_on = false; return End::done;
        case 1124: if (chain != nullptr) p.midi_reset_request = true; return End::done;
        case 1128:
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
        case 1129:
            if (chain != nullptr)
            {
                chain->resync_pulses = 3;
                chain->resync_seconds = std::min (0.017, chain->resync_seconds);
            }
            return End::done;
        default:
            // Every other id of the range has no command (1099 and 1100 go to the preset handler).
            return End::done;
    }
}
}
