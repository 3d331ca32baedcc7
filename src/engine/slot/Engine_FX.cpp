// Effect slot construction from its slot element, rate and latency bookkeeping, catalogue values.
#include "engine/slot/Engine_FX.h"
#include "engine/slot/ParamReadings.h"
#include "engine/slot/SlotFamilies.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

// Builds an effect slot from its stored element and keeps its nodes, module, rate and latency in
// step. Construction reads the slot's numbers, makes one node per parameter with catalogue values,
// builds and tunes the module, then loads the stored nodes over those defaults. prepareToPlay
// retunes when a new rate, a new latency or a fault calls for it, and process_Stereo passes its
// arguments on to process_call. The slot owns its nodes through raw pointers, and index i means
// the same parameter in sg_list, sg_processors and the catalogue.
Engine_FX::Engine_FX (juce::XmlElement* element, double sampleRate, int latencyIn, bool compact,
                      fast_Bezier* curves)
{
    const auto& names = compact ? kShortIdNames : kLongIdNames;
    // These come first because the catalogue lookup in SG_Init_param uses all four, and the
    // parameter count follows from the type.
    rack = read_int_attribute (element, names[0]);
    level = read_int_attribute (element, names[1]);
    fx_index = read_int_attribute (element, names[2]);
    fx_type = read_int_attribute (element, names[3]);

    // An unknown type number gives a slot with no parameters, so nothing below is sized by it.
    param_count = FX_get_param_count (fx_type);
    sg_processors.assign ((size_t) param_count, nullptr);

    sg_list.reserve ((size_t) param_count);
    for (int i = 0; i < param_count; ++i)
    {
        auto node = std::make_unique<SG>();
        SG_Init_param (node.get(), i);
        sg_list.push_back (node.release());
    }

    Init_FX_Base (sampleRate, latencyIn, curves);

    // Stored nodes are read over the catalogue values; a node without an element keeps them.
    if (element != nullptr && param_count > 0)
    {
        const auto elements = find_node_elements (element, param_count);
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i] != nullptr)
            {
                sg_list[i]->load_XML_this (elements[i], compact);
                // Cleared after the load, so whatever pencil mode the load leaves in the node is
                // dropped.
                sg_list[i]->rec->SG_PENCIL_MODE = 0;
            }
    }
}

Engine_FX::~Engine_FX()
{
    // module_run comes from the module's runner(), so the run pointers are cleared before the
    // module goes.
    ready_run = module_run = nullptr;
    module.reset();
    for (auto* node : sg_list)
        delete node;
    sg_list.clear();
}

// Makes a processor per node and gives the same pointer to the slot and to `out`, which is
// appended to. The slot's destructor deletes the nodes only, not these processors.
void Engine_FX::SG_Process_Construct_LEVEL_FX (std::vector<SG_Processor*>* out, fast_Bezier* curves)
{
    for (size_t i = 0; i < sg_list.size(); ++i)
    {
        if (sg_list[i] == nullptr)
            continue;
        auto* processor = new SG_Processor (sg_list[i], curves);
        sg_processors[i] = processor;
        out->push_back (processor);
    }
}

void Engine_FX::SG_Init_param (SG* node, int index) const
{
    FX_PARAM_INIT v;
    if (node == nullptr || ! get_param_catalogue_values (index, v))
        return;

    auto& r = *node->rec;
    // Copies the full size of SG_NAME, so full_name must be at least that large.
    std::memcpy (r.SG_NAME, v.full_name, sizeof (r.SG_NAME));
    r.ID_RK = v.id_rk;
    r.ID_LV = v.id_lv;
    r.ID_FX = v.id_fx;
    r.ID_SG = v.id_sg;
    if (v.sets_kind_style_unit)
    {
        r.SG_MODE = v.kind;
        r.SG_GUI_SHOWS_AS = v.shows_as;
        r.SG_UNIT = v.unit;
        r.is_on_switch = v.on_switch;
        r.is_dry_wet = v.dry_wet;
    }
    r.SG_GUI_SHOWS_IS = r.SG_GUI_SHOWS_AS;
    r.SG_GUI_SHOWS_AS_FORCED = -1;
    r.SG_GUI_POS_DEFAULT = v.default_value;
    SG_set_position (r, v.default_value);
    r.SG_GUI_POS_CURRENT_OUT = v.default_value;
    r.SG_GUI_POS_FOLLOW_OUT = v.default_value;
    // Cleared after the position is set, so filling in the defaults does not count as a change.
    r.values_changed = false;
    r.SG_GUI_W = v.rect.w;
    r.SG_GUI_H = v.rect.h;
    r.SG_GUI_X = v.rect.x;
    r.SG_GUI_Y = v.rect.y;
}

