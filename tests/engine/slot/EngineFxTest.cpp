// Effect slot: identity from long names or short codes, defaults, bad input, node elements, rates.
#include "engine/slot/Engine_FX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Builds the slot element the tests start from, writing the same four values under short or long
// names. A null value leaves its attribute out altogether, which differs from an empty string:
// that one would be written and then parsed.
std::unique_ptr<juce::XmlElement> slotElement (bool compact, const char* rack, const char* level,
                                               const char* index, const char* type)
{
    auto e = std::make_unique<juce::XmlElement> ("FX3");
    // Values are paired with names by position, so both name tables must keep the order rack,
    // level, index, type. The type comes fourth, which in the long form is the name "ID_SG".
    const auto& names = compact ? Engine_FX::kShortIdNames : Engine_FX::kLongIdNames;
    const char* values[] = { rack, level, index, type };
    for (int k = 0; k < 4; ++k)
        if (values[k] != nullptr)
            e->setAttribute (names[(size_t) k], values[k]);
    return e;
}

void expectIdentity (const Engine_FX& fx, int rack, int level, int index, int type)
{
    EXPECT_EQ (fx.rack, rack);
    EXPECT_EQ (fx.level, level);
    EXPECT_EQ (fx.fx_index, index);
    EXPECT_EQ (fx.fx_type, type);
}
}

// The two elements differ only in attribute names, and the bool passed to the constructor has to
// match the form used. All four values are distinct, so two swapped fields would show.
TEST (EngineFx, ShortCodesAndLongNamesGiveTheSameSlot)
{
    auto shortEl = slotElement (true, "2", "-1", "7", "61");
    auto longEl = slotElement (false, "2", "-1", "7", "61");
    Engine_FX a (shortEl.get(), 48000.0, 0, true, nullptr);
    Engine_FX b (longEl.get(), 48000.0, 0, false, nullptr);

    expectIdentity (a, 2, -1, 7, 61);
    expectIdentity (b, 2, -1, 7, 61);
    // The elements have no children, so the count of 12 follows from type 61 alone.
    EXPECT_EQ (a.param_count, 12);
    EXPECT_EQ (b.param_count, 12);
    for (int i = 0; i < a.param_count; ++i)
    {
        FX_PARAM_INIT va {}, vb {};
        // Asserted rather than expected, since two rows left zeroed would agree with each other in
        // the comparisons below.
        ASSERT_TRUE (a.get_param_catalogue_values (i, va));
        ASSERT_TRUE (b.get_param_catalogue_values (i, vb));
        EXPECT_STREQ (va.full_name, vb.full_name);
        EXPECT_EQ (va.id_rk, 2);
        EXPECT_EQ (va.id_lv, -1);
        EXPECT_EQ (va.id_fx, 7);
        // A parameter's row carries the slot's rack, level and index, but its fourth id is the
        // parameter's own number: for i = 4 the row reads 2, -1, 7, 4, and the slot's type 61 does
        // not appear.
        EXPECT_EQ (va.id_sg, i);
        EXPECT_EQ (va.rect.x, vb.rect.x);
    }
}

TEST (EngineFx, ConstructionDefaults)
{
    auto el = slotElement (true, "0", "0", "1", "7");
    Engine_FX fx (el.get(), 48000.0, 3, true, nullptr);
    EXPECT_EQ (fx.param_count, 77);
    // The list has its full length from the start, one null per parameter. The entries are set
    // later, by SG_Process_Construct_LEVEL_FX.
    ASSERT_EQ (fx.sg_processors.size(), 77u);
    for (auto* p : fx.sg_processors)
        EXPECT_EQ (p, nullptr);
    EXPECT_EQ (fx.tick_counter, 0);
    EXPECT_EQ (fx.midi_fx_last_sent, -1.0f);
    EXPECT_FALSE (fx.engine_running);
    EXPECT_EQ (fx.sample_rate, 48000.0); // tuned at construction
    EXPECT_EQ (fx.latency, 3);
    EXPECT_EQ (fx.block_size, -1);      // not prepared yet
    EXPECT_TRUE (fx.compute_waveforms);
    EXPECT_EQ (fx.note_midishot, -1);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (fx.midi_fx_values[(size_t) k], -1.0f);
        EXPECT_EQ (fx.midi_fx_ints[(size_t) k], -1);
    }
}

