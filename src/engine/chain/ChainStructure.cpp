// Building the chain from the structure document, and the rebuild that repairs the modulation
// chain (orphans, order, node indexes, links, display kinds), compacts its levels, rebuilds the
// master list and recreates every node processor.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/DisplayListJob.h"
#include "engine/slot/Engine_FX.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace
{
const char* const kDisplayElements[Engine_FX_Chain::kDisplayNodes] = {
    "SG_BACK", "SG_FRONT", "SG_PLAQUE", "SG_PLAQUE2", "SG_SUPERFORM1",
    "SG_SUPERFORM2", "SG_SUPERFORM3", "SG_SUPERFORM4", "SG_SUPERFORM5",
};

// Master-list pass of each display node (BACK, FRONT, PLAQUE 1, PLAQUE 2, SUPERFORM 1..5).
constexpr int kDisplayPass[Engine_FX_Chain::kDisplayNodes] = { 1, 29, 7, 8, 2, 3, 4, 5, 6 };

// Master-list pass of each display kind 0..15 of a modulation node (0: never listed).
constexpr int kKindPass[16] = { 17, 18, 23, 23, 9, 9, 19, 1, 29, 0, 0, 35, 0, 0, 0, 35 };

juce::XmlElement* child (const juce::XmlElement* e, const char* name)
{
    if (e == nullptr)
        return nullptr;
    for (auto* c : e->getChildIterator())
        if (c->getTagName().equalsIgnoreCase (name))
            return c;
    return nullptr;
}

// The node elements "SG0" .. "SG<size - 1>" in index order, each the first child of its name (letter
// case ignored); a missing index leaves no gap. One pass over the children, so neither a huge size
// nor thousands of children make the reading quadratic.
std::vector<juce::XmlElement*> node_elements (const juce::XmlElement& structure, int size)
{
    std::vector<std::pair<int, juce::XmlElement*>> found;
    for (auto* c : structure.getChildIterator())
    {
        const auto tag = c->getTagName();
        const int len = tag.length();
        if (len < 3 || len > 12 || ! tag.startsWithIgnoreCase ("SG"))
            continue;
        if (tag[2] == '0' && len > 3)
            continue; // "SG03" is not the element of node 3
        int64_t index = 0;
        bool digits = true;
        for (int k = 2; k < len && digits; ++k)
        {
            digits = tag[k] >= '0' && tag[k] <= '9';
            index = index * 10 + (tag[k] - '0');
        }
        if (digits && index < size)
            found.emplace_back ((int) index, c);
    }
    // Stable: of two elements with one index the first in the document wins.
    std::stable_sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<juce::XmlElement*> out;
    out.reserve (found.size());
    for (size_t i = 0; i < found.size(); ++i)
        if (i == 0 || found[i].first != found[i - 1].first)
            out.push_back (found[i].second);
    return out;
}

// Attribute reader of one name form: short codes (floats as integers x 100000, -1 = default) or
// long names. Values that are not finite as floats keep the default.
struct AttrReader
{
    const juce::XmlElement* e;
    bool short_form;

    juce::String name (const juce::String& longName, const juce::String& code) const { return short_form ? code : longName; }

    int i (const juce::String& l, const juce::String& c, int def) const
    {
        const auto n = name (l, c);
        return e->hasAttribute (n) ? Engine_FX::parse_leading_int (e->getStringAttribute (n)) : def;
    }

    float f (const juce::String& l, const juce::String& c, float def) const
    {
        const auto n = name (l, c);
        if (! e->hasAttribute (n))
            return def;
        if (short_form)
        {
            const int v = Engine_FX::parse_leading_int (e->getStringAttribute (n));
            return v == -1 ? def : (float) (v / 100000.0);
        }
        const double v = e->getStringAttribute (n).getDoubleValue();
        return std::isfinite (v) && std::fabs (v) <= std::numeric_limits<float>::max() ? (float) v : def;
    }

    bool b (const juce::String& l, const juce::String& c, bool def) const { return e->getBoolAttribute (name (l, c), def); }

    juce::String t (const juce::String& l, const juce::String& c) const { return e->getStringAttribute (name (l, c)); }
};

void copy_128 (char (&dest)[128], const juce::String& text)
{
    std::memset (dest, 0, sizeof (dest));
    text.copyToUTF8 (dest, sizeof (dest) - 1);
}

bool valid_node (const SG* n) { return n != nullptr && n->rec != nullptr; }
}

//==============================================================================================
// Reading the document

bool Engine_FX_Chain::build_from_structure_document (const juce::XmlElement* root, std::vector<SG_Processor*>* roles,
                                                     bool send)
{
    structure_problem.clear();
    if (root == nullptr)
        structure_problem = "the structure document could not be decoded";
    else if (! root->getTagName().equalsIgnoreCase ("DFX"))
        structure_problem = "the structure document's root is \"" + root->getTagName() + "\", not \"DFX\"";
    else if (child (root->getFirstChildElement(), "PGUI") == nullptr)
        structure_problem = "the structure document has no interface settings (\"PGUI\")";

    delete_children_and_nodes();
    if (structure_problem.isEmpty())
        load_XML_NIRD_FX (root->getFirstChildElement(), roles);
    Rebuild_FX_and_send_to_GUI (send, false);
    return structure_problem.isEmpty();
}

