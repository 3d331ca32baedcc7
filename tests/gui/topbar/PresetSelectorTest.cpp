// The preset bar's selector rules: sections, stepping, random choice, selection codes, rank
// rewrites, the name entry and the dice's tints.
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "gui/topbar/TopBarFixture.h"

#include <gtest/gtest.h>

using namespace sorbel_test;

namespace
{
// The selector sits in a parent that records command messages, so its rules can be tested without
// a whole top bar. The parent is declared first and therefore destroyed last, which keeps it alive
// while the selector goes away.
struct Bar
{
    explicit Bar (juce::StringArray list)
    {
        parent.addAndMakeVisible (bar);
        bar.setBounds (0, 0, 200, 20);
        bar.entries = std::move (list);
        bar.stopTimer(); // ticked by the tests
    }
    // Messages are posted and not sent directly, so the queue is pumped before reading. The record
    // is then cleared, and each call returns only what came since the last one.
    std::vector<int> messages()
    {
        TopBarRig::pump();
        auto m = parent.messages;
        parent.messages.clear();
        return m;
    }
    MessageParent parent;
    NIRD_SG_SELECTOR bar { 5135, NIRD_SG_SELECTOR::preset_mode };
};
constexpr int kPrev = 5116, kNext = 5117, kRandom = 5120, kRandomBack = 5121;
}

TEST (PresetSelector, SectionMembershipReadsTheFirstParentheses)
{
    struct Case
    {
        const char* entry;
        std::vector<int> sections; // of 0..12
        const char* stripped;
    };
    // In the first case the first parentheses hold "Wide", which is no rank, so only section 0
    // matches, and that group is what gets cut out, leaving "Lead (D01)".
    const Case cases[] = {
        { "Lead (Wide)(D01)", { 0 }, "Lead (D01)" },
        { "Lead Wide(D01)", { 0, 2, 6 }, "Lead Wide" },
        { "PackA/Pluck 1(E00)", { 0, 7 }, "Pluck 1" },
        { "Mine(H11)", { 0, 1, 2, 10 }, "Mine" },
        { "Bass 3", { 0 }, "Bass 3" },
        { "Odd(I00)", { 0 }, "Odd" },
    };
    for (const auto& c : cases)
        for (int s = 0; s <= 12; ++s)
        {
            // The call strips the string in place, whether or not the entry belongs to the
            // section, so each section needs a fresh copy with its rank still there.
            juce::String copy (c.entry);
            const bool in = NIRD_SG_SELECTOR::check_if_tagged (copy, s, true);
            EXPECT_EQ (in, std::find (c.sections.begin(), c.sections.end(), s) != c.sections.end()) << c.entry << " in " << s;
            EXPECT_EQ (copy, c.stripped) << c.entry;
        }
    // Unlike the section check, bare_name removes the last group and keeps earlier parentheses as
    // part of the name.
    EXPECT_EQ (NIRD_SG_SELECTOR::bare_name ("Lead (Wide)(D01)"), "Lead (Wide)");
}

TEST (PresetSelector, StepsAndRandomChoices)
{
    // A selection code is the section times 10000 plus the entry index: 60002 is entry 2 in
    // section 6. Packs start at section 11, so 120000 asks for a second pack.
    struct Case
    {
        const char* what;
        juce::StringArray entries;
        int index, code, message;
        int wantIndex, wantCode;
        bool posted;
    };
    // A step looks for the nearest entry of the current section: from A(D00) in section 6, next
    // passes over B(A00) and lands on index 2. If nothing matches, index and code stay and nothing
    // is posted. A re-post leaves both alone too, but still sends 5135, as with a single entry.
    const Case cases[] = {
        { "one entry: previous re-posts", { "Only(A00)" }, 0, 0, kPrev, 0, 0, true },
        { "one entry: next re-posts", { "Only(A00)" }, 0, 0, kNext, 0, 0, true },
        { "INIT first: next goes to 1", { "INIT(A00)", "B(A00)", "C(A00)" }, 0, 0, kNext, 1, 1, true },
        { "INIT first: previous stays", { "INIT(A00)", "B(A00)" }, 0, 0, kPrev, 0, 0, false },
        { "section 0 next", { "A(A00)", "B(A00)", "C(A00)" }, 1, 1, kNext, 2, 2, true },
        { "section 0 end", { "A(A00)", "B(A00)" }, 1, 1, kNext, 1, 1, false },
        { "lead section skips others", { "A(D00)", "B(A00)", "C(D00)" }, 0, 60000, kNext, 2, 60002, true },
        { "lone favourite at 0: previous re-posts", { "F(A01)", "B(A00)" }, 0, 20000, kPrev, 0, 20000, true },
        { "lone favourite at 0: next does nothing", { "F(A01)", "B(A00)" }, 0, 20000, kNext, 0, 20000, false },
        { "lone favourite: random does nothing", { "F(A01)", "B(A00)" }, 0, 20000, kRandom, 0, 20000, false },
        { "entry outside every section", { "Lead (Wide)(D01)", "X(D01)" }, 1, 20001, kPrev, 1, 20001, false },
        { "missing pack section", { "A(A00)" }, 0, 120000, kNext, 0, 120000, false },
    };
    for (const auto& c : cases)
    {
        Bar b (c.entries);
        b.bar.entry_index = c.index;
        b.bar.selection_code = c.code;
        b.bar.handleCommandMessage (c.message);
        EXPECT_EQ (b.bar.entry_index, c.wantIndex) << c.what;
        EXPECT_EQ (b.bar.selection_code, c.wantCode) << c.what;
        const auto m = b.messages();
        // Other messages may be in the record, so only 5135 is counted, and it must come exactly
        // once or not at all.
        EXPECT_EQ (std::count (m.begin(), m.end(), 5135), c.posted ? 1 : 0) << c.what;
    }
}

