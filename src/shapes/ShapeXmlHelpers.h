// Small XML lookups shared by the node and shape readers.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorbel_shapes
{
// First child whose tag equals `tag` without regard to case, or null.
inline juce::XmlElement* child_ignoring_case (juce::XmlElement* parent, const juce::String& tag)
{
    if (parent == nullptr)
        return nullptr;
    for (auto* c : parent->getChildIterator())
        if (c->getTagName().equalsIgnoreCase (tag))
            return c;
    return nullptr;
}

// Decimal integer as the C library's atoi reads it (white space, sign, digits up to the first
// other character; none gives 0), saturated to the int32 range instead of overflowing.
inline int32_t parse_int (const juce::String& text)
{
    auto p = text.toRawUTF8();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p++ - '0');
        if (value > (int64_t { 1 } << 32))
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t> (std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// A decimal attribute; absent or not a finite number gives `def`.
inline double read_decimal (const juce::XmlElement& e, const juce::String& name, double def)
{
    if (! e.hasAttribute (name))
        return def;
    const double v = e.getStringAttribute (name).getDoubleValue();
    return std::isfinite (v) ? v : def;
}
}