void Engine_FX_Chain::load_XML_NIRD_FX (juce::XmlElement* element, std::vector<SG_Processor*>* roles)
{
    auto* pgui = child (element, "PGUI");
    if (pgui == nullptr)
        return;
    if (roles != nullptr)
        role_processors = roles;

    const bool sho = pgui->getBoolAttribute ("SHO", false);
    const AttrReader g { pgui, sho };
    editor_link.lock_proportion = g.f ("TOVEK_Lock_WH_Proportion", "A", 6.5f);
    editor_link.lock_flag = g.b ("TOVEK_Lock_WH", "B", false);
    editor_link.was_opengl = g.b ("TOVEK_wasopengl", "C", false);
    editor_link.currently_edited = g.i ("TOVEK_openGL_currently_edited", "D", 0);
    (void) g.i ("MASTER_show_TOVEK", "F", 0);
    editor_link.master_show_mode = 2;
    editor_link.screen_div = g.f ("Global_SCREEN_DIV", "G", 0.75f);
    editor_link.screen_div_flw = g.f ("Global_SCREEN_DIV_FLW", "Gf", 0.75f);
    if (const auto title = g.t ("TEMP_DEV_NAME_FOR_PRESET", "H"); title.isNotEmpty())
        copy_128 (preset_bar.product_title, title);

    // Slots.
    if (auto* fxchain = child (child (element, "FXC"), "FXCHAIN"))
    {
        const AttrReader fr { fxchain, sho };
        const int n = fr.i ("FXCHAIN_size", "A", 0);
        SG_Process_Delete();
        for (auto* c : slot_chains)
            delete c;
        slot_chains.clear();
        // A size from a user's file is bounded by the 92 types' worth of slots the surface can
        // show; anything beyond would only exhaust memory.
        const int count = juce::jlimit (0, 256, n);
        for (int i = 0; i < count; ++i)
        {
            auto* fxElement = child (fxchain, ("FX" + juce::String (i)).toRawUTF8());
            auto s = std::make_unique<Engine_FX> (fxElement, sample_rate, latency, sho, bezier);
            auto* c = new Engine_FX_Chain (chain_rack, -1, (int) slot_chains.size(), bezier, role_processors, host_params);
            c->setOwnSlot (std::move (s));
            c->lend_from (lender());
            // The idle switch reaches slot chains only when it changes: a slot built while the
            // chain runs starts in the chain's state, not idle for good.
            c->effects_disabled = effects_disabled;
            slot_chains.push_back (c);
            prepareToPlay (sample_rate, latency);
        }
        list_volume_slots();
    }

    // Modulation chain.
    if (auto* structure = child (child (child (element, "SGC"), "SGCHAIN"), "Structure"))
    {
        const AttrReader sr { structure, sho };
        const int n = sr.i ("structure_size", "As", 0);
        if (n >= 1)
        {
            std::vector<SG*> fresh;
            const auto elements = node_elements (*structure, n);
            const size_t count = std::min (elements.size(), (size_t) kMaxModulationNodes);
            fresh.reserve (count);
            for (size_t i = 0; i < count; ++i)
            {
                auto* nodeElement = elements[i];
                auto* node = new SG();
                node->load_XML_this (nodeElement, sho);
                fresh.push_back (node);
            }
            SG_Process_Delete();
            for (auto* old : sg_chain)
                delete old;
            sg_chain = std::move (fresh);
        }
    }

    // Display nodes.
    for (int i = 0; i < kDisplayNodes; ++i)
        if (auto* e = child (element, kDisplayElements[i]))
            display_nodes[(size_t) i]->load_XML_this (e, sho);

    // Level rows.
    const int top = highest_level();
    for (int l = 0; l < kLevels; ++l)
    {
        auto& row = level_rows[(size_t) l];
        row = LevelRow {};
        if (l > top)
            continue;
        const juce::String s (l);
        row.proportion = g.f ("WH_P" + s, "EP" + s, 13.0f);
        row.colour = g.i ("WH_C" + s, "EC" + s, 21);
        row.shown = g.b ("WH_S" + s, "ES" + s, true);
        copy_128 (row.name, g.t ("WH_N" + s, "EN" + s));
    }
    reset_caches();
}

int Engine_FX_Chain::highest_level() const noexcept
{
    int top = -1;
    for (const auto* n : sg_chain)
        if (valid_node (n))
            top = std::max (top, (int) n->rec->ID_LV);
    return top;
}

//==============================================================================================
// Rebuild

namespace
{
// The node processors a rebuild in the command pass replaces (with every buffer they hold),
// destroyed on the job worker. Nothing reads them once
// the rebuild has put the new ones in their places.
struct ReplacedBuild
{
    std::unique_ptr<std::vector<SG_Processor*>> slot_processors;
    std::vector<SG_Processor*> modulation_processors;
    // The room the replaced processors were made in (a hold of its own; null: the heap), and the
    // slots the build that replaced them may want: once they are freed the room is empty, and
    // where it holds fewer, a larger room is made to follow it (the chain takes it at the rebuild
    // that finds this one empty). A room the chain's set gave up for its follower, let go here.
    SG_ProcessorRoom* room = nullptr;
    size_t wanted = 0;
    SG_ProcessorRoom* given_up = nullptr;

