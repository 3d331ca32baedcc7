// Reading of XML made of elements and double-quoted attributes alone: the form the generators write
// the built-in documents in.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace sorbel::resources
{
// The element tree of `text` (UTF-8, `length` bytes or up to a NUL): an optional XML declaration,
// then one element holding attributes and elements only, with white space between them. The tree
// equals what juce::parseXML makes of the same text at a fraction of the cost: the framework pools
// every attribute name it meets (a locked search of the process's names each time), here each
// distinct name is pooled once and equal short values share one string.
// Null for anything else (text content, comments, CDATA, entities, a DOCTYPE, single quotes, an
// attribute named twice, a closing tag of another name, bytes that are no UTF-8, nesting deeper than
// kPlainXmlDepth): the caller hands those to the framework's parser.
inline constexpr int kPlainXmlDepth = 200;
std::unique_ptr<juce::XmlElement> readPlainXml (const char* text, size_t length);
}
