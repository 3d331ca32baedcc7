// What the window tests ask of the X server through the toolkit's own connection: whether a window
// is mapped and has the input focus, and a way to hand the toolkit the events it has read but does
// not know about. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sorbel_window::x
{
// The peer's window is mapped and every window above it up to the root is too (the server draws it
// and hands it input).
bool isViewable (juce::ComponentPeer& peer);

// The window is viewable and the server has it where and as large as the toolkit has it: a size or
// place the toolkit asked for goes through the window manager first, and input aimed at the new
// bounds before then lands outside the window.
bool isPlaced (juce::ComponentPeer& peer);

// The server's input focus lies on the peer's window or inside it.
bool hasInputFocus (juce::ComponentPeer& peer);

// The toolkit reads X events only when its connection has data to read. Any request that waits for
// an answer (a pointer query, a focus query, ...) reads the events queued before that answer into
// the library's queue, where they stay unseen until more data arrives. If such events wait there,
// a property change on one of our windows makes the server send data, and the next turn of the
// message loop handles the whole queue.
void releaseWaitingEvents();

// Takes the server's input focus off every window (to the root) and gives it back to the window that
// had it once `meanwhile` has run: what a window manager that hands the focus around does to us.
void takeFocusAwayDuring (const std::function<void()>& meanwhile);

// Whether the library's queue holds events the toolkit has not handled yet.
bool eventsWaiting();

// Waits until the server has handled every request sent so far (what we drew is on the screen, the
// input other clients sent before has been turned into events). The events that came with the
// answer then wait in the queue: release them.
void sync();
}