TEST (PresetSelector, RandomInACategoryNeverRepeatsTheCurrentEntry)
{
    // Code 40000 is section 4, the B category, which accepts entries 0 and 1 but not C.
    Bar b ({ "A(B00)", "B(B00)", "C(A00)" });
    b.bar.entry_index = 0;
    b.bar.selection_code = 40000;
    b.bar.random_table.fill (0); // every draw names the first accepted entry, the current one
    b.bar.random_table[2] = 1;
    b.bar.handleCommandMessage (kRandom);
    EXPECT_EQ (b.bar.entry_index, 1);
    EXPECT_EQ (b.bar.selection_code, 40001);
    // The pointer moves before the table is read. Slot 1 gives 0, the current entry, and is
    // rejected; slot 2 gives 1 and is taken, so the pointer stops at 2.
    EXPECT_EQ (b.bar.random_pointer, 2);

    // A table that names nothing else ends the search and keeps the selection.
    b.bar.random_table.fill (3);
    // 3 modulo the two accepted entries is 1, the entry already selected, so every draw is
    // rejected. The search needs a limit, or this call would not return.
    b.bar.handleCommandMessage (kRandom);
    EXPECT_EQ (b.bar.entry_index, 1);
    EXPECT_EQ (b.bar.selection_code, 40001);
    b.bar.random_table.fill (0);

    // In section 0 the same entry may come again.
    b.bar.selection_code = 1;
    // The next draw reads slot 3, and 4 modulo the three entries of section 0 is 1. For that slot
    // to come up, the search that gave up must leave the pointer equal to 2 modulo 1024, such as 2
    // or 1026.
    b.bar.random_table[3] = 4;
    b.bar.handleCommandMessage (kRandom);
    EXPECT_EQ (b.bar.entry_index, 1);
    EXPECT_EQ (b.bar.selection_code, 1);
}

TEST (PresetSelector, RandomPointerWrapsAtTenThousand)
{
    Bar b ({ "A(A00)", "B(A00)" });
    for (int i = 0; i < NIRD_SG_SELECTOR::kRandomTable; ++i)
        b.bar.random_table[(size_t) i] = i;
    // One step back from 0 wraps to 9999. The pointer's range is longer than the table, so the
    // slot is the pointer modulo the table size.
    b.bar.handleCommandMessage (kRandomBack);
    EXPECT_EQ (b.bar.random_pointer, 9999);
    EXPECT_EQ (b.bar.entry_index, 783 % 2); // table[9999 mod 1024] = table[783]
    // Ten thousand draws in one direction are one full turn, so the pointer must end where it
    // began.
    for (int i = 0; i < 10000; ++i)
        b.bar.draw_random (true);
    EXPECT_EQ (b.bar.random_pointer, 9999);
}