// Also called from prepareToPlay when there is no module yet; the null check keeps a module
// already built, which is then only retuned.
void Engine_FX::Init_FX_Base (double sampleRate, int latencyIn, fast_Bezier* curves)
{
    midi_fx_values.fill (-1.0f);
    midi_fx_ints.fill (-1);

    // Modules are built at the rate they will run at: a rate too low or not finite would size
    // buffers from it (or divide by zero) before the tail below replaced it.
    if (module == nullptr && (FX_type_builds_module (fx_type) || fx_type == 19))
    {
        module = sorbel::slot::make_slot_module (*this, fx_type, effective_rate (sampleRate), curves);
        module_run = module != nullptr ? module->runner() : nullptr;
    }
    set_Samplerate (sampleRate, latencyIn);
}

double Engine_FX::effective_rate (double sampleRate) noexcept
{
    // 2000 passes, 1999 gives 44100, and so do NaN and infinity.
    return std::isfinite (sampleRate) && sampleRate >= 2000.0 ? sampleRate : 44100.0;
}

void Engine_FX::set_Samplerate (double sampleRate, int latencyIn)
{
    // A rate that is not finite would size module buffers from NaN or infinity; tune for the
    // default rate instead, as for any rate too low to be real.
    sample_rate = effective_rate (sampleRate);
    // Rate and latency are both stored before the module's call, which is given the slot and can
    // read them there.
    latency = latencyIn;
    if (module != nullptr)
        module->set_Samplerate (*this, sample_rate);
    refresh_run_state();
}

double Engine_FX::process_Stereo (float* left, float* right, float* sideALeft, float* sideARight,
                                  float* sideBLeft, float* sideBRight, int* triggers,
                                  const juce::AudioPlayHead::CurrentPositionInfo* position, bool* syncOut,
                                  float* offsetOut, bool playing, void* waveTables,
                                  juce::MidiBuffer& midi, int midiOffset, int, int n, bool editorOpen,
                                  bool forcedRender, bool nonRealtime)
{
    // Gathers the arguments into one SlotCall by pointer, without copying audio or MIDI; the
    // unnamed int is ignored and the result is 0.0 for every call.
    SlotCall call;
    call.left = left;
    call.right = right;
    call.side_a_left = sideALeft;
    call.side_a_right = sideARight;
    call.side_b_left = sideBLeft;
    call.side_b_right = sideBRight;
    call.triggers = triggers;
    call.position = position;
    call.sync_out = syncOut;
    call.offset_out = offsetOut;
    call.playing = playing;
    call.wave_tables = waveTables;
    call.midi = &midi;
    call.midi_offset = midiOffset;
    call.n = n;
    call.editor_open = editorOpen;
    call.forced_render = forcedRender;
    call.non_realtime = nonRealtime;
    process_call (call);
    return 0.0;
}

static_assert (Engine_FX::kMaxSubBlock == SG_Processor::kMaxBlock, "a slot's sub-block is the nodes' block");

// A few types answer with a constant or from a switch of the slot, the others through their
// module. An unknown or reserved type counts as active, while a valid type whose module was not
// built counts as inactive.
bool Engine_FX::get_is_active() const
{
    switch (fx_type)
    {
        case 9: case 14: case 21:
            return true;
        case 19:
            return sorbel::slot::switch_on (*this, 3);
        case 20:
            return sorbel::slot::switch_on (*this, 0);
        default:
            break;
    }
    if (! FX_type_is_valid (fx_type) || FX_type_is_reserved (fx_type))
        return true;
    return module != nullptr && module->get_is_active (*this);
}

void Engine_FX::Clear_Buffers()
{
    if (module != nullptr)
        module->Clear_Buffers (*this);
}

