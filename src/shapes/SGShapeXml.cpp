// Shape elements ("SH" + index inside "all_shapes", "Shape" inside a shape file), the "all_shapes"
// element, and shape files in the framework's binary XML form.
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/ShapeXmlHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <string>
#include <unordered_map>

using sorbel_shapes::child_ignoring_case;
using sorbel_shapes::parse_int;
using sorbel_shapes::read_decimal;

namespace
{
// Shape files are a few kilobytes; anything far larger is not one and is not read into memory.
constexpr juce::int64 kLargestShapeFile = 64 * 1024 * 1024;

// The first child of each tag, compared without regard to case, found in one pass so that a shape
// with many segments (or a file listing them out of order) reads in linear time.
class ChildIndex
{
public:
    explicit ChildIndex (juce::XmlElement& parent)
    {
        for (auto* c : parent.getChildIterator())
            index.emplace (c->getTagName().toLowerCase().toStdString(), c);
    }

    juce::XmlElement* find (const juce::String& tag) const
    {
        const auto it = index.find (tag.toLowerCase().toStdString());
        return it == index.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, juce::XmlElement*> index; // emplace keeps the first
};

// A value read from a file ends up in 0..1; what is not a finite number takes its default.
float unit_value (double v, float def)
{
    if (! std::isfinite (v))
        return def;
    return static_cast<float> (v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
}

int32_t truncated_int (double v, int32_t def)
{
    const float f = static_cast<float> (v);
    if (! std::isfinite (f))
        return def;
    return static_cast<int32_t> (std::clamp (static_cast<double> (f), -2147483648.0, 2147483647.0));
}
}

void SG::fill_XML_LFO_SHAPE (juce::XmlElement* parent, int index, const juce::String& tag) const
{
    if (parent == nullptr || index < 0 || index >= static_cast<int> (shapes.size()))
        return;
    const NIRD_SHAPE_Store* shape = shapes[static_cast<size_t> (index)].get();
    if (shape == nullptr || shape->segment_count() == 0)
        return;

    auto* e = parent->createNewChildElement (tag);
    e->setAttribute ("nos", shape->segment_count());
    e->setAttribute ("ST", static_cast<double> (shape->ST));
    e->setAttribute ("SP", static_cast<double> (shape->SP));
    e->setAttribute ("LI", shape->LI ? 1 : 0);
    e->setAttribute ("SMM", shape->SMM);
    e->setAttribute ("SMP", shape->SMP);
    for (int k = 0; k < NIRD_SHAPE_Store::kPatternValues; ++k)
        e->setAttribute ("eS" + juce::String (k), shape->eS[k]);

    int j = 0;
    for (const auto& s : shape->segments())
        fill_XML_SEGMENT (*e, j++, s);
}

void SG::fill_XML_SEGMENT (juce::XmlElement& shape, int index, const NIRD_SHAPE_SEGMENT_Store& s)
{
    auto* g = shape.createNewChildElement ("S" + juce::String (index));
    // Products in single precision, as the reader's units expect.
    g->setAttribute ("a", static_cast<double> (s.x1 * 64.0f));
    g->setAttribute ("b", static_cast<double> (std::floor (s.y1 * 100000.0f)));
    if (s.c1 != 0.5f)
        g->setAttribute ("c", static_cast<double> (std::floor (s.c1 * 100000.0f)));
    if (s.c2 != 0.5f)
        g->setAttribute ("d", static_cast<double> (std::floor (s.c2 * 100000.0f)));
    g->setAttribute ("e", static_cast<double> (s.x2 * 64.0f));
    g->setAttribute ("f", static_cast<double> (std::floor (s.y2 * 100000.0f)));
}

void SG::fill_XML_ALL_LFO_SHAPE (juce::XmlElement* parent) const
{
    if (parent == nullptr)
        return;
    auto* all = parent->createNewChildElement ("all_shapes");
    int written = 0;
    for (size_t k = 0; k < shapes.size(); ++k)
    {
        if (shapes[k] == nullptr || shapes[k]->segment_count() == 0)
            continue; // a shape element holds at least one segment
        // Numbered without gaps: the reader stops at the first missing "SH" index.
        fill_XML_LFO_SHAPE (all, static_cast<int> (k), "SH" + juce::String (written));
        ++written;
    }
    all->setAttribute ("shape_size", written);
}

NIRD_SHAPE_Store* SG::load_XML_LFO_SHAPE (juce::XmlElement* element)
{
    if (element == nullptr)
        return nullptr;

    const int32_t n = element->hasAttribute ("nos") ? parse_int (element->getStringAttribute ("nos")) : 1;
    auto store = std::make_unique<NIRD_SHAPE_Store>();
    store->ST = static_cast<float> (read_decimal (*element, "ST", 0.0));
    store->SP = static_cast<float> (read_decimal (*element, "SP", 1.0));
    if (! std::isfinite (store->ST))
        store->ST = 0.0f;
    if (! std::isfinite (store->SP))
        store->SP = 1.0f;
    store->LI = element->getBoolAttribute ("LI", false);
    store->SMM = truncated_int (read_decimal (*element, "SMM", 0.0), 0);
    store->SMP = truncated_int (read_decimal (*element, "SMP", 2048.0), 2048);

    // Only the composer's kept values survive a file; the rest of the pattern state is cleared.
    static const int kept[] = { 0, 1, 2, 3, 4, 19, 20, 21 };
    bool all_present = true;
    for (int k : kept)
        all_present = all_present && element->hasAttribute ("eS" + juce::String (k));
    if (all_present)
        for (int k : kept)
            store->eS[k] = parse_int (element->getStringAttribute ("eS" + juce::String (k)));
    store->eS[20] = 0;

    if (n <= 0)
        return store.release();

    const ChildIndex children (*element);
    for (int32_t j = 0; j < n; ++j)
    {
        const auto* g = children.find ("S" + juce::String (j));
        if (g == nullptr)
            return nullptr; // a missing segment makes the whole shape unreadable
        NIRD_SHAPE_SEGMENT_Store s;
        s.x1 = unit_value (read_decimal (*g, "a", 0.0) / 64.0, 0.0f);
        s.y1 = unit_value (read_decimal (*g, "b", 0.0) * 0.00001, 0.0f);
        s.c1 = unit_value (read_decimal (*g, "c", 50000.0) * 0.00001, 0.5f);
        s.c2 = unit_value (read_decimal (*g, "d", 50000.0) * 0.00001, 0.5f);
        s.x2 = unit_value (read_decimal (*g, "e", 64.0) / 64.0, 1.0f);
        s.y2 = unit_value (read_decimal (*g, "f", 100000.0) * 0.00001, 1.0f);
        store->push_segment (s);
    }
    return store.release();
}

void SG::load_XML_ALL_LFO_SHAPE (juce::XmlElement* element)
{
    if (element == nullptr)
        return;
    shapes.clear();

    // A node that only shows a master's value keeps the plain diagonal.
    if (rec->SG_IS_CONNECTED_TO_MASTER && rec->SG_GUI_SHOWS_AS != 5)
    {
        shapes.emplace_back (NIRD_SHAPE_Store::make_default());
        return;
    }

    int32_t n = 0;
    if (element->hasAttribute ("shape_size"))
        n = parse_int (element->getStringAttribute ("shape_size"));
    else if (element->hasAttribute ("HS"))
        n = parse_int (element->getStringAttribute ("HS"));

    const ChildIndex children (*element);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* child = children.find ("SH" + juce::String (i));
        if (child == nullptr)
            break;
        // An unreadable shape, or one without segments (the writer never makes one), is skipped:
        // the list holds only real curves.
        std::unique_ptr<NIRD_SHAPE_Store> shape (load_XML_LFO_SHAPE (child));
        if (shape != nullptr && shape->segment_count() > 0)
            shapes.push_back (std::move (shape));
    }
}

void SG::Save_Shape_to_Path (juce::String& path, int index) const
{
    if (shapes.empty() || index < 0 || index >= static_cast<int> (shapes.size()))
        return;
    if (! juce::File::isAbsolutePath (path))
        return;

    juce::XmlElement root ("OneShape");
    fill_XML_LFO_SHAPE (&root, index, "Shape");
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (root, data);

    const juce::File file (path);
    file.deleteFile();
    juce::FileOutputStream out (file, 32768);
    if (out.openedOk())
    {
        out.write (data.getData(), data.getSize());
        out.flush();
    }
}

NIRD_SHAPE_Store* SG::Load_Current_Shape_from_Path (juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;
    const juce::File file (path);
    if (! file.existsAsFile() || file.getSize() > kLargestShapeFile)
        return nullptr;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return nullptr;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("OneShape"))
        return nullptr;
    return load_XML_LFO_SHAPE (xml->getFirstChildElement());
}

NIRD_SHAPE_Store* SG::Load_Current_Shape_from_Clipboard()
{
    juce::String path;
    _get_path_TOVEK_SHAPES (path);
    path += "Clipboard.xml";
    return Load_Current_Shape_from_Path (path);
}
