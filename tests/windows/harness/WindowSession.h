// One plug-in instance with its editor shown in a real top-level window, as a host would show it:
// the processor prepared at 48 kHz with 256-sample blocks and no audio device, so the editor's
// drive runs the engine. The session taps the exchange, posts records either way, waits for
// records by the virtual clock, takes snapshots and sends X input at component coordinates.
#pragma once

#include "gui/PluginEditor.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "plugin/PluginProcessor.h"
#include "support/RecordLog.h"
#include "windows/harness/VirtualClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace sorbel_window
{
// Where snapshots and screen captures go (a folder of the build tree, or the folder the variable
// SORBEL_WINDOW_SNAPSHOTS names).
juce::File snapshotFolder();

// Removes the files an editor leaves in the preferences folder (stored height, version marker,
// keyboard marker), as on a first start.
void forgetEditorFiles();

// Pumps the message loop for `virtualMs` steps of one millisecond each.
void pump (juce::uint32 virtualMs);

// Runs a program to its end while the message loop keeps running; its exit code (-1 if it could
// not start).
int runWhilePumping (const juce::StringArray& command);

// Saves a component's snapshot as `name`.png in the snapshot folder and returns it.
juce::Image snapshot (juce::Component& component, const juce::String& name);
// Captures the whole screen (what other windows, such as menus, show too) as `name`.png.
juce::Image captureScreen (const juce::String& name);

// Runs the message loop (the interface's clock stays) until `done` holds or `guardMs` of real time
// have passed; whether it holds. The guard is for a hang only: it is long enough for any load.
// X events that the toolkit's connection took in while it waited for the answer to a query of its
// own stay unread until more data reaches that connection, so the wait hands them over each turn.
bool awaitState (const std::function<bool()>& done, juce::uint32 guardMs = 60000);
// Hands the toolkit the X events its connection has read but not yet handled.
void wakeEventQueue();
// Waits until the X server has handled everything sent to it so far (other clients' input too) and
// the window has handled the events that came of it.
void settle();
// Runs the message loop until a framework timer of `realMs` started now has fired: every timer due
// before it (a menu's hover timer, say) has had its turn by then, however late the machine runs
// them.
void letTimersRun (juce::uint32 realMs);

// Waits until the component's window has the server's input focus and the toolkit has taken it in
// (its keyboard focus lies in that window, no event that came with it waits): a focus the server
// has given but whose event the toolkit handles later, say after a menu opened over the window,
// makes the toolkit hand the focus on at that later time. Whether it came.
bool awaitFocus (juce::Component& component);

// Disturbances a loaded machine brings, planted on demand for a run to show that the tests ride
// them out: the variable SORBEL_WINDOW_DISTURB holds a comma-separated list of
//   "focus"     - while the run's first screen capture is taken, the server's input focus leaves
//                 our windows until the toolkit has seen it go, then comes back (a window manager
//                 that runs late hands the focus around);
//   "lost-move" - the run's first pointer move is never sent (a run of the input tool that did not
//                 reach the server).
// Each happens once in a run; whether `what` is planted and has not happened yet (it counts as
// happened then).
bool disturbOnce (const char* what);

// X input through xdotool, at a point of a component (its own coordinates). Each first waits until
// the component's window is on the screen (mapped by the window manager, where the toolkit knows
// it stands), then until the window has taken the input (a press, a release, the pointer arrived
// and the component handled its motion) before it moves the clock, so a busy X server that hands
// input over late cannot reorder it, and input sent before a window showed cannot land on what
// lies under it. A move the server never made (the pointer is not there once the tool has run),
// or one aimed at a point the component has since left (its window or layout changed), is sent
// again to where the point now is.
void movePointer (juce::Component& component, juce::Point<int> at);
void click (juce::Component& component, juce::Point<int> at);
// With mouse button 1 (left), 2 (middle) or 3 (right).
void click (juce::Component& component, juce::Point<int> at, int button);
// The same click, with no tick of the interface's clock after the press was taken (the pointer's
// move before it still lets the clock run), for a test that reads what the press asked for before
// any tick served it.
void clickKeepingTheClock (juce::Component& component, juce::Point<int> at, int button);
// Two clicks of button 1 that the component takes as a double click.
void doubleClick (juce::Component& component, juce::Point<int> at);
// Wheel notches there, each handled by the component before the next, with the clock standing.
void wheel (juce::Component& component, juce::Point<int> at, bool up, int notches);
// Moves the pointer there without a button (the component sees a move).
void pointTo (juce::Component& component, juce::Point<int> at);
void press (juce::Component& component, juce::Point<int> at);   // button down only
void release();                                                  // button up where the pointer is
void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to);
// Keys (xdotool names) one at a time, each sent once the component that will hear it has the
// keyboard focus and handled before the next: `target` or one of its children (a text field that
// holds the typed text when this returns); without a target, whatever the window that has the
// focus hands them to (an open menu).
void keys (juce::Component& target, const juce::StringArray& names);
void keys (const juce::StringArray& names);

class WindowSession
{
public:
    // Opens the editor. The virtual clock starts past the last block's time, so the host counts as
    // stopped from the first tick and the drive runs.
    WindowSession();
    ~WindowSession();

    // Closes and opens the editor again (the processor stays).
    void reopen();
    void close();

    NIRDAudioProcessorEditor& editor() { return *shell; }
    NIRD_GUI_MAIN& main() { return *shell->main_component(); }

    // Records either way: as the engine posts them (into the engine-to-interface ring, in the
    // engine's turn), or as the interface does (the editor's outbox).
    void postToInterface (COMMAND_POST* record);
    void postToEngine (int id, int e, int f);

    // Pumps until a record matching `m` was seen (taken: from the engine; else sent to it) after
    // the record count `since`, or `virtualMs` have passed; the match or null.
    const sorbel_test::RecordCopy* await (bool taken, const sorbel_test::RecordLog::Match& m, juce::uint32 virtualMs,
                                          size_t since = 0);

    NIRDAudioProcessor processor;
    sorbel_test::RecordLog log;

private:
    void open();

    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor_holder;
    NIRDAudioProcessorEditor* shell = nullptr;
};
}
