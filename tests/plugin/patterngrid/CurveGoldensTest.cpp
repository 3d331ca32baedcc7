// Golden files of the curve builders: for each case the composer records as drawn, the settings and
// record the figures are built from, and the finished segments. The record lines are recomputed by
// an independent script (check_composer_goldens.py, run by CTest), so the goldens are checked
// against the generator arithmetic and not only against this code's own earlier output.
//
// SORBEL_WRITE_COMPOSER_GOLDENS=1 rewrites the files instead of comparing.
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/ShapeStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Record = ZEPH_COMPOSER_SG_DATA;

// One call of the builders: a request as the curve thread makes it (no third number, or one of
// cell 0), or one of the builders' own star calls.
struct Case
{
    // Also the name of the golden file, so it has to be unique and renaming a case means renaming
    // its file.
    const char* name;
    int a;
    bool variation; // a variation record is built from b
    // Both stay 0 in the cases without a variation record.
    int b, c;
    bool star;
    // Equals c in the star cases and is 0 in the others.
    int last;
};

constexpr int H = 1075; // cells per hive

// The cell after the hive picks the style: 17 is style 0, 200 is style 1 (129 to 257), and so on
// up to 1050 for style 8. The last three cases use third numbers of cells 42, 1032 and 1074, which
// give flat curves at full, half and zero level.
const Case kCases[] = {
    { "style0_alone", 123456 * H + 17, false, 0, 0, false, 0 },
    { "style1_alone", 77 * H + 200, false, 0, 0, false, 0 },
    { "style2_alone", 5001 * H + 300, false, 0, 0, false, 0 },
    { "style3_alone", 42 * H + 400, false, 0, 0, false, 0 },
    { "style4_alone", 999999 * H + 600, false, 0, 0, false, 0 },
    { "style5_alone", 31337 * H + 700, false, 0, 0, false, 0 },
    { "style6_alone", 8 * H + 800, false, 0, 0, false, 0 },
    { "style7_alone", 1234 * H + 950, false, 0, 0, false, 0 },
    { "style8_alone", 4321 * H + 1050, false, 0, 0, false, 0 },
    { "negative", -5000017, false, 0, 0, false, 0 },
    { "negative_small_cell", -3 * H - 100, false, 0, 0, false, 0 },
    { "cell0", 999 * H, false, 0, 0, false, 0 },
    { "largest", 1997658 * H + 1074, false, 0, 0, false, 0 },
    { "int_min", INT_MIN, false, 0, 0, false, 0 },
    { "int_max", INT_MAX, false, 0, 0, false, 0 },
    { "style2_second", 600 * H + 290, true, 700 * H + 500, 0, false, 0 },
    { "style1_second", 31 * H + 140, true, 90 * H + 1000, 0, false, 0 },
    { "style5_second", 3 * H + 650, true, 11 * H + 20, 0, false, 0 },
    { "style4_third_cell0", 9 * H + 530, true, 12 * H + 810, 5 * H, false, 0 },
    { "style5_third", 44 * H + 720, true, 45 * H + 100, 46 * H + 333, false, 0 },
    { "star_style0", 1000 * H + 50, true, 1001 * H + 600, 1002 * H + 300, true, 1002 * H + 300 },
    { "star_style3", 2000 * H + 390, true, 2001 * H + 222, 2002 * H + 777, true, 2002 * H + 777 },
    { "star_style7", 3000 * H + 920, true, 3001 * H + 1000, 3002 * H + 9, true, 3002 * H + 9 },
    { "star_flat_full", 4000 * H + 500, true, 4001 * H + 260, 4002 * H + 42, true, 4002 * H + 42 },
    { "star_flat_half", 5000 * H + 10, true, 5001 * H + 888, 5002 * H + 1032, true, 5002 * H + 1032 },
    { "star_flat_zero", 6000 * H + 830, true, 6001 * H + 40, 6002 * H + 1074, true, 6002 * H + 1074 },
};

// The folder is fixed at compile time by a macro the build has to define.
std::string golden_dir() { return SORBEL_COMPOSER_GOLDEN_DIR; }

void ints (std::ostream& out, const char* label, const int32_t* v, int n)
{
    out << label;
    for (int i = 0; i < n; ++i)
        out << ' ' << v[i];
    out << '\n';
}

std::string number (float v)
{
    // Nine significant digits are enough to tell any two floats apart. The longest such text, with
    // sign, point and exponent, fits well within 32 characters.
    char text[32];
    std::snprintf (text, sizeof text, "%.9g", (double) v);
    return text;
}

void floats (std::ostream& out, const char* label, const float* v, int n)
{
    out << label;
    for (int i = 0; i < n; ++i)
        out << ' ' << number (v[i]);
    out << '\n';
}

void record_lines (std::ostream& out, const char* prefix, const Record& r)
{
    // Writes the values as drawn, so it has to run before planning changes the record.
    ints (out, (std::string (prefix) + "_random").c_str(), r.RANDOM_VALUE, Record::kParams);
    floats (out, (std::string (prefix) + "_steps").c_str(), r.STEP_VALUE, Record::kMaxSteps);
}

