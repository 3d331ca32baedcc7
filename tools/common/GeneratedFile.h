// The last step of a data generator: write the generated source, or (check mode) compare it with
// the committed one and say which file is stale. Returns the process exit code.
#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace sorbel::tools
{
inline int write_or_check (const juce::File& target, const juce::String& text, bool check, const juce::File& source)
{
    if (! check)
        return target.replaceWithText (text, false, false, "\n") ? 0 : 1;
    if (target.loadFileAsString() == text)
        return 0;
    std::cerr << target.getFullPathName() << " is not what " << source.getFullPathName() << " gives\n";
    return 1;
}
}