TEST (PresetSelector, PackStepsFollowThePacksNames)
{
    Bar b ({ "MyPack/A(A00)", "Solo(A00)", "MyPack/B(B00)" });
    // Pack and preset names are compared ignoring case. "mypack" is accepted into MyPack, and "a"
    // counts as the listed "A": the call returns true but adds nothing, which leaves two names. A
    // different pack name is refused.
    auto pack = std::make_unique<PRESET_PACK>();
    EXPECT_TRUE (pack->blind_add_preset ("MyPack", "/x/MyPack/", "A"));
    EXPECT_TRUE (pack->blind_add_preset ("mypack", "/x/MyPack/", "b"));
    EXPECT_TRUE (pack->blind_add_preset ("MyPack", "/x/MyPack/", "a")); // listed already
    EXPECT_FALSE (pack->blind_add_preset ("Other", "/x/Other/", "C"));
    EXPECT_EQ (pack->preset_names.size(), 2u);
    b.bar.packs.push_back (std::move (pack));
    b.bar.entry_index = 0;
    // In a pack section the lower digits are the position within the pack, not the index in the
    // list.
    b.bar.selection_code = 110000;
    b.bar.handleCommandMessage (kNext);
    // The pack's second name, "b", is found as "MyPack/B(B00)" at index 2, stepping over Solo. The
    // code becomes 110001 and not 110002, and a further next at the pack's end changes nothing.
    EXPECT_EQ (b.bar.entry_index, 2);
    EXPECT_EQ (b.bar.selection_code, 110001);
    b.bar.handleCommandMessage (kNext);
    EXPECT_EQ (b.bar.selection_code, 110001);
    b.bar.handleCommandMessage (kPrev);
    EXPECT_EQ (b.bar.entry_index, 0);
    EXPECT_EQ (b.bar.selection_code, 110000);
    b.bar.pending_selection = true;
    EXPECT_EQ (b.bar.get_preset_section(), "MyPack");
    EXPECT_TRUE (b.bar.section_is_pack);
}

TEST (PresetSelector, ModifiedRandomFillsThreeCandidatesAndAsksTheTopBar)
{
    Bar b ({ "A(A00)", "B(A00)" });
    b.bar.entry_index = 1;
    // The key counts as held for as long as this object lives, so it has to exist before the
    // message is handled.
    HeldKeys shift (juce::ModifierKeys::shiftModifier);
    b.bar.handleCommandMessage (kRandom);
    // With shift held, the draw only offers candidates, so 5136 must come alone, without the 5135
    // of a changed selection.
    EXPECT_EQ (b.messages(), std::vector<int> { 5136 });
    for (const auto& c : b.bar.random_candidates)
        EXPECT_TRUE (b.bar.entries.contains (c));
    EXPECT_EQ (b.bar.selection_code, 1);
}

TEST (PresetSelector, EmptyListsAskTheTopBar)
{
    Bar b ({});
    // The ids are handled before the queue is read once, so the result also fixes the order:
    // previous gives 5144, next 5145 and random 5146.
    for (int id : { kPrev, kNext, kRandom })
        b.bar.handleCommandMessage (id);
    EXPECT_EQ (b.messages(), (std::vector<int> { 5144, 5145, 5146 }));
}

TEST (PresetSelector, SelectionClampsAndKeepsItsSection)
{
    struct Case
    {
        int code, n, pendingSection, wantIndex, wantCode;
    };
    // The wanted entry is clamped to the list: -5 becomes 0 and 9 becomes 2, the last of three.
    // Categories recompute the code, so 30001 with entry 2 gives 30002, while section 0 and pack
    // codes stay as they are. A pending section 8 gives 8 * 10000 + 2 = 80002.
    const Case cases[] = {
        { -1, -5, -1, 0, -1 },         // -5 selects entry 0, a section-0 code stays
        { 30001, 2, -1, 2, 30002 },    // a category keeps its section
        { 30001, -5, -1, 0, 30000 },
        { 110003, 1, -1, 1, 110003 },  // a pack code is not changed
        { 5, 2, 8, 2, 80002 },         // a pending section places it
        { 5, 9, -1, 2, 5 },
    };
    for (const auto& c : cases)
    {
        Bar b ({ "A(A00)", "B(A00)", "C(A00)" });
        b.bar.selection_code = c.code;
        // A negative section in the table means that no selection is pending.
        b.bar.pending_selection = c.pendingSection >= 0;
        b.bar.pending_section = c.pendingSection;
        // Set beforehand, so the check below proves that selecting an entry clears it.
        b.bar.name_entered = true;
        b.bar.set_current_selection (c.n);
        EXPECT_EQ (b.bar.entry_index, c.wantIndex) << c.code << " " << c.n;
        EXPECT_EQ (b.bar.selection_code, c.wantCode) << c.code << " " << c.n;
        EXPECT_FALSE (b.bar.name_entered);
        EXPECT_EQ (b.bar.name_label->getText(), b.bar.entries[c.wantIndex]);
    }
}