    ~ReplacedBuild()
    {
        for (auto* p : modulation_processors)
            delete p;
        if (slot_processors != nullptr)
            for (auto* p : *slot_processors)
                delete p;
        if (room != nullptr)
            room->follow_with (wanted);
        SG_ProcessorRoom::let_go (room);
        SG_ProcessorRoom::let_go (given_up);
    }
};

// The room a build of `count` processors leaves for the next one: a quarter more and a few nodes'.
size_t room_with_growth (size_t count) noexcept { return count + count / 4 + 64; }
}

size_t Engine_FX_Chain::processor_room_bound() const noexcept
{
    // As the build collects them: a slot's knobs (one processor each), or the chains below; then
    // a wiring makes one processor for each node it reaches and, for a node of the modulation
    // chain, one substitute for each role.
    size_t n = 0;
    if (own_slot != nullptr)
    {
        for (const SG* k : own_slot->sg_list)
            n += k != nullptr ? 1 : 0;
        return n;
    }
    for (const auto* c : slot_chains)
        if (c != nullptr)
            n += c->processor_room_bound();
    return n + sg_chain.size() * (1 + (size_t) SG_ROLE_COUNT);
}

void Engine_FX_Chain::Rebuild_FX_and_send_to_GUI (bool send, bool handOver)
{
    // A rebuild in the engine's command pass (the thread that hands the job worker its work) with
    // a worker: what it replaces is freed there rather than here.
    ReplacedBuild* replaced = handOver && jobs != nullptr ? new ReplacedBuild() : nullptr;
    // The slots' processors of a rebuild are as many as the last one's (a slot's knobs change
    // only with the slot): their list is made with that room.
    const size_t slot_processors = node_processors != nullptr ? node_processors->size() : 0;
    reset_caches();
    Check_and_Correct_Missing_Connection_In_SG_PARENT();

    // Level compaction: an empty level moves every level above it one down.
    const int top = std::min (highest_level(), kLevels - 1);
    bool removed = false;
    for (int l = top; l >= 0; --l)
    {
        const bool used = std::any_of (sg_chain.begin(), sg_chain.end(),
                                       [l] (const SG* n) { return valid_node (n) && n->rec->ID_LV == l; });
        if (! used)
        {
            Down_SG_CHAIN_One_Level_Above_Level (l + 1);
            removed = true;
        }
    }
    if (removed)
        Check_and_Correct_Missing_Connection_In_SG_PARENT();

    MASTER_SG_CHAIN_Rebuild();

    if (replaced != nullptr)
    {
        // SG_Process_Delete, the processors handed over rather than freed: the role list's places
        // that name them are cleared first (the list never owns them).
        modulation_by_node.clear();
        if (role_processors != nullptr)
            for (auto*& role : *role_processors)
                if (role != nullptr
                    && std::find (modulation_processors.begin(), modulation_processors.end(), role) != modulation_processors.end())
                    role = nullptr;
        replaced->modulation_processors.swap (modulation_processors);
        modulation_processors.reserve (replaced->modulation_processors.size());
        preinit_list.clear();
        run_list.clear();
        knob_consumers.clear();
        replaced->slot_processors = std::move (node_processors);
        for (auto* c : slot_chains)
            if (c != nullptr && c->own_slot != nullptr)
                std::fill (c->own_slot->sg_processors.begin(), c->own_slot->sg_processors.end(), nullptr);
        replaced->room = processor_rooms.live();
        if (replaced->room != nullptr)
            replaced->room->hold();
    }
    else
        SG_Process_Delete();

    // The room the new processors are made in. In the command pass, one the worker has emptied
    // (none: the heap, as before there was room); a rebuild elsewhere may make one, as large as
    // any build of this structure.
    SG_ProcessorRoom* room = nullptr;
    if (handOver)
        room = processor_rooms.take_empty ([&] (SG_ProcessorRoom* r) {
            if (replaced != nullptr)
                replaced->given_up = r;
            else
                SG_ProcessorRoom::let_go (r);
        });
    else
        room = processor_rooms.take_for (processor_room_bound());
    {
        const SG_ProcessorRoom::Placing placing (room);
        node_processors = std::make_unique<std::vector<SG_Processor*>>();
        node_processors->reserve (slot_processors);
        SG_Process_Collect_FX_SG_Proc (node_processors.get());
        SG_clean_delete_SG_Proc_CHAIN_list();

        for (int l = 0; l < kLevels; ++l)
            level_colours[(size_t) l] = level_rows[(size_t) l].colour;
        std::vector<SG_Processor*> scratchRoles;
        auto& roles = role_processors != nullptr ? *role_processors : scratchRoles;
        // Every link finds its processor by node; the lookup's room is kept from the last rebuild.
        if (processor_lookup == nullptr)
            processor_lookup = std::make_unique<SG_ProcessorLookup>();
        processor_lookup->begin (modulation_processors, sg_chain.size());
        for (auto* p : *node_processors)
            if (p != nullptr)
                p->SG_Process_node_construct (sg_chain, editor_link.edit_rack, editor_link.edit_level,
                                              editor_link.edit_node, roles,
                                              modulation_processors, level_colours.data(), processor_lookup.get());
    }
    const size_t built = node_processors->size() + modulation_processors.size();
    if (replaced != nullptr)
    {
        replaced->wanted = room_with_growth (built);
        jobs->retire_object (replaced, [] (void* build) { delete static_cast<ReplacedBuild*> (build); });
    }
    else if (! handOver)
        processor_rooms.keep_spare (room_with_growth (built));
    index_modulation_processors();
    knob_consumers.build (*node_processors, modulation_by_node);

    // Every processor can be prepared in one pass without the list growing on the audio thread.
    preinit_list.clear();
    preinit_list.reserve (node_processors->size() + modulation_processors.size() + 64);
    run_list.reserve (node_processors->size());
    active_effects.reserve (slot_chains.size());
    active_scratch.reserve (slot_chains.size());

    reinit = true;
    resend_MASTER_TOVEK_LOCK_WH_INFO (send);
}