// With no readable identity each field becomes 0, and type 0 is itself a real effect, the
// six-parameter delay. A slot that failed to read therefore can't be told from a stored delay by
// its type.
TEST (EngineFx, MissingOrMismatchedIdentityFallsBackToADelaySlot)
{
    Engine_FX nullElement (nullptr, 44100.0, 0, true, nullptr);
    expectIdentity (nullElement, 0, 0, 0, 0);
    EXPECT_EQ (nullElement.param_count, 6);
    FX_PARAM_INIT v {};
    ASSERT_TRUE (nullElement.get_param_catalogue_values (0, v));
    EXPECT_STREQ (v.full_name, "Time:Delay");

    // Short codes read as long names (and the other way round) are simply absent.
    auto shortEl = slotElement (true, "4", "5", "6", "61");
    // The stored values 4, 5, 6 and 61 are all nonzero, so a single one read through the wrong
    // name form would break the all-zero identity.
    Engine_FX readLong (shortEl.get(), 44100.0, 0, false, nullptr);
    expectIdentity (readLong, 0, 0, 0, 0);
    auto longEl = slotElement (false, "4", "5", "6", "61");
    Engine_FX readShort (longEl.get(), 44100.0, 0, true, nullptr);
    expectIdentity (readShort, 0, 0, 0, 0);

    // Names are matched with case.
    juce::XmlElement lower ("FX0");
    lower.setAttribute ("d", 61);
    lower.setAttribute ("id_sg", 61);
    EXPECT_EQ (Engine_FX (&lower, 44100.0, 0, true, nullptr).fx_type, 0);
    EXPECT_EQ (Engine_FX (&lower, 44100.0, 0, false, nullptr).fx_type, 0);
}

