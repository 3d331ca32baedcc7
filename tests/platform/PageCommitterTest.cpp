// The page committer: the ranges of a batch end up resident with their bytes unchanged, pages
// outside them stay uncommitted, a batch not yet reached is replaced by a newer one, and a
// committer may go with a batch still waiting.
#include "dsp/foundation/fstb/ZeroPages.h"
#include "platform/PageCommitter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace page_committer_test
{
constexpr size_t kPage = 4096;
constexpr size_t kPages = 64;

std::vector<bool> resident (const char* base)
{
    std::vector<unsigned char> v (kPages);
    if (mincore ((void*) base, kPages * kPage, v.data()) != 0)
        return {};
    std::vector<bool> r;
    for (auto c : v)
        r.push_back ((c & 1) != 0);
    return r;
}

struct Pool
{
    char* base = static_cast<char*> (fstb::zero_pages_allocate (kPages * kPage));
    ~Pool() { fstb::zero_pages_free (base, kPages * kPage); }
};
}

using namespace page_committer_test;

TEST (PageCommitter, CommitsTheRangesPagesAloneAndChangesNoByte)
{
    if ((size_t) sysconf (_SC_PAGESIZE) != kPage)
        GTEST_SKIP() << "pages are not 4 KiB";
    Pool pool;
    std::memset (pool.base + 5 * kPage + 100, 0x5a, 200); // page 5 written by "the audio thread"
    sorbel::PageCommitter c;
    auto* r = c.begin();
    ASSERT_NE (r, nullptr);
    r[0] = { pool.base + 10 * kPage + 17, 3 * kPage };  // unaligned: pages 10..13
    r[1] = { pool.base + 20 * kPage, 1 };                // one byte: page 20
    r[2] = { pool.base + 5 * kPage, 2 * kPage - 1 };     // pages 5 and 6, 5 already written
    r[3] = { nullptr, 100 };                             // nothing
    r[4] = { pool.base + 30 * kPage, 0 };                // nothing
    c.post (5);
    c.wait_idle();
    if (! sorbel::PageCommitter::supported())
        GTEST_SKIP() << "the kernel does not populate pages on request";
    EXPECT_EQ (c.committed_batches(), 1u);
    EXPECT_EQ (c.requested_pages(), 4u + 1u + 2u);
    const auto res = resident (pool.base);
    ASSERT_EQ (res.size(), kPages);
    for (size_t p = 0; p < kPages; ++p)
    {
        const bool want = (p >= 10 && p <= 13) || p == 20 || p == 5 || p == 6;
        EXPECT_EQ (res[p], want) << "page " << p;
    }
    for (size_t i = 0; i < kPages * kPage; ++i)
        if (pool.base[i] != ((i >= 5 * kPage + 100 && i < 5 * kPage + 300) ? 0x5a : 0))
            FAIL() << "byte " << i << " changed";
}

TEST (PageCommitter, ANewerBatchReplacesOneNotYetReachedAndOneMayGoWithABatchWaiting)
{
    Pool pool;
    {
        sorbel::PageCommitter c;
        // Fill, post and fill again at once: whichever the thread reached, each begin either
        // returns the batch to fill or null while the thread commits it.
        for (int k = 0; k < 200; ++k)
            if (auto* r = c.begin())
            {
                r[0] = { pool.base + (size_t) (k % (int) kPages) * kPage, kPage };
                c.post (1);
            }
        c.wait_idle();
        EXPECT_LE (c.committed_batches(), 200u);
        EXPECT_GE (c.committed_batches(), 1u);
        // Switched off, no batch is taken.
        sorbel::PageCommitter::set_enabled (false);
        EXPECT_EQ (c.begin(), nullptr);
        sorbel::PageCommitter::set_enabled (true);
        auto* r = c.begin();
        ASSERT_NE (r, nullptr);
        r[0] = { pool.base, kPages * kPage };
        c.post (1);
        // Destroyed with the batch waiting or being committed: it is finished or dropped.
    }
    // Committers come and go, the thread with them.
    for (int k = 0; k < 20; ++k)
    {
        sorbel::PageCommitter a, b;
        if (auto* r = a.begin())
        {
            r[0] = { pool.base, kPage };
            a.post (1);
        }
    }
}