void Engine_FX_Chain::resend_MASTER_TOVEK_LOCK_WH_INFO (bool send)
{
    if (send && post_surface_ratio())
        OPENGL_Send_FFX_Data();
}

bool Engine_FX_Chain::post_surface_ratio()
{
    const bool listed = editor_link.master_show_mode == 1 || editor_link.master_show_mode == 2;
    ___POST (false, sorbel::cmd::surface_ratio, false, 0, 0, 0, 0, editor_link.lock_proportion, 0.0f, 0.0f,
             listed ? editor_link.master_show_mode : 0, editor_link.lock_flag ? 1 : 0, 0,
             nullptr, nullptr);
    return listed;
}

//==============================================================================================
// Structure repair

namespace
{
bool in_levels (int level) noexcept { return level >= 0 && level < Engine_FX_Chain::kLevels; }

int64_t node_key (int level, int node) noexcept { return (int64_t) ((uint64_t) (uint32_t) level << 32 | (uint32_t) node); }

// Sorts (key, place) pairs. The chain is mostly kept in order already, at most with nodes
// appended behind it: a sorted table costs one look, one node out of place at the end a move.
void sort_keyed (std::vector<std::pair<int64_t, size_t>>& entries)
{
    if (std::is_sorted (entries.begin(), entries.end()))
        return;
    if (std::is_sorted (entries.begin(), entries.end() - 1))
    {
        const auto at = std::upper_bound (entries.begin(), entries.end() - 1, entries.back());
        std::rotate (at, entries.end() - 1, entries.end());
        return;
    }
    std::sort (entries.begin(), entries.end());
}

// Modulation nodes by (level, node index), so the repair finds the nodes a link names without
// testing every pair: user documents may hold thousands of nodes. One sorted table of (key, place)
// rather than a map of lists: the places of one key follow in chain order, and the rebuild makes
// two allocations for it, not two per node.
struct NodeIndex
{
    std::vector<int64_t> keys;
    std::vector<size_t> places;
    // Where each level's keys begin (levels 0 .. kLevels - 1; the last entry ends the table).
    std::vector<uint32_t> level_begin;

    explicit NodeIndex (const std::vector<SG*>& chain)
    {
        std::vector<std::pair<int64_t, size_t>> entries;
        entries.reserve (chain.size());
        for (size_t i = 0; i < chain.size(); ++i)
            if (valid_node (chain[i]))
                entries.emplace_back (node_key (chain[i]->rec->ID_LV, chain[i]->rec->ID_SG), i);
        sort_keyed (entries);
        keys.reserve (entries.size());
        places.reserve (entries.size());
        for (const auto& [key, place] : entries)
        {
            keys.push_back (key);
            places.push_back (place);
        }
        level_begin.resize ((size_t) Engine_FX_Chain::kLevels + 1);
        for (int l = 0; l <= Engine_FX_Chain::kLevels; ++l)
            level_begin[(size_t) l] = (uint32_t) (std::lower_bound (keys.begin(), keys.end(), node_key (l, 0)) - keys.begin());
    }

    // The places of the nodes under (level, node), in chain order; empty when there is none.
    std::span<const size_t> find (int level, int node) const
    {
        const int64_t key = node_key (level, node);
        auto first = keys.begin(), last = keys.end();
        if (in_levels (level))
        {
            first = keys.begin() + level_begin[(size_t) level];
            last = keys.begin() + level_begin[(size_t) level + 1];
            // A level numbered 0, 1, 2 ... holds node n at its n-th place.
            if (node >= 0 && node < last - first && first[node] == key && (node + 1 == last - first || first[node + 1] != key)
                && (node == 0 || first[node - 1] != key))
                return { places.data() + (first - keys.begin()) + node, 1 };
        }
        const auto range = std::equal_range (first, last, key);
        return { places.data() + (range.first - keys.begin()), (size_t) (range.second - range.first) };
    }

