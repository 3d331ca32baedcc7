// The engine command dispatcher: the walk over the engine inbox, the table of commands 1002 .. 1042,
// and the steps that many node commands share.
#include "plugin/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <cmath>

using sorbel::commands::End;

SG* NIRDAudioProcessor::COMMAND_find_node (int rack, int level, int effect, int node)
{
    // Only modulation nodes are reachable by command; parameter nodes (negative levels) answer
    // through other paths of the chain and must not be reached with an interface's numbers.
    if (chain == nullptr || (unsigned) level >= (unsigned) Engine_FX_Chain::kLevels)
        return nullptr;
    if ((unsigned) node >= (unsigned) chain->modulationChain().size())
        return nullptr;
    return chain->get_SG (rack, level, effect, node);
}

void NIRDAudioProcessor::COMMAND_morph_refresh (SG* node)
{
    if (node == nullptr)
        return;
    node->Update_Morph();
    node->morph_dirty = true;
    if (chain != nullptr)
    {
        chain->Update_Morph_TRANSFORMED();
        idle_output_seconds = 0.0;
        idle_all_seconds = 0.0;
    }
}

int NIRDAudioProcessor::COMMAND_current_shape_index (const SG* node)
{
    if (node == nullptr)
        return 0;
    const int n = (int) node->shapes.size();
    if (n <= 0)
        return 0;
    const float m = node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH];
    if (m >= 1.0f)
        return n - 1;
    if (! (m > 0.0f)) // also a NaN input: the first shape
        return 0;
    const float span = (float) (n - 1);
    const int i = (int) std::floor ((m + 0.5f / span) * span);
    return juce::jlimit (0, n - 1, i);
}

void NIRDAudioProcessor::COMMAND_host_display_refresh()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

namespace
{
End dispatch_table (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    using namespace sorbel::commands;
    switch (r.id)
    {
        case 1002: return editor_open (p, r, false);
        case 1003: return editor_open (p, r, true);
        case 1004: return editor_reopen (p);
        case 1005:
            // The text stays with the record, which frees it.
            p.set_TOVEK_Preference (r.e, r.f == 1, r.text);
            return End::done;
        case 1006: return node_copy (p, r);
        case 1007: return editor_close (p);
        case 1008: return End::done; // the surface's timer asks for nothing
        case 1009: case 1010: case 1011: case 1012: case 1013: case 1016: case 1017: case 1034:
            return preset_command (p, r);
        case 1014: return replace_list (p, r);
        case 1015: return later_command (p, r); // groove import, built with the MIDI-file reader
        case 1018: return insert_shape (p, r);
        case 1019: return remove_shape (p, r);
        case 1020: return start_with_shape (p, r);
        case 1021: return reverse_shapes (p, r);
        case 1022: return scale_shapes (p, r);
        case 1023: return random_envelope_set (p, r);
        case 1024: return random_wobble_set (p, r);
        case 1025: return copy_half (p, r, true);
        case 1026: return copy_half (p, r, false);
        case 1027: return swap_lists (p, r);
        case 1028: return wave_shape_set (p, r);
        case 1029: return random_math_cascade (p, r);
        case 1030: return builtin_wave_shape (p, r);
        case 1031: return pulse_width_morph (p, r);
        case 1032: return basic_morph (p, r);
        case 1033: return basic_groove (p, r);
        case 1035: case 1036: case 1037: case 1038: case 1039: case 1040: case 1041: case 1042:
            return midi_learn (p, r);
        case 1099: case 1100:
            return preset_command (p, r);
        case 1107: case 1117:
            return End::not_handled; // no handler: passed over, freed by the ring routine
        default:
            return later_command (p, r);
    }
}
}

void NIRDAudioProcessor::COMMAND_Process_Messages_ENGINE_POST_To_ENGINE (std::vector<COMMAND_POST*>& inbox)
{
    if (inbox.empty())
        return;

    // Counted once; the storage is read afresh at every step.
    const auto count = (int32_t) inbox.size();
    for (int32_t i = 0; i < count; ++i)
    {
        COMMAND_POST* record = inbox[(size_t) i];
        if (record == nullptr || ! record->valid)
            continue;
        if ((unsigned) (record->id - sorbel::commands::kFirstEngineCommand) > 127u)
            continue;

        switch (dispatch_table (*this, *record))
        {
            case End::done:
                record->valid = false;
                break;
            case End::text_taken:
                record->text = nullptr;
                record->valid = false;
                break;
            case End::payload_taken:
                record->payload = nullptr;
                record->valid = false;
                break;
            case End::end_pass:
                return;
            case End::not_handled:
                break;
        }
    }
}
