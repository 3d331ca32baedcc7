// MIDI-learn commands: learn mode, arming or clearing one parameter's learn, clearing every
// assignment, the learn options, a direct assignment, the two MPE flags, and the MIDI map written
// as the user's default mapping file.
#include "plugin/commands/CommandDispatch.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

namespace sorbel::commands
{
namespace
{
// The branches below call this last, after their own writes, so the flag and the reset follow
// finished values. Disarming goes through here too, while arming a parameter does not.
void map_changed (Engine_FX_Chain& chain)
{
    chain.midi_learn.midimap_changed = true;
    chain.MIDIMAP_CURRENT_VECTOR_RESET();
}

// The host-parameter record of index e, or null when there is none.
NIRD_HOST_PARAM* host_param (Engine_FX_Chain& chain, int e)
{
    auto* list = chain.host_param_list();
    if (list == nullptr || e < 0 || e >= (int) list->size())
        return nullptr;
    return (*list)[(size_t) e];
}

// Channel 0 with controller 0 is the state without an assignment. A null node is accepted, so a
// failed lookup or an empty chain entry can be passed straight in.
void clear_node_map (SG* node)
{
    if (node != nullptr)
        node->rec->SG_MIDIMAP_CH = node->rec->SG_MIDIMAP_CC = 0;
}
}

End midi_learn (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    Engine_FX_Chain* chain = p.chain.get();
    switch (r.id)
    {
        case cmd::write_default_midi_mapping:
            return chain != nullptr && p.write_default_mapping() ? End::held : End::done;

        case cmd::midi_learn_mode:
            // Any value but 1 switches the mode off. The flag lives on the processor, so it is set
            // even when there is no chain.
            p.midi_learn_mode = r.e == 1;
            if (chain != nullptr && r.e != 1)
            {
                // Three times -1 disarms, so that no parameter stays armed once the mode is off.
                chain->arm_midi_learn (-1, -1, -1);
                map_changed (*chain);
            }
            // The state is posted after the switch and so carries the new mode. With no chain it
            // still goes out, with the chain's values as 0 and a null list.
            if (r.f == 1)
            {
                // A finished learn is reported only while the gate is nonzero: with learn_done
                // true and the gate at 0, the post carries 0.
                const bool gate = chain != nullptr && chain->midi_learn.learn_report_gate != 0;
                p.___POST (false, cmd::midi_learn_state, false, 0, 0, 0, 0,
                           chain != nullptr && chain->midi_learn.mpem ? 1.0f : 0.0f,
                           chain != nullptr && chain->midi_learn.mpeg ? 1.0f : 0.0f, 0.0f,
                           p.midi_learn_mode ? 1 : 0,
                           chain != nullptr && chain->midi_learn.keep_midi_learn ? 1 : 0,
                           gate && chain->midi_learn.learn_done ? 1 : 0,
                           chain != nullptr ? chain->MIDIMAP_report_list() : nullptr, nullptr);
            }
            break;

        case cmd::midi_learn_arm:
            if (chain == nullptr)
                break;
            // r.f == 1 clears the assignment, r.g == 1 arms the parameter, and neither disarms.
            // With both at 1 clearing wins, because r.f is tested first below.
            if (r.f != 1 && r.g != 1)
            {
                chain->arm_midi_learn (-1, -1, -1);
                map_changed (*chain);
                break;
            }
            if (auto* param = host_param (*chain, r.e))
            {
                if (r.f == 1)
                {
                    param->midi_channel = param->midi_controller = 0;
                    clear_node_map (p.COMMAND_find_node (0, r.b, 0, r.d));
                    map_changed (*chain);
                }
                else
                {
                    chain->arm_midi_learn (r.e, r.b, r.d);
                }
            }
            break;

        case cmd::midi_learn_clear_all:
            if (chain == nullptr)
                break;
            for (SG* node : chain->modulationChain())
                clear_node_map (node);
            if (auto* list = chain->host_param_list(); list != nullptr && ! list->empty())
            {
                for (auto* param : *list)
                    if (param != nullptr)
                        param->midi_channel = param->midi_controller = 0;
                map_changed (*chain);
            }
            break;

        case cmd::keep_midi_learn:
            if (chain != nullptr)
                chain->midi_learn.keep_midi_learn = r.e == 1;
            break;
        case cmd::midi_learn_done:
            if (chain != nullptr)
                chain->midi_learn.learn_done = r.e == 1;
            break;
        case cmd::midi_learn_report_gate:
            if (chain != nullptr)
                chain->midi_learn.learn_report_gate = r.e;
            break;

        case cmd::midi_assign:
        {
            if (chain == nullptr)
                break;
            auto* param = host_param (*chain, r.e);
            // Parameter and node must both be found before anything is written, so an index out of
            // range or a missing node leaves both sides unchanged.
            SG* node = param != nullptr ? p.COMMAND_find_node (0, r.b, 0, r.d) : nullptr;
            if (node == nullptr)
                break;
            // Channels are 1 .. 16 and controllers 1 .. 131 (130 pitch bend, 131 pressure); any other
            // value means no assignment.
            const bool valid = r.f >= 1 && r.f <= 16 && r.g >= 1 && r.g <= 131;
            // The pair stands or falls together: channel 3 with controller 130 is kept, while
            // channel 17 with controller 10 becomes 0 and 0.
            const int channel = valid ? r.f : 0, controller = valid ? r.g : 0;
            node->rec->SG_MIDIMAP_CH = channel;
            node->rec->SG_MIDIMAP_CC = controller;
            param->midi_channel = channel;
            param->midi_controller = controller;
            // The assignment is held twice, on the node's record and on the host parameter, and
            // both are written before this call.
            chain->MIDIMAP_RE_LEARN_PARAM_FROM_SG();
            map_changed (*chain);
            break;
        }

        case cmd::mpe_flags:
            if (chain != nullptr)
            {
                // Each command overwrites both flags, so a sender that changes one must also give
                // the present value of the other.
                chain->midi_learn.mpem = r.e == 1;
                chain->midi_learn.mpeg = r.f == 1;
            }
            break;

        default:
            break;
    }
    return End::done;
}
}
