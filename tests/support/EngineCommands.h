// Test side of the interface: a command record placed in the processor's interface-to-engine
// ring, as the editor's exchange places it (no node named; an optional path as its text).
#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace sorbel_test
{
inline void post_command (NIRDAudioProcessor& p, int id, int e, const juce::String& path = {})
{
    auto* r = new COMMAND_POST();
    r->id = id;
    r->e = e;
    r->a = r->b = r->c = r->d = -1;
    if (path.isNotEmpty())
        r->text = sorbel::makeCommandText (path.toRawUTF8());
    ASSERT_TRUE (p.rings.toEngine.push (r));
}
}
