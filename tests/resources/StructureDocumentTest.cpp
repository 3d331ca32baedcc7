// The built-in structure document is decoded once and shared read-only by every instance: building
// instruments from it must leave it exactly as the generated data encodes it.
#include "engine/chain/DetachedChain.h"
#include "plugin/PluginProcessor.h"
#include "resources/StructureDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// A decode of our own, independent of the shared one (whose copies would follow any change to it).
std::unique_ptr<juce::XmlElement> decode_independently()
{
    const auto [pieces, count] = sorbel::resources::structureDocumentChunks();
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

// Nodes of the shared document are read once per process and their fields copied into later
// instances: a chain built that way equals one read attribute by attribute from a private copy.
TEST (StructureDocument, AChainFromTheSharedDocumentEqualsOneReadFromACopy)
{
    sorbel::chain::DetachedChain first (44100.0), second (44100.0), fromCopy (44100.0);
    ASSERT_TRUE (first.load_built_in());
    ASSERT_TRUE (second.load_built_in()); // the fields now come from what the first read kept
    const auto copy = sorbel::resources::decodeStructureDocument();
    ASSERT_TRUE (fromCopy.chain.build_from_structure_document (copy.get(), &fromCopy.roles, false));

    const auto same_records = [] (const std::vector<SG*>& a, const std::vector<SG*>& b, const char* where)
    {
        ASSERT_EQ (a.size(), b.size()) << where;
        ASSERT_FALSE (a.empty()) << where;
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ (std::memcmp (a[i]->rec.get(), b[i]->rec.get(), sizeof (SG_RECORD)), 0)
                << where << " node " << i << " (" << a[i]->rec->SG_FINAL_LABEL << ")";
    };
    same_records (second.chain.modulationChain(), fromCopy.chain.modulationChain(), "modulation chain");
    ASSERT_EQ (second.chain.numSlots(), fromCopy.chain.numSlots());
    for (size_t s = 0; s < second.chain.numSlots(); ++s)
        same_records (second.chain.slot (s)->sg_list, fromCopy.chain.slot (s)->sg_list, "slot");
}
