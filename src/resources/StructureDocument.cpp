// Decoding of the built-in structure document.
#include "resources/StructureDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel::resources
{
std::unique_ptr<juce::XmlElement> decodeStructureDocument()
{
    const auto [pieces, count] = structureDocumentPieces();
    if (pieces == nullptr || count <= 0)
        return nullptr;

    juce::String joined;
    for (int i = 0; i < count; ++i)
        joined += pieces[i];

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (joined))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
}