    bool contains (int level, int node) const { return ! find (level, node).empty(); }
};

// One node of the chain that a node c names, with what are_they_parent_and_child (p, c) answers.
struct LinkTo
{
    size_t parent;
    int kind; // 1: c's parent link, 2: an input role of c on p's level
    int role;
};

// Every node of the chain that the node record `cr` names, in the order of the pairwise test:
// its parent, then the nodes of its input roles (the first role naming each). `self` is the
// node's own place in the chain, or SIZE_MAX for a slot parameter.
void links_of (const NodeIndex& index, const SG_RECORD& cr, size_t self, std::vector<LinkTo>& out)
{
    out.clear();
    for (size_t p : index.find (cr.CONNECTED_TO_PARENT_LV, cr.CONNECTED_TO_PARENT_SG))
        if (p != self)
            out.push_back ({ p, 1, -1 });
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
    {
        if (cr.SGC_P[r] == -1)
            continue;
        for (size_t p : index.find (cr.ID_LV, cr.SGC_P[r]))
        {
            if (p == self)
                continue;
            const bool seen = std::any_of (out.begin(), out.end(), [p] (const LinkTo& l) { return l.parent == p; });
            if (! seen)
                out.push_back ({ p, 2, r });
        }
    }
}

// Single-precision ratio of a node's shape on its level row, and whether its size may change: a
// width, height or row proportion that is not a positive finite number (only damaged files hold
// one) would widen the node again on every rebuild, without end.
bool resizable (const SG_RECORD& r, float proportion) noexcept
{
    return std::isfinite (r.SG_GUI_X) && std::isfinite (r.SG_GUI_W) && std::isfinite (r.SG_GUI_H)
           && std::isfinite (proportion) && r.SG_GUI_W > 0.0f && r.SG_GUI_H > 0.0f && proportion > 0.0f;
}
}

void Engine_FX_Chain::drop_unreachable_nodes_and_links()
{
    // A node outside the 512 levels, with a negative node index, or under a level and node index
    // that an earlier node already holds can be reached by no link and no lookup; only damaged
    // files hold one. Dropping them first lets every later step trust levels and indexes.
    // Of the nodes under one key the first in the chain is kept (found by sorting the places).
    std::vector<std::pair<int64_t, size_t>> keyed;
    keyed.reserve (sg_chain.size());
    for (size_t i = 0; i < sg_chain.size(); ++i)
        if (const SG* n = sg_chain[i]; valid_node (n) && in_levels (n->rec->ID_LV) && n->rec->ID_SG >= 0)
            keyed.emplace_back (node_key (n->rec->ID_LV, n->rec->ID_SG), i);
    sort_keyed (keyed);
    std::vector<uint8_t> keep (sg_chain.size(), 0);
    for (size_t k = 0; k < keyed.size(); ++k)
        if (k == 0 || keyed[k].first != keyed[k - 1].first)
            keep[keyed[k].second] = 1;
    if (std::find (keep.begin(), keep.end(), 0) != keep.end())
    {
        std::vector<SG*> kept;
        kept.reserve (sg_chain.size());
        for (size_t i = 0; i < sg_chain.size(); ++i)
        {
            if (keep[i])
                kept.push_back (sg_chain[i]);
            else
                delete sg_chain[i];
        }
        sg_chain = std::move (kept);
    }

    // A link to no node is cleared: left standing, the renumbering or the level compaction could
    // later hand it a node it never named.
    const NodeIndex index (sg_chain);
    const auto clear_if_dangling = [&index] (int32_t& level, int32_t& node)
    {
        if (node != -1 && ! index.contains (level, node))
            level = node = -1;
    };
    for (auto* n : sg_chain)
    {
        auto& r = *n->rec;
        clear_if_dangling (r.CONNECTED_TO_PARENT_LV, r.CONNECTED_TO_PARENT_SG);
        clear_if_dangling (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG);
        for (auto& p : r.SGC_P)
            if (p != -1 && ! index.contains (r.ID_LV, p))
                p = -1;
    }
    for (size_t s = 0; s < slot_chains.size(); ++s)
        if (Engine_FX* fx = slot (s))
            for (auto* m : fx->sg_list)
                if (valid_node (m))
                {
                    clear_if_dangling (m->rec->CONNECTED_TO_PARENT_LV, m->rec->CONNECTED_TO_PARENT_SG);
                    clear_if_dangling (m->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_LV, m->rec->CONNECTED_TO_CHILD_GUI_FOLLOW_SG);
                }
}

void Engine_FX_Chain::remove_orphans()
{
    // A node stays while another node or a slot parameter names it (as parent or as an input of
    // the same level); removing a node takes its own links away, which may orphan its parent, so
    // the removal cascades until nothing changes.
    const size_t count = sg_chain.size();
    const NodeIndex nodeIndex (sg_chain);
    std::vector<int> referrers (count, 0);
    // The nodes each node names: those of node c at refers_to[refers_from[c] .. refers_from[c + 1]).
    std::vector<size_t> refers_to, refers_from (count + 1, 0);
    refers_to.reserve (2 * count);
    std::vector<LinkTo> links;
    links.reserve (SG_ROLE_COUNT + 1);
    for (size_t c = 0; c < count; ++c)
    {
        links_of (nodeIndex, *sg_chain[c]->rec, c, links);
        for (const auto& l : links)
        {
            ++referrers[l.parent];
            refers_to.push_back (l.parent);
        }
        refers_from[c + 1] = refers_to.size();
    }
    for (size_t s = 0; s < slot_chains.size(); ++s)
        if (Engine_FX* fx = slot (s))
            for (auto* m : fx->sg_list)
                if (valid_node (m))
                {
                    links_of (nodeIndex, *m->rec, SIZE_MAX, links);
                    for (const auto& l : links)
                        ++referrers[l.parent];
                }

    std::vector<size_t> work;
    for (size_t i = 0; i < count; ++i)
        if (referrers[i] == 0)
            work.push_back (i);
    std::vector<uint8_t> removed (count, 0);
    bool any = false;
    while (! work.empty())
    {
        const size_t i = work.back();
        work.pop_back();
        if (removed[i])
            continue;
        removed[i] = 1;
        any = true;
        auto& r = *sg_chain[i]->rec;
        r.ID_LV = -1;
        r.ID_SG = -1;
        r.CONNECTED_TO_PARENT_LV = -1;
        r.CONNECTED_TO_PARENT_SG = -1;
        for (size_t k = refers_from[i]; k < refers_from[i + 1]; ++k)
            if (const size_t p = refers_to[k]; --referrers[p] == 0 && ! removed[p])
                work.push_back (p);
    }
    if (! any)
        return;
    std::vector<SG*> kept;
    kept.reserve (count);
    for (size_t i = 0; i < count; ++i)
    {
        if (removed[i])
            delete sg_chain[i];
        else
            kept.push_back (sg_chain[i]);
    }
    sg_chain = std::move (kept);
}