void Engine_FX::reset_after_fault()
{
    ++fault_count;
    // Makes the next prepareToPlay retune even when rate and latency are the same.
    retune_pending = true;
    if (module != nullptr)
        module->reset_after_fault (*this);
}

bool Engine_FX::rate_or_latency_changed (double sampleRate, int latencyIn) const noexcept
{
    // Compares the passed rate with the stored effective one: a passed 0 is stored as 44100, so it
    // counts as changed at each call.
    return ! (sampleRate == sample_rate) || latencyIn != latency;
}

void Engine_FX::prepareToPlay (double sampleRate, int blockSize, int latencyIn, fast_Bezier* curves)
{
    if (rate_or_latency_changed (sampleRate, latencyIn) || retune_pending)
    {
        retune_pending = false;
        // Both branches store the new rate and latency, since Init_FX_Base ends in set_Samplerate.
        if (module == nullptr && FX_type_builds_module (fx_type))
            Init_FX_Base (sampleRate, latencyIn, curves);
        else
            set_Samplerate (sampleRate, latencyIn);
    }
    block_size = blockSize;
    refresh_run_state();
    if (module != nullptr)
        module->prepare_room (*this);

    // The nodes take the rate as passed, also one the module could not be tuned for.
    for (auto* node : sg_list)
    {
        if (node->rec->sample_rate != sampleRate)
            node->rec->sample_rate = sampleRate;
        if (node->rec->block_size != blockSize)
            node->rec->block_size = blockSize;
    }
}

bool Engine_FX::get_param_catalogue_values (int index, FX_PARAM_INIT& out) const
{
    if (index < 0 || index >= param_count)
        return false;
    return FX_CATALOGUE_make_param_init (fx_type, index, rack, level, fx_index, out);
}

// Skips leading whitespace, takes one sign and stops at the first character that is no digit:
// "-12ab" gives -12, and text without a leading number gives 0.
int Engine_FX::parse_leading_int (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulate as a negative number so that INT_MIN itself is reachable, saturating on overflow.
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; ! p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 - (int64_t) (*p - '0');
        // Clamping at each digit keeps the next multiplication well inside 64 bits, however long
        // the text is.
        if (value < lowest)
            value = lowest;
    }
    // "2147483648" arrives here as -2147483648; its positive is one above the highest int, so
    // 2147483647 is returned.
    if (! negative)
        value = -value > highest ? highest : -value;
    return (int) value;
}

int Engine_FX::read_int_attribute (const juce::XmlElement* element, const char* name)
{
    if (element == nullptr)
        return 0;
    return parse_leading_int (element->getStringAttribute (name));
}

// Entry i is the child stored for node i, or null; the children still belong to `element`. With a
// positive count the result has `count` entries even when `element` is null.
std::vector<juce::XmlElement*> Engine_FX::find_node_elements (const juce::XmlElement* element,
                                                              int count)
{
    std::vector<juce::XmlElement*> found;
    if (count <= 0)
        return found;
    found.assign ((size_t) count, nullptr);
    if (element == nullptr)
        return found;

    // One pass over the children; a document with many unrelated children stays linear.
    for (auto* child : element->getChildIterator())
    {
        const auto tag = child->getTagName();
        const int len = tag.length();
        // Two letters in either case and one to ten digits, so the index below cannot overflow.
        if (len < 3 || len > 12 || (tag[0] != 's' && tag[0] != 'S') || (tag[1] != 'g' && tag[1] != 'G'))
            continue;
        // "SG" + i in decimal: digits only, no sign and no leading zero (SG03 is not node 3).
        if (tag[2] == '0' && len > 3)
            continue;
        int64_t index = 0;
        bool digits = true;
        for (int k = 2; k < len && digits; ++k)
        {
            const auto c = tag[k];
            digits = c >= '0' && c <= '9';
            index = index * 10 + (c - '0');
        }
        // The first child of a number wins: with a count of 4, SG3 is kept, while a later sg3 and
        // SG4 are skipped.
        if (! digits || index >= count || found[(size_t) index] != nullptr)
            continue;
        found[(size_t) index] = child;
    }
    return found;
}
