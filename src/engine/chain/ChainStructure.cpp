// Building the chain from the structure document, and the rebuild that repairs the modulation
// chain (orphans, order, node indexes, links, display kinds), compacts its levels, rebuilds the
// master list and recreates every node processor.
#include "engine/Engine_FX.h"
#include "engine/Engine_FX_Chain.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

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

// Attribute reader of one name form: short codes (floats as integers x 100000, -1 = default) or
// long names. Values that are not finite keep the default.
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
        return std::isfinite (v) ? (float) v : def;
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

void Engine_FX_Chain::load_XML_NIRD_FX (juce::XmlElement* element, std::vector<SG_Processor*>* roles)
{
    auto* pgui = child (element, "PGUI");
    if (pgui == nullptr)
        return;
    if (roles != nullptr)
        role_processors = roles;

    const bool sho = pgui->getBoolAttribute ("SHO", false);
    const AttrReader g { pgui, sho };
    lock_proportion = g.f ("TOVEK_Lock_WH_Proportion", "A", 6.5f);
    lock_flag = g.b ("TOVEK_Lock_WH", "B", false);
    was_opengl = g.b ("TOVEK_wasopengl", "C", false);
    currently_edited = g.i ("TOVEK_openGL_currently_edited", "D", 0);
    (void) g.i ("MASTER_show_TOVEK", "F", 0);
    master_show_mode = 2;
    screen_div = g.f ("Global_SCREEN_DIV", "G", 0.75f);
    screen_div_flw = g.f ("Global_SCREEN_DIV_FLW", "Gf", 0.75f);
    if (const auto title = g.t ("TEMP_DEV_NAME_FOR_PRESET", "H"); title.isNotEmpty())
        copy_128 (product_title, title);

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
            slot_chains.push_back (c);
            prepareToPlay (sample_rate, latency);
        }
    }

    // Modulation chain.
    if (auto* structure = child (child (child (element, "SGC"), "SGCHAIN"), "Structure"))
    {
        const AttrReader sr { structure, sho };
        const int n = sr.i ("structure_size", "As", 0);
        if (n >= 1)
        {
            std::vector<SG*> fresh;
            // Only elements that exist are read, so a huge size in a user's file costs nothing.
            const int count = std::min (n, structure->getNumChildElements());
            for (int i = 0, found = 0; found < count && i < n; ++i)
            {
                auto* nodeElement = child (structure, ("SG" + juce::String (i)).toRawUTF8());
                if (nodeElement == nullptr)
                    continue;
                ++found;
                auto* node = new SG();
                node->init_SG();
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

void Engine_FX_Chain::Rebuild_FX_and_send_to_GUI (bool send, bool)
{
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

    SG_Process_Delete();
    node_processors = std::make_unique<std::vector<SG_Processor*>>();
    SG_Process_Collect_FX_SG_Proc (node_processors.get());
    SG_clean_delete_SG_Proc_CHAIN_list();

    for (int l = 0; l < kLevels; ++l)
        level_colours[(size_t) l] = level_rows[(size_t) l].colour;
    std::vector<SG_Processor*> scratchRoles;
    auto& roles = role_processors != nullptr ? *role_processors : scratchRoles;
    for (auto* p : *node_processors)
        if (p != nullptr)
            p->SG_Process_node_construct (sg_chain, edit_rack, edit_level, edit_node, roles,
                                          modulation_processors, level_colours.data());

    // Every processor can be prepared in one pass without the list growing on the audio thread.
    preinit_list.clear();
    preinit_list.reserve (node_processors->size() + modulation_processors.size() + 64);
    active_effects.reserve (slot_chains.size());
    active_scratch.reserve (slot_chains.size());

    reinit = true;
    resend_MASTER_TOVEK_LOCK_WH_INFO (send);
}

void Engine_FX_Chain::resend_MASTER_TOVEK_LOCK_WH_INFO (bool send)
{
    if (! send)
        return;
    ___POST (false, 507, false, lock_flag ? 1 : 0, 0, 0, 0, lock_proportion, 0.0f, 0.0f, currently_edited, 0, 0,
             nullptr, nullptr);
    // The element list itself (command 515) is built by the display-record builder.
}

//==============================================================================================
// Structure repair

namespace
{
// Modulation nodes by (level, node index), so the repair finds the nodes a link names without
// testing every pair: user documents may hold thousands of nodes.
struct NodeIndex
{
    std::unordered_map<int64_t, std::vector<size_t>> by_key;

    static int64_t key (int level, int node) noexcept { return ((int64_t) level << 32) ^ (uint32_t) node; }

    explicit NodeIndex (const std::vector<SG*>& chain)
    {
        for (size_t i = 0; i < chain.size(); ++i)
            if (valid_node (chain[i]))
                by_key[key (chain[i]->rec->ID_LV, chain[i]->rec->ID_SG)].push_back (i);
    }

    const std::vector<size_t>* find (int level, int node) const
    {
        auto it = by_key.find (key (level, node));
        return it == by_key.end() ? nullptr : &it->second;
    }
};

// For node c of the chain: every other node p with are_they_parent_and_child (p, c) > 0, with the
// result and the role, in the order the pairwise test would report them for c.
struct LinkTo
{
    size_t parent;
    int kind;
    int role;
};

void links_of (const std::vector<SG*>& chain, const NodeIndex& index, size_t c, std::vector<LinkTo>& out)
{
    out.clear();
    const auto& cr = *chain[c]->rec;
    if (const auto* ps = index.find (cr.CONNECTED_TO_PARENT_LV, cr.CONNECTED_TO_PARENT_SG))
        for (size_t p : *ps)
            if (p != c)
                out.push_back ({ p, 1, -1 });
    for (int r = 0; r < SG_ROLE_COUNT; ++r)
    {
        if (cr.SGC_P[r] == -1)
            continue;
        if (const auto* ps = index.find (cr.ID_LV, cr.SGC_P[r]))
            for (size_t p : *ps)
            {
                if (p == c)
                    continue;
                const bool seen = std::any_of (out.begin(), out.end(), [p] (const LinkTo& l) { return l.parent == p; });
                if (! seen)
                    out.push_back ({ p, 2, r });
            }
    }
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
    std::vector<std::vector<size_t>> refers_to (count);
    std::vector<LinkTo> links;
    for (size_t c = 0; c < count; ++c)
    {
        if (! valid_node (sg_chain[c]) || sg_chain[c]->rec->ID_SG < 0)
            continue;
        links_of (sg_chain, nodeIndex, c, links);
        for (const auto& l : links)
        {
            if (sg_chain[l.parent]->rec->ID_SG < 0)
                continue;
            ++referrers[l.parent];
            refers_to[c].push_back (l.parent);
        }
    }
    for (size_t s = 0; s < slot_chains.size(); ++s)
        if (Engine_FX* fx = slot (s))
            for (auto* m : fx->sg_list)
                if (valid_node (m))
                    if (const auto* ps = nodeIndex.find (m->rec->CONNECTED_TO_PARENT_LV, m->rec->CONNECTED_TO_PARENT_SG))
                        for (size_t p : *ps)
                            ++referrers[p];

    std::vector<size_t> work;
    for (size_t i = 0; i < count; ++i)
        if (valid_node (sg_chain[i]) && sg_chain[i]->rec->ID_SG >= 0 && referrers[i] == 0)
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
        for (size_t p : refers_to[i])
            if (--referrers[p] == 0 && ! removed[p])
                work.push_back (p);
    }
    if (! any)
        return;
    std::vector<SG*> kept;
    kept.reserve (count);
    for (auto* n : sg_chain)
    {
        if (valid_node (n) && n->rec->ID_SG != -1)
            kept.push_back (n);
        else
            delete n;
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
    // Levels come from files: only 0..511 are ever looked up, and nothing here indexes by level.
    std::vector<std::vector<SG*>> byLevel ((size_t) std::min (top, kLevels - 1) + 1);
    for (auto* n : sg_chain)
        if (valid_node (n) && n->rec->ID_LV >= 0 && n->rec->ID_LV < kLevels)
            byLevel[(size_t) n->rec->ID_LV].push_back (n);

    for (int l = 0; l < (int) byLevel.size(); ++l)
    {
        auto& nodes = byLevel[(size_t) l];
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
            for (auto* n : nodes)
                if (n != target)
                    for (auto& p : n->rec->SGC_P)
                        if (p == f)
                            p = e;
            for (auto* n : sg_chain)
            {
                if (! valid_node (n))
                    continue;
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
    static const char* const kRoleNames[SG_ROLE_COUNT] = { "In", "Up", "Down", "Inertia", "Morph", "Rate",
                                                           "Sync", "REC", "Retrig", "Resync", "A", "D",
                                                           "S", "R", "Trig", "Other", "Proc", "Mixer" };
    for (auto* n : sg_chain)
    {
        if (! valid_node (n))
            continue;
        auto& r = *n->rec;
        const int lv = juce::jlimit (0, kLevels - 1, (int) r.ID_LV);
        const float ratio = (r.SG_GUI_H != 0.0f) ? level_rows[(size_t) lv].proportion * r.SG_GUI_W / r.SG_GUI_H : 0.0f;
        const auto widen = [&r]
        {
            r.SG_GUI_X -= 0.70000005f * r.SG_GUI_W;
            r.SG_GUI_W *= 1.7f;
        };
        const auto narrow = [&r]
        {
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
                const auto* bottoms = find_most_bottom_child_list_STOP_AT_SGC (n);
                if (bottoms != nullptr && ! bottoms->empty())
                {
                    for (const SG* b : *bottoms)
                        if (valid_node (b) && b->rec->SG_GUI_SHOWS_IS >= 0 && b->rec->SG_GUI_SHOWS_IS <= 2)
                            flags[b->rec->SG_GUI_SHOWS_IS] = true;
                }
                else
                {
                    const int role = n->childs.front().child_role;
                    const juce::String roleName = role >= 0 && role < SG_ROLE_COUNT ? kRoleNames[role] : "";
                    if (roleName == "Retrig" || roleName == "Resync" || roleName == "Trig")
                        flags[2] = true;
                    else if (roleName == "Mixer")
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
    remove_orphans();

    // Sort by level x 1000 + node index; stable, as adjacent exchanges keep equal keys in order.
    std::stable_sort (sg_chain.begin(), sg_chain.end(), [] (const SG* a, const SG* b)
    {
        const auto key = [] (const SG* n) { return valid_node (n) ? (int64_t) n->rec->ID_LV * 1000 + n->rec->ID_SG : INT64_MAX; };
        return key (a) < key (b);
    });

    renumber_levels();
    reset_caches();

    for (auto* n : sg_chain)
        if (n != nullptr)
            n->delete_childs();
    bottom_lists.clear();
    bottom_lists_sgc.clear();
    bottom_visiting.clear();

    // Child links: for every node, the nodes of the chain that name it (in chain order), then the
    // slot parameters that name it as their parent.
    {
        const NodeIndex nodeIndex (sg_chain);
        std::vector<std::vector<std::pair<size_t, LinkTo>>> byParent (sg_chain.size());
        std::vector<LinkTo> links;
        for (size_t c = 0; c < sg_chain.size(); ++c)
        {
            if (! valid_node (sg_chain[c]))
                continue;
            links_of (sg_chain, nodeIndex, c, links);
            for (const auto& l : links)
                byParent[l.parent].push_back ({ c, l });
        }
        for (size_t pi = 0; pi < sg_chain.size(); ++pi)
        {
            SG* p = sg_chain[pi];
            if (! valid_node (p))
                continue;
            for (const auto& [c, l] : byParent[pi])
            {
                const auto& cr = *sg_chain[c]->rec;
                if (l.kind == 1)
                    p->add_child (cr.ID_LV, cr.ID_FX, cr.ID_SG, -1, cr.SG_GUI_X, cr.SG_GUI_SHOWS_IS == 1);
                else
                    p->add_child (cr.ID_LV, cr.ID_FX, cr.ID_SG, l.role, cr.SG_GUI_X,
                                  l.role == 0 && cr.SG_MODE == 0 && cr.SG_GUI_SHOWS_IS == 1);
            }
        }
        for (size_t s = 0; s < slot_chains.size(); ++s)
            if (Engine_FX* fx = slot (s))
                for (auto* c : fx->sg_list)
                    if (valid_node (c))
                        if (const auto* ps = nodeIndex.find (c->rec->CONNECTED_TO_PARENT_LV, c->rec->CONNECTED_TO_PARENT_SG))
                            for (size_t pi : *ps)
                                sg_chain[pi]->add_child (c->rec->ID_LV, c->rec->ID_FX, c->rec->ID_SG, -1,
                                                         c->rec->SG_GUI_X, c->rec->SG_GUI_SHOWS_IS == 1);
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

void Engine_FX_Chain::MASTER_SG_CHAIN_Rebuild()
{
    for (auto* n : master_list)
        delete n;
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
                copy->init_SG();
                *copy->rec = *display_nodes[(size_t) d]->rec;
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
            auto* copy = new SG (n);
            auto& r = *copy->rec;
            r.SG_IS_MASTER = true;
            r.SG_IS_CONNECTED_TO_MASTER = false;
            r.SG_GUI_X = r.SG_MASTER_GUI_X;
            r.SG_GUI_Y = r.SG_MASTER_GUI_Y;
            r.SG_GUI_W = r.SG_MASTER_GUI_W;
            r.SG_GUI_H = r.SG_MASTER_GUI_H;
            if (r.SG_GUI_X <= -1.0f)
            {
                const int k = (int) (j % 20);
                r.SG_GUI_X = 0.1f * (float) (k % 10);
                r.SG_GUI_Y = 0.5f * (float) (k / 10);
                r.SG_GUI_W = 0.1f;
                r.SG_GUI_H = 0.5f;
            }
            master_list.push_back (copy);
            master_display.push_back (0);
        }
    }
    master_host_index.assign (master_list.size(), -1);
    master_morph_source.assign (master_list.size(), -2);

    if (host_params == nullptr)
        HOST_PARAM_create_vector();
    if (host_params != nullptr)
    {
        for (size_t i = 0; i < master_list.size(); ++i)
        {
            if (master_list[i]->rec->SG_VPG[NIRD_VPG_VST] == -1)
                continue;
            for (size_t k = 0; k < host_params->size(); ++k)
                if ((*host_params)[k] != nullptr && (*host_params)[k]->master_index == (int) i)
                {
                    master_host_index[i] = (int) k;
                    break;
                }
        }
    }

    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_CURRENT_VECTOR_RESET();
    midimap_changed = true;
}
