// The randomizer's rule table: one row per host parameter, found by the parameter's name, with one
// rule per category saying what that category may do with it (leave it, set it, draw it from a
// range, switch it on with some probability, or pick one of its choices by weight).
#pragma once

#include "randomizer/RandomDraw.h"

#include <array>
#include <cstdint>
#include <span>

namespace sorbel::random
{
enum class RuleKind : uint8_t
{
    keep,   // never randomized: the value the reset before the randomize gave it
    fixed,  // always `value`
    range,  // lo + (hi - lo) * u^curve
    chance, // a switch: on with probability `value`
    pick    // a choice index drawn by the weights of `bands`
};

// Choice indices first..last (inclusive), each with weight `weight`.
struct ChoiceBand
{
    uint8_t first = 0, last = 0;
    float weight = 0.0f;
};

struct Rule
{
    static constexpr int kMaxBands = 6;

    RuleKind kind = RuleKind::keep;
    float value = 0.0f;          // fixed value, or the probability of a chance
    float lo = 0.0f, hi = 0.0f;  // range bounds (0..1)
    float curve = 1.0f;          // range skew: above 1 favours lo
    std::array<ChoiceBand, kMaxBands> bands {};
    uint8_t band_count = 0;
};

struct RuleRow
{
    const char* name = nullptr;  // the host parameter's name
    uint64_t name_key = 0;       // name_hash (name)
    int8_t section = 0;          // 0..3: the mutate section when the surface places no controls
    std::array<Rule, kCategories> rules {};
};

// Every row, sorted by name (built once, read-only afterwards).
std::span<const RuleRow> rule_table();

// The row of a host parameter, or null for names the table does not know. Allocates nothing.
const RuleRow* find_rule (const char* name) noexcept;

// The value `rule` gives a parameter of `choices` entries (0 or 1: a float parameter) at this
// seed, or false for a rule that leaves the parameter alone. Choices land exactly on k / (n - 1).
bool rule_value (const Rule& rule, uint64_t seed, int category, uint64_t nameKey, int choices, float& out) noexcept;
}
