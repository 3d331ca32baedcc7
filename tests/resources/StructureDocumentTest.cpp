// The built-in structure document is decoded once and shared read-only by every instance: building
// instruments from it must leave it exactly as the generated data encodes it.
#include "engine/chain/DetachedChain.h"
#include "plugin/PluginProcessor.h"
#include "resources/StructureDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A decode of our own, independent of the shared one (whose copies would follow any change to it).
std::unique_ptr<juce::XmlElement> decode_independently()
{
    const auto [pieces, count] = sorbel::resources::structureDocumentPieces();
    juce::String joined;
    for (int i = 0; i < count; ++i)
        joined += pieces[i];
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (joined))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
}

TEST (StructureDocument, BuildingInstrumentsLeavesTheSharedDocumentUntouched)
{
    const auto reference = decode_independently();
    ASSERT_NE (reference, nullptr);
    const auto* shared = sorbel::resources::sharedStructureDocument();
    ASSERT_NE (shared, nullptr);
    ASSERT_TRUE (shared->isEquivalentTo (reference.get(), false));

    {
        NIRDAudioProcessor first, second;
        sorbel::chain::DetachedChain detached (44100.0);
        ASSERT_TRUE (detached.load_built_in());
        EXPECT_GT (first.getParameters().size(), 0);
        EXPECT_EQ (first.getParameters().size(), second.getParameters().size());
    }

    EXPECT_EQ (sorbel::resources::sharedStructureDocument(), shared);
    EXPECT_TRUE (shared->isEquivalentTo (reference.get(), false));
    const auto copy = sorbel::resources::decodeStructureDocument();
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy.get(), shared);
    EXPECT_TRUE (copy->isEquivalentTo (reference.get(), false));
}