void Engine_FX_Chain::renumber_levels()
{
    if (sg_chain.empty())
        return;
    const int top = highest_level();
    if (top < 0)
        return;
    // The nodes by level, in chain order, in one table kept from repair to repair: level l's
    // are level_nodes[level_starts[l] .. level_starts[l + 1]). (Counted two places on, so that
    // placing them moves each start where it belongs.)
    auto& starts = renumber_starts;
    starts.assign ((size_t) top + 3, 0);
    for (auto* n : sg_chain)
        ++starts[(size_t) n->rec->ID_LV + 2];
    for (size_t i = 2; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    renumber_nodes.resize (sg_chain.size());
    for (auto* n : sg_chain)
        renumber_nodes[starts[(size_t) n->rec->ID_LV + 1]++] = n;

    for (int l = 0; l <= top; ++l)
    {
        const std::span<SG* const> nodes (renumber_nodes.data() + starts[(size_t) l], starts[(size_t) l + 1] - starts[(size_t) l]);
        for (int e = 0; e < (int) nodes.size(); ++e)
        {
            // The smallest node index at or above e on this level.
            SG* target = nullptr;
            for (auto* n : nodes)
                if (n->rec->ID_SG >= e && (target == nullptr || n->rec->ID_SG < target->rec->ID_SG))
                    target = n;
            if (target == nullptr)
                break;
            const int f = target->rec->ID_SG;
            if (f <= e)
                continue;
            target->rec->ID_SG = e;
            // The renamed node's own inputs too: an input naming itself stays its own.
            for (auto* n : nodes)
                for (auto& p : n->rec->SGC_P)
                    if (p == f)
                        p = e;
            for (auto* n : sg_chain)
            {
                auto& r = *n->rec;
                if (r.CONNECTED_TO_PARENT_LV == l && r.CONNECTED_TO_PARENT_SG == f)
                    r.CONNECTED_TO_PARENT_SG = e;
                if (r.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == l && r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == f)
                    r.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = e;
            }
            Global_Reassign_FX_CHAIN (l, f, l, e);
        }
    }
}

void Engine_FX_Chain::assign_display_kinds()
{
    for (auto* n : sg_chain)
    {
        auto& r = *n->rec;
        const float proportion = level_rows[(size_t) r.ID_LV].proportion;
        const bool sizable = resizable (r, proportion);
        const float ratio = sizable ? proportion * r.SG_GUI_W / r.SG_GUI_H : 0.0f;
        const auto widen = [&r, sizable]
        {
            if (! sizable)
                return;
            r.SG_GUI_X -= 0.70000005f * r.SG_GUI_W;
            r.SG_GUI_W *= 1.7f;
        };
        const auto narrow = [&r, sizable]
        {
            if (! sizable)
                return;
            r.SG_GUI_W /= 1.7f;
            r.SG_GUI_X += 0.70000005f * r.SG_GUI_W;
        };

        if (r.SG_GUI_SHOWS_AS_FORCED == 1)
            r.SG_GUI_POS_DEFAULT = 0.5f;

        bool anyInput = false;
        for (int p : r.SGC_P)
            anyInput = anyInput || p != -1;

        if (r.SG_MODE == SG_KIND_LFO || (r.SG_MODE == SG_KIND_FLW && anyInput))
        {
            r.SG_GUI_SHOWS_AS = 5;
            if (ratio <= 1.2f)
                widen();
        }
        else if (r.SG_MODE == SG_KIND_FLW && r.CONNECTED_TO_PARENT_SG != -1)
        {
            r.SG_GUI_SHOWS_AS = 5;
            if (ratio > 1.2f)
                narrow();
        }
        else if (r.SG_MODE == SG_KIND_FLW)
        {
            bool flags[3] = { false, false, false };
            int kind = 0;
            if (! n->childs.empty())
            {
                const auto bottoms = find_most_bottom_child_list_STOP_AT_SGC (n);
                if (! bottoms.empty())
                {
                    for (const SG* b : bottoms)
                        if (valid_node (b) && b->rec->SG_GUI_SHOWS_IS >= 0 && b->rec->SG_GUI_SHOWS_IS <= 2)
                            flags[b->rec->SG_GUI_SHOWS_IS] = true;
                }
                else
                {
                    const int role = n->childs.front().child_role;
                    if (role == SG_ROLE_RETRIG || role == SG_ROLE_RESYNC || role == SG_ROLE_TRIG)
                        flags[2] = true;
                    else if (role == SG_ROLE_MIXER)
                        flags[1] = true;
                    else
                        flags[0] = true;
                }
                kind = flags[0] ? 0 : flags[1] ? 1 : flags[2] ? 2 : 3;
                const float v = r.SGC_GUI_FOLLOW_OUT[SG_ROLE_PROC];
                const int choice = v >= 1.0f ? 47 : ! (v > 0.0f) ? 0
                                                   : juce::jlimit (0, 47, (int) std::floor ((v + 0.0106382975f) * 47.0f));
                if (choice >= 10 && choice <= 13)
                    kind = 4;
            }
            if (r.SG_GUI_SHOWS_AS_FORCED >= 0)
                kind = r.SG_GUI_SHOWS_AS_FORCED;
            r.SG_GUI_SHOWS_AS = kind;
            if (ratio > 1.2f)
                narrow();
        }
    }
}

void Engine_FX_Chain::Check_and_Correct_Missing_Connection_In_SG_PARENT()
{
    reset_caches();
    drop_unreachable_nodes_and_links();
    remove_orphans();

    // By level, then node index; stable, as adjacent exchanges keep equal keys in order. (The pair
    // keeps node indexes of 1000 and more within their level.)
    std::stable_sort (sg_chain.begin(), sg_chain.end(), [] (const SG* a, const SG* b)
    {
        return std::make_pair (a->rec->ID_LV, a->rec->ID_SG) < std::make_pair (b->rec->ID_LV, b->rec->ID_SG);
    });

    renumber_levels();
    reset_caches();

    for (auto* n : sg_chain)
        n->delete_childs();
    {
        // Every node a link can name: the chain's and the slots' parameters.
        size_t nodes = sg_chain.size();
        for (size_t s = 0; s < slot_chains.size(); ++s)
            if (const Engine_FX* fx = slot (s))
                nodes += fx->sg_list.size();
        bottom_lists.clear (nodes);
    }

    // Child links: for every node, the nodes of the chain that name it (in chain order), then the
    // slot parameters that name it.
    {
        const NodeIndex nodeIndex (sg_chain);
        // One table of every link, ordered by the node named: the chain's links were listed
        // before the slots', each in its own order, and the stable sort keeps that within a node.
        struct Child
        {
            const SG* node;
            LinkTo link;
            bool from_slot;
        };
        std::vector<Child> children;
        children.reserve (2 * sg_chain.size());
        std::vector<LinkTo> links;
        links.reserve (SG_ROLE_COUNT + 1);
        for (size_t c = 0; c < sg_chain.size(); ++c)
        {
            links_of (nodeIndex, *sg_chain[c]->rec, c, links);
            for (const auto& l : links)
                children.push_back ({ sg_chain[c], l, false });
        }
        for (size_t s = 0; s < slot_chains.size(); ++s)
            if (Engine_FX* fx = slot (s))
                for (auto* m : fx->sg_list)
                    if (valid_node (m))
                    {
                        links_of (nodeIndex, *m->rec, SIZE_MAX, links);
                        for (const auto& l : links)
                            children.push_back ({ m, l, true });
                    }
        std::stable_sort (children.begin(), children.end(),
                          [] (const Child& a, const Child& b) { return a.link.parent < b.link.parent; });
        for (const auto& [c, l, fromSlot] : children)
        {
            const auto& cr = *c->rec;
            const bool flag = fromSlot ? cr.SG_GUI_SHOWS_IS == 1
                              : l.kind == 1 ? cr.SG_GUI_SHOWS_IS == 1
                                            : l.role == 0 && cr.SG_MODE == 0 && cr.SG_GUI_SHOWS_IS == 1;
            sg_chain[l.parent]->add_child (cr.ID_LV, cr.ID_FX, cr.ID_SG, l.role, cr.SG_GUI_X, flag);
        }
    }

    for (auto* n : sg_chain)
    {
        find_most_bottom_child_list (n);
        find_most_bottom_child_list_STOP_AT_SGC (n);
    }
    assign_display_kinds();
}

//==============================================================================================
// Master list

void Engine_FX_Chain::make_master_record (SG_RECORD& r, size_t place) noexcept
{
    r.SG_IS_MASTER = true;
    r.SG_IS_CONNECTED_TO_MASTER = false;
    r.SG_GUI_X = r.SG_MASTER_GUI_X;
    r.SG_GUI_Y = r.SG_MASTER_GUI_Y;
    r.SG_GUI_W = r.SG_MASTER_GUI_W;
    r.SG_GUI_H = r.SG_MASTER_GUI_H;
    if (r.SG_GUI_X <= -1.0f)
    {
        const int k = (int) (place % 20);
        r.SG_GUI_X = 0.1f * (float) (k % 10);
        r.SG_GUI_Y = 0.5f * (float) (k / 10);
        r.SG_GUI_W = 0.1f;
        r.SG_GUI_H = 0.5f;
    }
}

bool Engine_FX_Chain::snapshot_master_sources (sorbel::DisplaySnapshot& out) noexcept
{
    // The order of MASTER_SG_CHAIN_Rebuild's passes, each source's record copied as the rebuild
    // would copy it now (a block moves positions, trails and morph places). The nodes are sorted
    // into their passes once (in chain order within a pass) rather than looked at in every pass.
    const size_t nodes = sg_chain.size();
    if (nodes > out.order.size())
        return false;
    constexpr int kPasses = 41;
    uint32_t start[kPasses + 1] = {};
    for (size_t j = 0; j < nodes; ++j)
    {
        const SG* n = sg_chain[j];
        int pass = 0;
        if (valid_node (n) && n->rec->SG_IS_CONNECTED_TO_MASTER)
        {
            const int kind = n->rec->SG_GUI_SHOWS_AS;
            pass = kind >= 0 && kind <= 15 ? kKindPass[kind] : 0;
        }
        out.pass[j] = (uint8_t) pass;
        ++start[pass + 1];
    }
    for (int p = 0; p < kPasses; ++p)
        start[p + 1] += start[p];
    uint32_t fill[kPasses];
    std::copy (start, start + kPasses, fill);
    for (size_t j = 0; j < nodes; ++j)
        out.order[fill[out.pass[j]]++] = (uint32_t) j;

    size_t k = 0;
    const auto add = [&out, &k] (int layer, const SG* node, size_t place) {
        if (k >= out.entries.size())
            return false;
        auto& e = out.entries[k];
        e = sorbel::DisplaySnapshot::Entry {};
        e.layer = layer;
        e.node = node;
        e.place = place;
        if (layer < 0)
        {
            e.morphed_position = node->morphed_position;
            e.morphed_count = node->morphed_count;
            e.morph_dirty = node->morph_dirty;
            e.deleted = node->deleted;
        }
        std::memcpy (&out.records[k], node->rec.get(), sizeof (SG_RECORD));
        ++k;
        return true;
    };
    for (int pass = 1; pass <= 40; ++pass)
    {
        bool displayPass = false;
        for (int d = 0; d < kDisplayNodes; ++d)
            if (kDisplayPass[d] == pass)
            {
                if (! add (d, display_nodes[(size_t) d], 0))
                    return false;
                displayPass = true;
            }
        if (displayPass)
            continue;
        for (uint32_t i = start[pass]; i < start[pass + 1]; ++i)
            if (! add (-1, sg_chain[out.order[i]], out.order[i]))
                return false;
    }
    out.count = k;
    // The value texts the list is followed by, read now as the records are (send_shown_value_texts).
    out.text_count = 0;
    for (size_t m = 0; m < k; ++m)
    {
        const auto& r = out.records[m];
        if (SG* node = get_SG (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG))
            if (node->rec->SG_FINAL_LABEL[0] == '*' || node->rec->SG_FINAL_LABEL[0] == '+')
                out.texts[out.text_count++] = { node, label_value (*node->rec) };
    }
    out.proportion = editor_link.lock_proportion;
    out.structure_revision = structure_revision;
    return true;
}

void Engine_FX_Chain::MASTER_SG_CHAIN_Rebuild()
{
    // The nodes' masters are copied again into the copies the list held (SG::copy_in_place makes
    // the copy the copy constructor makes, whatever the reused node held), so the rebuild makes
    // new copies only beyond the old count; those left over are freed at the end.
    std::vector<SG*> reusable (master_list.begin(), master_list.end());
    size_t reused = 0;
    SG_SHAPE_LIST spareShapes;
    master_list.clear();
    master_display.clear();
    reset_caches();

    for (int pass = 0; pass <= 40; ++pass)
    {
        bool displayPass = false;
        for (int d = 0; d < kDisplayNodes; ++d)
            if (kDisplayPass[d] == pass)
            {
                auto* copy = new SG();
                *copy->rec = *display_nodes[(size_t) d]->rec;
                SG_positions_written();
                master_list.push_back (copy);
                master_display.push_back (1);
                displayPass = true;
            }
        if (displayPass || pass == 0)
            continue;
        for (size_t j = 0; j < sg_chain.size(); ++j)
        {
            SG* n = sg_chain[j];
            if (! valid_node (n) || ! n->rec->SG_IS_CONNECTED_TO_MASTER)
                continue;
            const int kind = n->rec->SG_GUI_SHOWS_AS;
            const int p = kind >= 0 && kind <= 15 ? kKindPass[kind] : 0;
            if (p != pass)
                continue;
            SG* copy = nullptr;
            if (reused < reusable.size())
            {
                copy = reusable[reused++];
                copy->copy_in_place (*n, spareShapes);
            }
            else
                copy = new SG (n);
            make_master_record (*copy->rec, j);
            master_list.push_back (copy);
            master_display.push_back (0);
        }
    }
    for (size_t k = reused; k < reusable.size(); ++k)
        delete reusable[k];
    master_host_index.assign (master_list.size(), -1);
    master_morph_source.assign (master_list.size(), -2);

    if (host_params == nullptr)
        HOST_PARAM_create_vector();
    MIDIMAP_find_master_host_indices();

    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_CURRENT_VECTOR_RESET();
    midi_learn.midimap_changed = true;
}
