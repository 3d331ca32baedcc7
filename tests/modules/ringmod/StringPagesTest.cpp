// The bowed strings' pages committed ahead of a new voice layout: with the bow on, a change of the
// voice count fades the groups out for a few blocks; the pages the new layout's strings write are
// committed meanwhile, so the audio thread meets (almost) no page faults when they start, and the
// sound is the one the engine makes without it, sample for sample. Faults are counted per thread,
// and each block waits for the committer, so the counts depend on the code alone, not the load.
#include "RingModDriver.h"
#include "platform/PageCommitter.h"
#include "support/ThreadFaults.h"

#include <gtest/gtest.h>

using namespace ringmod_test;

namespace string_pages_test
{
using sorbel_test::thread_minor_faults;

struct LayoutRun
{
    std::vector<float> left, right;
    long faults = 0;           // the audio side's faults from the voice count's change on
    uint64_t committed = 0;    // pages the committer was asked for
};

// A low chord bowed with 2 voices a note, then `voices` voices (spread over neighbouring waves
// when `spread`), with the committer on or off.
LayoutRun grow_layout (int voices, bool spread, bool commit)
{
    sorbel::PageCommitter::set_enabled (commit);
    Driver d;
    d.args.bow = true;
    d.args.zidure = spread;
    d.args.wave_index = 20;
    for (int note : { 31, 38, 43 })
        d.press (note);
    d.run (0.2);
    LayoutRun r;
    d.args.unison_count = voices;
    for (int k = 0; k < 40; ++k)
    {
        const long before = thread_minor_faults();
        d.block (64);
        r.faults += thread_minor_faults() - before;
        if (d.engine->string_pages != nullptr)
            d.engine->string_pages->wait_idle();
    }
    d.run (0.1);
    r.committed = d.engine->string_pages != nullptr ? d.engine->string_pages->requested_pages() : 0;
    r.left = d.left;
    r.right = d.right;
    sorbel::PageCommitter::set_enabled (true);
    return r;
}
}

using namespace string_pages_test;

TEST (StringPages, ANewLayoutsStringsFindTheirPagesCommittedAndSoundAsBefore)
{
    if (! sorbel::PageCommitter::supported())
        GTEST_SKIP() << "the kernel does not populate pages on request";
    struct Case
    {
        int voices;
        bool spread;
    };
    for (const auto c : { Case { 54, false }, Case { 54, true }, Case { 18, true } })
    {
        const auto without = grow_layout (c.voices, c.spread, false);
        const auto with = grow_layout (c.voices, c.spread, true);
        if (! sorbel::PageCommitter::supported())
            GTEST_SKIP() << "the kernel refused to populate pages";
        // The fixture makes the new layout start many strings: hundreds of first writes.
        EXPECT_GT (without.faults, 150) << c.voices << " " << c.spread;
        EXPECT_EQ (without.committed, 0u);
        EXPECT_GT (with.committed, 0u);
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) // a sanitizer's own shadow pages fault in beside the engine's
        EXPECT_LE (with.faults, 8) << c.voices << " " << c.spread << " (without: " << without.faults << ")";
#endif
        ASSERT_EQ (with.left.size(), without.left.size());
        EXPECT_EQ (with.left, without.left) << c.voices << " " << c.spread;
        EXPECT_EQ (with.right, without.right) << c.voices << " " << c.spread;
    }
}
