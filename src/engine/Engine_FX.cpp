// Effect slot construction from its slot element, rate and latency bookkeeping, catalogue values.
#include "engine/Engine_FX.h"

#include <cmath>
#include <limits>

Engine_FX::Engine_FX (juce::XmlElement* element, double sampleRate, int latencyIn, bool compact,
                      fast_Bezier* curves)
{
    const auto& names = compact ? kShortIdNames : kLongIdNames;
    rack = read_int_attribute (element, names[0]);
    level = read_int_attribute (element, names[1]);
    fx_index = read_int_attribute (element, names[2]);
    fx_type = read_int_attribute (element, names[3]);

    // An unknown type number gives a slot with no parameters, so nothing below is sized by it.
    param_count = FX_get_param_count (fx_type);
    sg_processors.assign ((size_t) param_count, nullptr);

    Init_FX_Base (sampleRate, latencyIn, curves);
}

Engine_FX::~Engine_FX() = default;

void Engine_FX::Init_FX_Base (double sampleRate, int latencyIn, fast_Bezier*)
{
    midi_fx_values.fill (-1.0f);
    midi_fx_ints.fill (-1);
    set_Samplerate (sampleRate, latencyIn);
}

void Engine_FX::set_Samplerate (double sampleRate, int latencyIn)
{
    // A rate that is not finite would size module buffers from NaN or infinity; tune for the
    // default rate instead, as for any rate too low to be real.
    const bool usable = std::isfinite (sampleRate) && sampleRate >= 2000.0;
    sample_rate = usable ? sampleRate : 44100.0;
    latency = latencyIn;
}

bool Engine_FX::rate_or_latency_changed (double sampleRate, int latencyIn) const noexcept
{
    return ! (sampleRate == sample_rate) || latencyIn != latency;
}

void Engine_FX::prepareToPlay (double sampleRate, int blockSize, int latencyIn, fast_Bezier*)
{
    if (rate_or_latency_changed (sampleRate, latencyIn))
        set_Samplerate (sampleRate, latencyIn);
    block_size = blockSize;
}

bool Engine_FX::get_param_catalogue_values (int index, FX_PARAM_INIT& out) const
{
    if (index < 0 || index >= param_count)
        return false;
    return FX_CATALOGUE_make_param_init (fx_type, index, rack, level, fx_index, out);
}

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
        if (value < lowest)
            value = lowest;
    }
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
        if (! digits || index >= count || found[(size_t) index] != nullptr)
            continue;
        found[(size_t) index] = child;
    }
    return found;
}
