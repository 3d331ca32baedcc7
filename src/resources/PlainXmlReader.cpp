// A reader of element-and-attribute XML.
#include "resources/PlainXmlReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorbel::resources
{
namespace
{
// The characters the framework's parser takes into a name (it lets a name start with any of them).
bool is_name_char (char ch) noexcept
{
    // Bytes of 0x80 and above match none of the ranges, so a name with a non-ASCII letter ends
    // there and the text is refused.
    const auto c = (unsigned char) ch;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool is_space (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Recursive descent over [p, last): p moves forward and each step leaves it just past what it
// took. A null from element() at any depth gives up the whole document. The map keys are views
// into the text, so the text must outlive the reader.
class Reader
{
public:
    Reader (const char* begin, const char* end) : p (begin), last (end) {}

    std::unique_ptr<juce::XmlElement> document()
    {
        skip_space();
        constexpr std::string_view declaration ("<?xml");
        if ((size_t) (last - p) >= declaration.size() && std::string_view (p, declaration.size()) == declaration)
        {
            // What the declaration says is not looked at; reading goes on after the first "?>".
            const std::string_view rest (p, (size_t) (last - p));
            const auto close = rest.find ("?>");
            if (close == std::string_view::npos)
                return nullptr;
            p += close + 2;
            skip_space();
        }
        auto root = element (0);
        skip_space();
        // Anything but white space after the root, such as a second element, discards the tree
        // already built.
        return p == last ? std::move (root) : nullptr;
    }

private:
    struct Name
    {
        juce::Identifier id;
        uint32_t element = 0; // the last element that had an attribute of this name
    };

    void skip_space() noexcept
    {
        while (p < last && is_space (*p))
            ++p;
    }

    std::string_view name() noexcept
    {
        const char* start = p;
        while (p < last && is_name_char (*p))
            ++p;
        return { start, (size_t) (p - start) };
    }

    Name& pooled (std::string_view n)
    {
        // The returned reference holds while more names are added, since a rehash of unordered_map
        // leaves its elements where they are.
        auto [it, added] = names.try_emplace (n);
        if (added)
            it->second.id = juce::Identifier (juce::String (juce::CharPointer_UTF8 (n.data()), juce::CharPointer_UTF8 (n.data() + n.size())));
        return it->second;
    }

    juce::String value (const char* start, const char* end)
    {
        const auto text = [&] { return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end)); };
        // Most values are short numbers that repeat ("-1", "0"): one string each.
        if (end - start > 16)
            return text();
        // The key is a view, so a repeated value is found without making a string; the copy
        // returned shares the stored text, as juce::String is reference-counted.
        auto [it, added] = values.try_emplace (std::string_view (start, (size_t) (end - start)));
        if (added)
            it->second = text();
        return it->second;
    }

    std::unique_ptr<juce::XmlElement> element (int depth)
    {
        // The root has depth 0. The limit bounds the recursion, so deeply nested input cannot use
        // up the stack.
        if (depth > kPlainXmlDepth || p == last || *p != '<')
            return nullptr;
        ++p;
        const auto tag = name();
        if (tag.empty())
            return nullptr;
        auto node = std::make_unique<juce::XmlElement> (pooled (tag).id);
        // Numbers start at 1, so a new Name's 0 does not match the first element. An element's
        // attributes are all read before its children, so one number per name is enough to find a
        // duplicate.
        const uint32_t serial = ++elements;
        for (;;)
        {
            // Kept to tell whether white space was skipped: a="1"b="2" leaves p unmoved before b
            // and is refused.
            const char* before = p;
            skip_space();
            if (p == last)
                return nullptr;
            if (*p == '/')
            {
                if (last - p < 2 || p[1] != '>')
                    return nullptr;
                p += 2;
                return node;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }
            if (p == before)
                return nullptr; // attributes stand apart by white space
            const auto attribute = name();
            if (attribute.empty() || last - p < 2 || p[0] != '=' || p[1] != '"')
                return nullptr;
            p += 2;
            const char* start = p;
            // Stopping at '&' as well makes the check below refuse a value with an entity, which
            // would need decoding.
            while (p < last && *p != '"' && *p != '&')
                ++p;
            if (p == last || *p != '"')
                return nullptr;
            auto& entry = pooled (attribute);
            if (entry.element == serial)
                return nullptr;
            entry.element = serial;
            node->setAttribute (entry.id, value (start, p));
            ++p;
        }

        // Children are put in front one by one from the last (appending walks the list each time).
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        for (;;)
        {
            skip_space();
            // Text content fails here, as '<' must follow the white space. A comment or CDATA
            // passes, but '!' is no name character, so element() finds an empty tag and refuses
            // it.
            if (last - p < 2 || *p != '<')
                return nullptr;
            if (p[1] == '/')
            {
                p += 2;
                if (name() != tag)
                    return nullptr;
                skip_space();
                if (p == last || *p != '>')
                    return nullptr;
                ++p;
                break;
            }
            auto child = element (depth + 1);
            if (child == nullptr)
                return nullptr;
            children.push_back (std::move (child));
        }
        // Children a, b, c are put in front as c, b, a and so end in document order; release()
        // hands each one to the node.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            node->prependChildElement (it->release());
        return node;
    }

    const char* p;
    const char* last;
    uint32_t elements = 0;
    std::unordered_map<std::string_view, Name> names;
    std::unordered_map<std::string_view, juce::String> values;
};
}

std::unique_ptr<juce::XmlElement> readPlainXml (const char* text, size_t length)
{
    if (text == nullptr)
        return nullptr;
    // The text ends at the first NUL or at `length`, whichever comes first, and no byte past that
    // is read.
    length = strnlen (text, length);
    // Checked before reading because CharPointer_UTF8 takes bytes as they are. The reader cuts
    // names and values at ASCII characters, so no cut splits a multi-byte character.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) std::min (length, (size_t) INT32_MAX)))
        return nullptr;
    return Reader (text, text + length).document();
}
}