// The whole golden text of one case.
std::string render (const Case& k)
{
    std::ostringstream out;
    out << "call " << k.a << ' ' << (k.variation ? 1 : 0) << ' ' << k.b << ' ' << k.c << ' ' << (k.star ? 1 : 0) << ' '
        << k.last << '\n';

    // New tables and a new builder for each case, so a result cannot depend on the cases rendered
    // before it.
    fast_Bezier tables;
    MOTIFLOOM_Shape_Create_Thread builder (tables);
    {
        Record main (k.a);
        std::unique_ptr<Record> variation (k.variation ? new Record (k.b) : nullptr);
        record_lines (out, "main", main);
        if (variation != nullptr)
            record_lines (out, "var", *variation);

        const auto plan = builder.plan_curve (&main, k.a, variation.get(), k.b, k.c, k.star, k.last);
        out << "plan " << plan.style << ' ' << plan.chop_steps << ' ' << plan.shifts << ' ' << (plan.normalise ? 1 : 0)
            << ' ' << plan.seed_base << ' ' << plan.variation << ' ' << plan.flat_level << '\n';
        // Points to the record the figures are built from. It is read only inside this block,
        // while main and variation are still alive.
        const Record& r = *plan.record;
        int32_t value[Record::kParams], lock[Record::kParams];
        for (int i = 0; i < Record::kParams; ++i)
        {
            value[i] = r.value (i);
            lock[i] = r.LOCK[i] ? 1 : 0;
        }
        ints (out, "record_value", value, Record::kParams);
        ints (out, "record_lock", lock, Record::kParams);
        floats (out, "record_steps", r.STEP_VALUE, Record::kMaxSteps);
    }

    // Builds both records again from their numbers. The ones above went through plan_curve, which
    // stores settings in them, and a curve made from those would not start from the drawn values.
    Record main (k.a);
    std::unique_ptr<Record> variation (k.variation ? new Record (k.b) : nullptr);
    std::unique_ptr<NIRD_SHAPE_Store> shape (
        builder.ZEPH_create_curve_ORIG_and_STAR (&main, k.a, variation.get(), k.b, k.c, k.star, k.last));
    // A case without a curve still yields a comparable text, so a curve that appears or disappears
    // shows up as a difference.
    if (shape == nullptr)
    {
        out << "segments none\n";
        return out.str();
    }
    out << "header " << number (shape->ST) << ' ' << number (shape->SP) << '\n';
    out << "segments " << shape->segment_count() << '\n';
    for (const auto& s : shape->segments())
    {
        const float v[6] = { s.x1, s.y1, s.c1, s.c2, s.x2, s.y2 };
        floats (out, "s", v, 6);
    }
    return out.str();
}

std::vector<std::string> tokens_of (const std::string& line)
{
    // Splits at whitespace, so the amount of spacing between tokens does not matter in the
    // comparison.
    std::istringstream in (line);
    std::vector<std::string> out;
    for (std::string t; in >> t;)
        out.push_back (t);
    return out;
}

// Lines compared token by token: words and integers exactly, decimals within a float step.
void expect_same (const std::string& name, const std::string& want, const std::string& got)
{
    std::istringstream a (want), b (got);
    std::string la, lb;
    for (int line = 1; std::getline (a, la); ++line)
    {
        // A failed ASSERT leaves only this helper, so the caller goes on with the next case.
        ASSERT_TRUE ((bool) std::getline (b, lb)) << name << ": output ends before line " << line;
        const auto ta = tokens_of (la), tb = tokens_of (lb);
        ASSERT_EQ (ta.size(), tb.size()) << name << " line " << line << "\n want: " << la << "\n  got: " << lb;
        for (size_t i = 0; i < ta.size(); ++i)
        {
            // Identical text passes at once; only tokens that differ are looked at as numbers.
            if (ta[i] == tb[i])
                continue;
            char* end = nullptr;
            const double x = std::strtod (ta[i].c_str(), &end);
            const double y = std::strtod (tb[i].c_str(), nullptr);
            // The wanted token decides: strtod must consume it completely, which rules out words
            // such as "segments" although they contain an e, and it needs a point or exponent. A
            // float printed as "1" therefore counts as an integer and must match exactly.
            const bool decimal = *end == '\0' && ta[i].find_first_of (".e") != std::string::npos;
            // The tolerance is absolute near zero and grows with the value: 1e-5 at 0, 1.5e-5 at
            // 0.5, 2e-5 at 1.
            EXPECT_TRUE (decimal && std::fabs (x - y) <= 1e-5 * (1.0 + std::fabs (x)))
                << name << " line " << line << " token " << i << ": want " << ta[i] << ", got " << tb[i];
        }
    }
    // The loop ends with the golden text, so surplus output lines have to be caught separately.
    EXPECT_FALSE ((bool) std::getline (b, lb)) << name << ": output has more lines than the golden file";
}
}

TEST (ComposerGoldens, EveryCaseMatchesItsFile)
{
    // Only the presence of the variable counts; setting it to 0 also switches to writing.
    const bool write = std::getenv ("SORBEL_WRITE_COMPOSER_GOLDENS") != nullptr;
    for (const auto& k : kCases)
    {
        const std::string path = golden_dir() + "/" + k.name + ".txt";
        const std::string got = render (k);
        if (write)
        {
            // In write mode nothing is compared, so such a run says nothing about whether the
            // curves are still the same.
            std::ofstream (path) << got;
            continue;
        }
        std::ifstream in (path);
        // This ASSERT sits in the test body, so a missing file ends the whole test, unlike a
        // mismatch inside expect_same.
        ASSERT_TRUE (in.good()) << "missing golden file " << path;
        std::stringstream want;
        want << in.rdbuf();
        expect_same (k.name, want.str(), got);
    }
}
