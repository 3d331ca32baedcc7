// An instance holding a chord from its first block on, with a clock the test moves, played from one
// warmed-up state two ways: here, and in a child process forked from it (the voices' random phases
// and the seed voice's generator the same on both sides) with another road switched on there. Each
// block's output samples and a digest of every node record are kept, so that the two runs compare
// to the bit and a difference names the first node that parted.
#pragma once

#include "support/TestPlayHeads.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "messages/CommandPost.h"
#include "platform/EngineClock.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace sorbel_test
{
struct ChordHost
{
    static constexpr int kBlock = 64;
    static constexpr double kRate = 48000.0;

    sorbel::ManualClock clock;
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi, next; // `next`: events placed in the next block
    int block = 0;
    bool realtime = false;
    PlayingHead* head = nullptr;

    // realtime: the slots' clear and the map's reset go to the job worker, and each block waits
    // for it after it returns (so the blocks that rest meanwhile are the same every time).
    // playing: a host playing from sample 0, its head moved on by each block (else none).
    explicit ChordHost (bool realtime_ = false, PlayingHead* playing = nullptr) : realtime (realtime_), head (playing)
    {
        p.setClock (clock);
        if (head != nullptr)
            p.setPlayHead (head);
        p.setNonRealtime (! realtime);
        p.prepareToPlay (kRate, kBlock);
        midi.ensureSize (1024);
    }

    void play()
    {
        midi.clear();
        midi.addEvents (next, 0, -1, 0);
        next.clear();
        if (block++ == 0)
            for (int n : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 3);
        buffer.clear();
        clock.advance (block % 3 == 0 ? 2 : 1);
        p.processBlock (buffer, midi);
        if (head != nullptr)
            head->samples += kBlock;
        if (realtime)
            p.wait_for_load_work();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }

    void play (int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            play();
    }

    // Every node record the engine keeps: the modulation chain's, the masters' and each slot's.
    std::vector<const SG_RECORD*> records() const
    {
        std::vector<const SG_RECORD*> all;
        const auto add = [&all] (const std::vector<SG*>& nodes)
        {
            for (const SG* n : nodes)
                if (n != nullptr && n->rec != nullptr)
                    all.push_back (n->rec.get());
        };
        add (p.chain->modulationChain());
        add (p.chain->masterList());
        for (const auto* c : p.chain->slotChains())
            if (c != nullptr && c->ownSlot() != nullptr)
                add (c->ownSlot()->sg_list);
        return all;
    }
};

inline uint64_t digest (const void* data, size_t bytes) noexcept
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* b = static_cast<const unsigned char*> (data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8)
    {
        uint64_t w;
        std::memcpy (&w, b + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < bytes; ++i)
        h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

// What a run played, block by block, and the counts its test keeps of it.
struct BlockTrace
{
    std::vector<float> out;
    std::vector<uint64_t> records; // blocks x record count
    std::vector<uint64_t> counts;

    void add_block (const ChordHost& h)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), h.buffer.getReadPointer (ch), h.buffer.getReadPointer (ch) + ChordHost::kBlock);
        for (const SG_RECORD* r : h.records())
            records.push_back (digest (r, sizeof (SG_RECORD)));
    }
};

inline bool write_all (int fd, const void* data, size_t bytes)
{
    const auto* b = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const ssize_t w = write (fd, b, bytes);
        if (w <= 0)
            return false;
        b += w;
        bytes -= (size_t) w;
    }
    return true;
}

inline bool read_all (int fd, void* data, size_t bytes)
{
    auto* b = static_cast<char*> (data);
    while (bytes > 0)
    {
        const ssize_t r = read (fd, b, bytes);
        if (r <= 0)
            return false;
        b += r;
        bytes -= (size_t) r;
    }
    return true;
}

// `run` played in a child forked from this process; its trace comes back here. `like` is a trace
// of the same script's sizes (what this side played, or one sized for it).
inline BlockTrace in_forked_child (const std::function<BlockTrace()>& run, const BlockTrace& like)
{
    BlockTrace r;
    int fds[2];
    if (pipe (fds) != 0)
    {
        ADD_FAILURE() << "no pipe";
        return r;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        alarm (300);
        close (fds[0]);
        const BlockTrace t = run();
        const bool ok = t.out.size() == like.out.size() && t.records.size() == like.records.size()
                        && t.counts.size() == like.counts.size()
                        && write_all (fds[1], t.counts.data(), t.counts.size() * sizeof (uint64_t))
                        && write_all (fds[1], t.out.data(), t.out.size() * sizeof (float))
                        && write_all (fds[1], t.records.data(), t.records.size() * sizeof (uint64_t));
        _exit (ok ? 0 : 2);
    }
    close (fds[1]);
    r.counts.resize (like.counts.size());
    r.out.resize (like.out.size());
    r.records.resize (like.records.size());
    const bool ok = read_all (fds[0], r.counts.data(), r.counts.size() * sizeof (uint64_t))
                    && read_all (fds[0], r.out.data(), r.out.size() * sizeof (float))
                    && read_all (fds[0], r.records.data(), r.records.size() * sizeof (uint64_t));
    EXPECT_TRUE (ok) << "the child's run did not arrive whole";
    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "child status " << status;
    return r;
}

// Both runs' samples and node records the same, to the bit.
inline void expect_same (const BlockTrace& a, const BlockTrace& b, const ChordHost& h)
{
    ASSERT_EQ (a.out.size(), b.out.size());
    size_t first = 0;
    while (first < a.out.size() && std::memcmp (&a.out[first], &b.out[first], sizeof (float)) == 0)
        ++first;
    EXPECT_EQ (first, a.out.size()) << "first differing sample " << first << " (block " << first / (2 * ChordHost::kBlock) << ")";
    ASSERT_EQ (a.records.size(), b.records.size());
    const auto nodes = h.records();
    for (size_t i = 0; i < a.records.size(); ++i)
        if (a.records[i] != b.records[i])
        {
            const SG_RECORD& r = *nodes[i % nodes.size()];
            ADD_FAILURE() << "record of node " << r.ID_RK << "/" << r.ID_LV << "/" << r.ID_FX << "/" << r.ID_SG << " ("
                          << r.SG_NAME << ") differs first after block " << i / nodes.size();
            break;
        }
}
}
