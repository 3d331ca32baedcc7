// Test host of the commands that write files (a preference, the factory presets again): a
// real-time or offline instance with the editor shell open, so that the engine's replies reach the
// interface ring, where the host reads them. The file layer's probe counts the file work done on
// the thread that plays the blocks.
#pragma once

#include "gui/PluginEditor.h"
#include "platform/Preferences.h"
#include "plugin/PluginProcessor.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sorbel_test
{
struct Reply
{
    int id, e, f;
};

class FileCommandHost
{
public:
    static constexpr int kBlock = 128;

    explicit FileCommandHost (bool offline = false)
    {
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kBlock);
        editor.reset (p.createEditorIfNeeded());
        block_thread().store (std::this_thread::get_id());
        file_work_on_blocks().store (0);
        sorbel::file_work_probe.store (&note);
        for (int b = 0; b < 8; ++b)
            play();
    }

    ~FileCommandHost()
    {
        sorbel::file_work_probe.store (nullptr);
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Places a record as the interface's exchange places it; the text is made here, before any
    // counted block.
    void post (int id, int e, int f, const char* text = nullptr)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->a = r->b = r->c = r->d = -1;
        r->e = e;
        r->f = f;
        if (text != nullptr)
            r->text = sorbel::makeCommandText (text);
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // One block; with `counted`, its allocations, frees and file work on this thread are added up.
    // The replies of the ids in `watched` are kept in their order.
    void play (bool counted = false)
    {
        buffer.clear();
        const int fileWorkBefore = file_work_on_blocks().load();
        {
            const AllocationCounter counter;
            p.processBlock (buffer, midi);
            if (counted)
            {
                allocations += counter.count();
                frees += counter.frees();
            }
        }
        if (counted)
            file_work += file_work_on_blocks().load() - fileWorkBefore;
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            for (const int id : watched)
                if (r->id == id)
                    replies.push_back ({ r->id, r->e, r->f });
            COMMAND_POST_delete (r);
        }
    }

    // Plays blocks until `count` replies are kept (the worker's speed decides only how many), or
    // until 50 blocks in a row found no job holding the commands back without bringing them: no
    // more replies are on their way then. False when fewer came.
    bool play_until_replies (size_t count, bool counted = false)
    {
        int idle = 0;
        waitWhile ([&] { return replies.size() < count && idle < 50; },
                   [&] {
                       play (counted);
                       idle = p.jobs_hold_chain() ? 0 : idle + 1;
                   });
        return replies.size() >= count;
    }

    NIRDAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<int> watched { sorbel::cmd::preference_changed, sorbel::cmd::preset_list_rebuild };
    std::vector<Reply> replies;
    long allocations = 0, frees = 0;
    int file_work = 0;

private:
    static std::atomic<std::thread::id>& block_thread()
    {
        static std::atomic<std::thread::id> id {};
        return id;
    }
    static std::atomic<int>& file_work_on_blocks()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    static void note()
    {
        if (std::this_thread::get_id() == block_thread().load())
            file_work_on_blocks().fetch_add (1);
    }
};
}
