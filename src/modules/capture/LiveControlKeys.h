// The two computer keys the Live Control module listens to. The editor's key handler keeps these
// flags up to date on the message thread; the audio thread only reads them, so it never walks the
// windowing layer's own key state.
#pragma once

#include <atomic>

namespace sorbel::capture
{
struct LiveControlKeys
{
    std::atomic<bool> page_up { false };
    std::atomic<bool> page_down { false };
};

// One set for the process: the keyboard is the same for every instance.
LiveControlKeys& live_control_keys() noexcept;
}