// Parsing skips leading blanks, takes one optional sign and stops at the first character that is
// no digit: "3.9" gives 3, and "0x1F" gives 0 because it stops at the x. No digits at all gives 0,
// and values beyond the int range are held at its limits instead of wrapping.
TEST (EngineFx, AttributeValuesParseLikeLeadingIntegers)
{
    struct Case
    {
        const char* text;
        int value;
    };
    const Case cases[] = {
        { "61", 61 },          { "  \t-12abc", -12 },   { "+7", 7 },
        { "abc", 0 },          { "", 0 },               { "-", 0 },
        { "3.9", 3 },          { "0x1F", 0 },           { "2147483647", 2147483647 },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "99999999999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Engine_FX::parse_leading_int (c.text), c.value) << c.text;
}

// A type without parameters is kept as read and does not fall back to the delay, unlike a missing
// one: "92" stays 92 with zero parameters.
TEST (EngineFx, UnknownOrHugeTypesGiveNoParameters)
{
    struct Case
    {
        const char* type;
        int expectedType;
        int params;
    };
    const Case cases[] = {
        { "92", 92, 0 },
        { "-1", -1, 0 },
        { "99999999999999", std::numeric_limits<int>::max(), 0 },
        { "-99999999999999", std::numeric_limits<int>::min(), 0 },
        { "23", 23, 1 },
        { "59", 59, 1 },
        { "40", 40, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto el = slotElement (true, "0", "0", "0", c.type);
        // Children for indices that do not exist must be ignored too.
        el->createNewChildElement ("SG0");
        el->createNewChildElement ("SG5");
        Engine_FX fx (el.get(), 44100.0, 0, true, nullptr);
        EXPECT_EQ (fx.fx_type, c.expectedType);
        EXPECT_EQ (fx.param_count, c.params);
        EXPECT_EQ (fx.sg_processors.size(), (size_t) c.params);
        FX_PARAM_INIT v {};
        EXPECT_EQ (fx.get_param_catalogue_values (0, v), c.params > 0);
        // The count is one past the last valid index, so this must fail for each case, including
        // those with one parameter.
        EXPECT_FALSE (fx.get_param_catalogue_values (c.params, v));
        EXPECT_FALSE (fx.get_param_catalogue_values (-1, v));
        // The result's length follows the parameter count, not the children: SG0 and SG5 are both
        // present, yet the list holds one entry or none.
        EXPECT_EQ (Engine_FX::find_node_elements (el.get(), fx.param_count).size(), (size_t) c.params);
    }
}

TEST (EngineFx, NodeElementsMatchTagsWithoutCase)
{
    juce::XmlElement slot ("FX0");
    auto* sg3 = slot.createNewChildElement ("sg3");
    slot.createNewChildElement ("SG3");   // second match for node 3: ignored
    slot.createNewChildElement ("SG12");  // past the last node of a 12-parameter type
    slot.createNewChildElement ("SG03");  // not "SG" + 3
    slot.createNewChildElement ("SG-1");
    slot.createNewChildElement ("SGX");
    slot.createNewChildElement ("SG99999999999");
    auto* sg11 = slot.createNewChildElement ("Sg11");
    slot.addTextElement ("text");
    auto* sg0 = slot.createNewChildElement ("SG0");

    // Entries are placed by node number, not document order: SG0 was added last and still lands at
    // 0. Of the two elements for node 3, the earlier one wins.
    const auto found = Engine_FX::find_node_elements (&slot, 12);
    ASSERT_EQ (found.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        const juce::XmlElement* expected = i == 0 ? sg0 : i == 3 ? sg3 : i == 11 ? sg11 : nullptr;
        EXPECT_EQ (found[(size_t) i], expected) << i;
    }

    EXPECT_TRUE (Engine_FX::find_node_elements (&slot, 0).empty());
    EXPECT_TRUE (Engine_FX::find_node_elements (&slot, -5).empty());
    // A missing slot element still gives one null per node, so a caller can index the list without
    // checking the element first.
    const auto none = Engine_FX::find_node_elements (nullptr, 4);
    ASSERT_EQ (none.size(), 4u);
    for (auto* e : none)
        EXPECT_EQ (e, nullptr);
}

TEST (EngineFx, PrepareToPlayRetunesOnlyOnChange)
{
    auto el = slotElement (true, "0", "0", "0", "0");
    Engine_FX fx (el.get(), 44100.0, 0, true, nullptr);

    fx.prepareToPlay (48000.0, 64, 0, nullptr);
    EXPECT_EQ (fx.sample_rate, 48000.0);
    EXPECT_EQ (fx.block_size, 64);
    EXPECT_FALSE (fx.rate_or_latency_changed (48000.0, 0));

    // Same rate and latency: nothing is re-tuned, but the block size is still written.
    fx.prepareToPlay (48000.0, 32, 0, nullptr);
    EXPECT_EQ (fx.block_size, 32);
    // The query only compares with the stored values and stores nothing; latency 1 counts as a
    // change until prepareToPlay takes it over, after which the same query is false.
    EXPECT_TRUE (fx.rate_or_latency_changed (48000.0, 1));
    fx.prepareToPlay (48000.0, 64, 1, nullptr);
    EXPECT_EQ (fx.latency, 1);
    EXPECT_FALSE (fx.rate_or_latency_changed (48000.0, 1));
}

TEST (EngineFx, UnusableRatesTuneForTheDefaultRate)
{
    Engine_FX fx (nullptr, 1000.0, 0, true, nullptr);
    EXPECT_EQ (fx.sample_rate, 44100.0);

    // 1000 Hz never matches the stored 44100, so each call re-tunes again.
    fx.prepareToPlay (1000.0, 64, 0, nullptr);
    EXPECT_EQ (fx.sample_rate, 44100.0);
    EXPECT_TRUE (fx.rate_or_latency_changed (1000.0, 0));

    // NaN and the infinities are covered as well as zero and negative rates, since NaN makes every
    // ordered comparison false and can slip past a plain lower-bound check.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -48000.0, 0.0 })
    {
        SCOPED_TRACE (bad);
        fx.prepareToPlay (bad, 64, 0, nullptr);
        EXPECT_EQ (fx.sample_rate, 44100.0);
    }
    // NaN equals nothing, so it must count as a change from the stored 44100. A check for a
    // difference above some tolerance would answer false here.
    EXPECT_TRUE (fx.rate_or_latency_changed (std::numeric_limits<double>::quiet_NaN(), 0));
}
