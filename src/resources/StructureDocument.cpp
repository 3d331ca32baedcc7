// Decoding of the built-in structure document.
#include "resources/StructureDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace sorbel::resources
{
namespace
{
std::unique_ptr<juce::XmlElement> decodeOnce()
{
    const auto [pieces, count] = structureDocumentPieces();
    if (pieces == nullptr || count <= 0)
        return nullptr;

    // Joined once into storage of the final size: appending piece by piece to a juce::String
    // copies the text again for every piece, which made this the slowest step of start-up.
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        if (pieces[i] != nullptr)
            total += std::strlen (pieces[i]);
    std::string joined;
    joined.reserve (total);
    for (int i = 0; i < count; ++i)
        if (pieces[i] != nullptr)
            joined += pieces[i];

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (juce::StringRef (joined.c_str())))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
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
