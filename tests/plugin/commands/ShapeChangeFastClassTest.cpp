// A transfer node's fast-path class (a plain line, a step...) is worked out once from its shapes
// and kept in its record. When the shapes of a node that lives on are replaced — by a list edit,
// a single shape's replacement, a swap with another node or a shape set the worker prepares — the
// node must sound its new shapes: its record must hold the class (and a line's factors) that the
// same node in a fresh instance works out from those shapes.
#include "CommandTestSupport.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "shapes/SGProcessor.h"

#include <functional>

// Named rather than file-local: the folder's tests compile as one batch.
namespace shape_change_fast_class
{
using sorbel_test::CommandFixture;
using sorbel_test::line_shape;

constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

void play (NIRDAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.last_block_ms = juce::Time::getMillisecondCounter();
        p.processBlock (buffer, midi);
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }
}

SG_Processor* processor_of (NIRDAudioProcessor& p, const SG* n)
{
    for (SG_Processor* x : p.chain->modulationProcessors())
        if (x != nullptr && x->node == n)
            return x;
    return nullptr;
}

// Transfer nodes the dispatcher finds by level and index alone, with a processor that evaluates
// them, whose class follows their shapes (not an effect slot's knob, not a master's list view).
std::vector<SG*> transfer_nodes (NIRDAudioProcessor& p)
{
    std::vector<SG*> out;
    for (SG* n : p.chain->modulationChain())
    {
        const auto& r = *n->rec;
        if (r.SG_MODE != SG_KIND_FLW || r.ID_LV < 0 || r.ID_RK != 0 || r.ID_FX != 0 || p.COMMAND_find_node (0, r.ID_LV, 0, r.ID_SG) != n
            || ((r.SG_IS_MASTER || r.SG_IS_CONNECTED_TO_MASTER) && r.SG_GUI_SHOWS_AS > 3) || processor_of (p, n) == nullptr)
            continue;
        out.push_back (n);
    }
    return out;
}

void hand_shapes (SG& n, const SG_SHAPE_LIST& shapes)
{
    n.shapes.clear();
    for (const auto& s : shapes)
        n.shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    n.Update_Morph();
}

SG_SHAPE_LIST one_line (float y1, float y2)
{
    SG_SHAPE_LIST list;
    list.push_back (line_shape (y1, y2));
    return list;
}

// Two straight pieces meeting at (0.3, 0.9): the two-piece line class, with factors of its own.
SG_SHAPE_LIST bent_line()
{
    SG_SHAPE_LIST list;
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->push_segment ({ 0.0f, 0.2f, 0.5f, 0.5f, 0.3f, 0.9f });
    s->push_segment ({ 0.3f, 0.9f, 0.5f, 0.5f, 1.0f, 0.4f });
    list.push_back (std::move (s));
    return list;
}

class ShapeChangeFastClass : public CommandFixture
{
public:
    SG* edited = nullptr;
    SG* partner = nullptr;

    void SetUp() override
    {
        CommandFixture::SetUp();
        p.prepareToPlay (kRate, kBlock);
        const auto nodes = transfer_nodes (p);
        ASSERT_GE (nodes.size(), 2u);
        edited = nodes[0];
        partner = nodes[1];
        // The rising diagonal, classified by the blocks that evaluate the node.
        hand_shapes (*edited, one_line (0.0f, 1.0f));
        hand_shapes (*partner, one_line (1.0f, 0.0f));
        play (p, 4);
        ASSERT_EQ (edited->rec->fast_code, 1) << "the node was not classified as the plain line";
    }
};

struct Change
{
    const char* name;
    std::function<COMMAND_POST* (ShapeChangeFastClass&)> make;
};
}

using shape_change_fast_class::ShapeChangeFastClass;

TEST_F (ShapeChangeFastClass, ANodeSoundsItsNewShapesAsAFreshNodeWithThemDoes)
{
    using namespace sorbel;
    namespace t = shape_change_fast_class;
    const t::Change changes[] = {
        { "shape list from the menu",
          [] (ShapeChangeFastClass& f) {
              auto* list = new SG_SHAPE_LIST (t::one_line (1.0f, 0.0f));
              return t::CommandFixture::record (cmd::replace_shape_list, f.edited, 0, 0, 0, list);
          } },
        { "a two-piece line from the menu",
          [] (ShapeChangeFastClass& f) {
              return t::CommandFixture::record (cmd::replace_shape_list, f.edited, 0, 0, 0, new SG_SHAPE_LIST (t::bent_line()));
          } },
        { "one shape replaced in the editor",
          [] (ShapeChangeFastClass& f) {
              return t::CommandFixture::record (cmd::replace_shape, f.edited, 0, 0, 0, t::line_shape (1.0f, 0.0f).release());
          } },
        { "lists swapped with another node",
          [] (ShapeChangeFastClass& f) {
              return t::CommandFixture::record (cmd::swap_shape_lists, f.edited, f.partner->rec->ID_LV, f.partner->rec->ID_SG);
          } },
        { "a basic morph set from the worker",
          [] (ShapeChangeFastClass& f) { return t::CommandFixture::record (cmd::basic_morph, f.edited, 1); } },
        { "a built-in wave set from the worker",
          [] (ShapeChangeFastClass& f) { return t::CommandFixture::record (cmd::builtin_wave_shape, f.edited, 0); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        SetUp();
        if (HasFatalFailure())
            return;
        give_room (edited);
        give_room (partner);
        send (change.make (*this));
        t::play (p, 2);

        // The same node in a fresh instance, given the new shapes and classified from them alone
        // (its record's class cleared as a node read from a document starts it).
        NIRDAudioProcessor twin;
        SG* fresh = twin.COMMAND_find_node (0, edited->rec->ID_LV, 0, edited->rec->ID_SG);
        ASSERT_NE (fresh, nullptr);
        t::hand_shapes (*fresh, edited->shapes);
        fresh->rec->fast_code = -1;
        fresh->rec->SG_SHAPE_MORPH_MODE = edited->rec->SG_SHAPE_MORPH_MODE;
        twin.prepareToPlay (t::kRate, t::kBlock);
        t::play (twin, 4);
        // The change gave the node shapes of another class, so the comparison means something.
        ASSERT_NE (fresh->rec->fast_code, 1);

        // The class is what the transfer sounds (a line class reads no shape at all).
        EXPECT_EQ (edited->rec->fast_code, fresh->rec->fast_code);
        if (fresh->rec->fast_code >= 7)
        {
            const auto& a = *edited->rec;
            const auto& b = *fresh->rec;
            EXPECT_EQ ((std::vector<float> { a.fast_a, a.fast_b, a.fast_c, a.fast_d, a.fast_k }),
                       (std::vector<float> { b.fast_a, b.fast_b, b.fast_c, b.fast_d, b.fast_k }));
        }
    }
}