TEST (PresetSelector, FavouriteAndKindRewriteOnlyTheRank)
{
    struct Case
    {
        const char* entry;
        bool favourite;
        int section;
        const char* want;
        const char* base;
    };
    // Section -1 keeps the letter, while 3 sets it to A, the first category. "Bass 3" has no rank
    // and receives A01 although section 5 was asked for, and the four characters in "Odd(ABCD)"
    // are left untouched.
    const Case cases[] = {
        { "Deep Bass(D10)", true, -1, "Deep Bass(D11)", "Deep Bass" },
        { "MyPack/Pad(F01)", false, -1, "MyPack/Pad(F00)", "MyPack/Pad" },
        { "Pad(F01)", true, 3, "Pad(A01)", "Pad" },
        { "Bass 3", true, 5, "Bass 3(A01)", "Bass 3" },
        { "Odd(ABCD)", true, -1, "Odd(ABCD)", "Odd" },
    };
    for (const auto& c : cases)
    {
        Bar b ({ c.entry });
        b.bar.entry_index = 0;
        juce::String oldText, newText, base;
        // The index -1 makes the call work on the entry at entry_index. It hands back the text
        // before the change and the name without its rank, pack folder included.
        b.bar.set_is_favorite_and_kind (-1, c.favourite, oldText, newText, base, c.section);
        EXPECT_EQ (b.bar.entries[0], c.want) << c.entry;
        EXPECT_EQ (base, c.base) << c.entry;
        EXPECT_EQ (oldText, c.entry);
    }
}

TEST (PresetSelector, NameEntryDropsNineCharactersAndRefusesEmptyNames)
{
    ScriptedPrompts prompts;
    struct Case
    {
        const char* typed;
        const char* entered; // null: refused
    };
    const Case cases[] = { { "My Pad", "My Pad" }, { "A/B:C", "ABC" }, { "/:*", nullptr }, { "\\?|<>\"", nullptr } };
    for (const auto& c : cases)
    {
        Bar b ({ "A(A00)" });
        b.bar.name_label->setVisible (true);
        b.bar.name_label->returned_text = c.typed;
        b.bar.handleCommandMessage (5118);
        // The flag is set and the label hidden for a refused name too; what sets the cases apart
        // is that 5278 is posted only for an accepted one.
        EXPECT_TRUE (b.bar.name_entered);
        EXPECT_FALSE (b.bar.name_label->isVisible());
        const auto m = b.messages();
        if (c.entered != nullptr)
        {
            EXPECT_EQ (b.bar.entered_name, c.entered);
            EXPECT_EQ (m, std::vector<int> { 5278 }) << c.typed;
        }
        else
        {
            EXPECT_TRUE (m.empty()) << c.typed;
            ASSERT_FALSE (prompts.asked.empty());
            EXPECT_EQ (prompts.asked.back().title, "Preset Name too Short");
        }
    }
}

TEST (PresetSelector, TimerTintsTheDiceByTheHeldKeys)
{
    Bar b ({ "A(A00)" });
    const auto plain = b.bar.dice->dice_colour();
    {
        // These keys are released at the end of the block, so the alt check afterwards starts
        // without them.
        HeldKeys keys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
        b.bar.timerCallback();
        EXPECT_TRUE (b.bar.held_shift && b.bar.held_ctrl && ! b.bar.held_alt);
        // The order of the tints matters: violet for shift is mixed in first, then light green for
        // ctrl over the result. Swapping them would give another colour.
        EXPECT_EQ (b.bar.dice->dice_colour(),
                   plain.interpolatedWith (juce::Colours::violet, 0.5f).interpolatedWith (juce::Colours::lightgreen, 0.5f));
    }
    HeldKeys alt (juce::ModifierKeys::altModifier);
    b.bar.timerCallback();
    // Red is mixed into the plain colour, so each tick must start from the untinted dice and not
    // from the last tint.
    EXPECT_EQ (b.bar.dice->dice_colour(), plain.interpolatedWith (juce::Colours::red, 0.5f));
}

TEST (PresetSelector, DiceAndArrowsTellTheSelector)
{
    Bar b ({ "A(A00)", "B(A00)" });
    // A click here is press, release and leave, sent straight to the component at one point inside
    // it. The final mouseExit is what the last check counts.
    auto click = [] (juce::Component& c, int mods) {
        const auto now = juce::Time::getCurrentTime();
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, juce::ModifierKeys (mods), 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &c, &c, now, { 2.0f, 2.0f }, now, 1, false);
        c.mouseDown (e);
        c.mouseUp (e);
        c.mouseExit (e);
    };
    b.bar.entry_index = 0;
    b.bar.selection_code = 0;
    click (*b.bar.next_arrow, juce::ModifierKeys::leftButtonModifier);
    TopBarRig::pump();
    EXPECT_EQ (b.bar.entry_index, 1);
    // A right click on the dice draws backwards, which takes the pointer from 0 to 9999.
    click (*b.bar.dice, juce::ModifierKeys::rightButtonModifier);
    TopBarRig::pump();
    EXPECT_EQ (b.bar.random_pointer, 9999);
    // The arrows' leaving is passed on to the top bar; their entering is not.
    const auto m = b.messages();
    // Pumping delivers messages without clearing the record, so the 5149 from each of the two
    // clicks is still there.
    EXPECT_EQ (std::count (m.begin(), m.end(), 5149), 2);
}
