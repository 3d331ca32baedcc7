// Decoding of the built-in structure document.
#include "resources/StructureDocument.h"
#include "resources/PlainXmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace sorbel::resources
{
namespace
{
// The framework's binary XML: this mark, the text's length in bytes, the text.
constexpr juce::uint32 kBinaryXmlMark = 0x21324356;

std::unique_ptr<juce::XmlElement> decodeOnce()
{
    const auto block = decodeBase64Chunks (structureDocumentChunks());
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    if (size > 8 && juce::ByteOrder::littleEndianInt (bytes) == kBinaryXmlMark)
    {
        const int length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length > 0)
            if (auto tree = readPlainXml (bytes + 8, std::min ((size_t) length, size - 8)))
                return tree;
    }
    // What the plain reader leaves goes to the framework's parser (as a null when that fails too).
    return size > 0 ? juce::AudioProcessor::getXmlFromBinary (bytes, (int) size) : nullptr;
}
}

const juce::XmlElement* sharedStructureDocument()
{
    static const std::unique_ptr<const juce::XmlElement> decoded = decodeOnce();
    return decoded.get();
}

bool isSharedStructureElement (const juce::XmlElement* element)
{
    static const std::unordered_set<const juce::XmlElement*> members = []
    {
        std::unordered_set<const juce::XmlElement*> all;
        std::vector<const juce::XmlElement*> open;
        if (const auto* root = sharedStructureDocument())
            open.push_back (root);
        while (! open.empty())
        {
            const auto* e = open.back();
            open.pop_back();
            all.insert (e);
            for (const auto* c = e->getFirstChildElement(); c != nullptr; c = c->getNextElement())
                open.push_back (c);
        }
        return all;
    }();
    return element != nullptr && members.count (element) != 0;
}

std::unique_ptr<juce::XmlElement> decodeStructureDocument()
{
    // A copy shares the decoded texts instead of decoding the Base64 and the binary XML again.
    const auto* decoded = sharedStructureDocument();
    return decoded != nullptr ? std::make_unique<juce::XmlElement> (*decoded) : nullptr;
}
}
