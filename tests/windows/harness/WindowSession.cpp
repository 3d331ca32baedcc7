// The window tests' session and tools.
#include "windows/harness/WindowSession.h"
#include "messages/CommandExchange.h"
#include "platform/UserFolders.h"
#include "windows/harness/XConnection.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorbel_window
{
namespace
{
// Bounds every wait on the X server, the window manager or the timers: long enough for any load,
// it only ends a test whose input landed nowhere or whose window never came.
constexpr juce::uint32 kHangGuardMs = 60000;
}

bool disturbOnce (const char* what)
{
    static juce::StringArray planted = [] {
        juce::StringArray list;
        list.addTokens (juce::SystemStats::getEnvironmentVariable ("SORBEL_WINDOW_DISTURB", {}), ",", {});
        list.trim();
        list.removeEmptyStrings();
        return list;
    }();
    const auto index = planted.indexOf (what);
    if (index < 0)
        return false;
    planted.remove (index);
    return true;
}

juce::File snapshotFolder()
{
    // A run beside another (several runners at once) names its own folder.
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("SORBEL_WINDOW_SNAPSHOTS", SORBEL_WINDOW_SNAPSHOT_DIR);
    const juce::File folder (chosen);
    folder.createDirectory();
    return folder;
}

void forgetEditorFiles()
{
    juce::String path;
    _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
    for (const char* name : { "last_resized_H.txt", "is_version_117.txt", "hidebotkeyboard.txt" })
        juce::File (path).getChildFile (name).deleteRecursively();
}

namespace
{
// Counts the rounds in which the framework's timer thread had the message loop call the timers
// that were due. The editor's exchange runs on a timer of one millisecond, as this one does.
struct TimerRounds : juce::Timer
{
    juce::uint64 count = 0;
    void timerCallback() override { ++count; }
};

TimerRounds& timerRounds()
{
    // Never destroyed: the framework's timer thread may outlive any static of the tests.
    static auto* const rounds = [] {
        auto* r = new TimerRounds();
        r->startTimer (1);
        return r;
    }();
    return *rounds;
}
}

void pump (juce::uint32 virtualMs)
{
    auto& rounds = timerRounds();
    static bool stalled = false;
    for (juce::uint32 i = 0; i < virtualMs; ++i)
    {
        VirtualClock::advance (1);
        // A step lasts until a round of timers has run: a loaded machine schedules the timer
        // thread late, and the exchange would otherwise miss steps of the clock. Input the window
        // has read is handled within the step it came in. The guard only keeps a stopped timer
        // thread from hanging the test; once it ran out, the steps no longer wait.
        const auto before = rounds.count;
        const auto guard = juce::Time::getMillisecondCounter() + kHangGuardMs;
        do
        {
            x::releaseWaitingEvents();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        } while (! stalled && rounds.count == before && juce::Time::getMillisecondCounter() < guard);
        if (! stalled && rounds.count == before)
        {
            stalled = true;
            ADD_FAILURE() << "the framework's timers ran no round for " << kHangGuardMs / 1000 << " s";
        }
    }
}

int runWhilePumping (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return -1;
    while (process.isRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return (int) process.getExitCode();
}

juce::Image snapshot (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

namespace
{
// Runs the message loop, without moving the interface's clock, until the window has taken the input
// the tool sent: on a busy machine the X server and the toolkit may take their time. The guard only
// keeps a test from hanging when the input lands outside every window of ours.
template <typename Taken>
bool awaitInput (Taken&& taken, const juce::String& what)
{
    if (awaitState (taken))
        return true;
    ADD_FAILURE() << "the window never took the input (" << what << ")";
    return false;
}

// Until the component shows in a window the server has mapped, where and as large as the toolkit
// has it (a box or menu the window manager has not placed yet takes no input, and what lies under
// it would take it instead; a window the editor has just resized is still its old size on the
// server). Positions are read after this, when the toolkit knows where the window stands.
bool awaitOnScreen (juce::Component& component, const char* what)
{
    juce::Component::SafePointer<juce::Component> safe (&component);
    const bool shown = awaitState ([&safe] {
        auto* peer = safe != nullptr && safe->isShowing() ? safe->getPeer() : nullptr;
        return peer != nullptr && x::isPlaced (*peer);
    });
    if (! shown)
    {
        ADD_FAILURE() << "the window for the input (" << what << ") never showed on the screen";
        return false;
    }
    // The events the server sent before it showed the window (where the window manager put it) are
    // handled before a position is read.
    settle();
    return true;
}

juce::MouseInputSource mouse() { return juce::Desktop::getInstance().getMainMouseSource(); }
bool buttonDown() { return mouse().isDragging(); }

// The mouse events a component (or one of its children) has handled while this lives: its mouse
// listeners hear of each event after the component itself.
struct HandledInput : juce::MouseListener
{
    explicit HandledInput (juce::Component& c) : component (&c) { c.addMouseListener (this, true); }
    ~HandledInput() override
    {
        if (component != nullptr)
            component->removeMouseListener (this);
    }
    HandledInput (const HandledInput&) = delete;
    HandledInput& operator= (const HandledInput&) = delete;

    // The toolkit may take a new position in with the pointer's entry and then see no move at all.
    void mouseEnter (const juce::MouseEvent& e) override { motion (e); }
    void mouseMove (const juce::MouseEvent& e) override { motion (e); }
    void mouseDrag (const juce::MouseEvent& e) override { motion (e); }
    void motion (const juce::MouseEvent& e)
    {
        ++motions;
        // From the event's own position: rounded in a scaled component first, it could miss the
        // pixel the pointer is on.
        lastMotion = e.eventComponent->localPointToGlobal (e.position).roundToInt();
    }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }

    juce::Component::SafePointer<juce::Component> component;
    int motions = 0, presses = 0, doubleClicks = 0, wheels = 0;
    juce::Point<int> lastMotion; // in screen coordinates
};

// What hears a press or motion at the screen point: the component when the point is on it (or on one
// of its children), else the window of ours that lies there (a menu over it, say); null when the
// point is on none of our windows.
juce::Component* receiver (juce::Component& component, juce::Point<int> screen)
{
    auto* hit = juce::Desktop::getInstance().findComponentAt (screen);
    if (hit == nullptr)
        return nullptr;
    return hit == &component || component.isParentOf (hit) ? &component : hit->getTopLevelComponent();
}

void xdotool (juce::StringArray args)
{
    args.insert (0, "xdotool");
    runWhilePumping (args);
}

// The component whose key listeners hear a key press first, as the toolkit picks it: the focused
// component (else the component of the window that has the server's input focus), or the modal
// component that blocks it. Null while no window of ours has the input focus.
juce::Component* keyTarget()
{
    juce::ComponentPeer* focused = nullptr;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers() && focused == nullptr; ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer->getComponent().isShowing() && x::hasInputFocus (*peer))
            focused = peer;
    if (focused == nullptr)
        return nullptr;
    auto* c = juce::Component::getCurrentlyFocusedComponent();
    if (c == nullptr)
        c = &focused->getComponent();
    if (c->isCurrentlyBlockedByAnotherModalComponent())
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            c = modal;
    return c;
}

// Counts the key presses a component's key listeners hear.
struct HeardKeys : juce::KeyListener
{
    explicit HeardKeys (juce::Component& c) : component (&c) { c.addKeyListener (this); }
    ~HeardKeys() override
    {
        if (component != nullptr)
            component->removeKeyListener (this);
    }
    HeardKeys (const HeardKeys&) = delete;
    HeardKeys& operator= (const HeardKeys&) = delete;

    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        ++count;
        return false;
    }

    juce::Component::SafePointer<juce::Component> component;
    int count = 0;
};

// Types one key once the component that will hear it is `within` (or, without one, once any window
// of ours has the input focus), and waits until it has heard it. A key sent while the server's
// focus is nowhere of ours, or while the focus is still on its way to the field, would be lost.
bool typeKey (juce::Component* within, const juce::String& name)
{
    juce::Component::SafePointer<juce::Component> safeWithin (within);
    juce::Component* target = nullptr;
    const bool ready = awaitState ([&] {
        target = keyTarget();
        if (within == nullptr)
            return target != nullptr;
        return safeWithin != nullptr && target != nullptr && (target == safeWithin.getComponent() || safeWithin->isParentOf (target));
    });
    if (! ready)
    {
        ADD_FAILURE() << "the keys' target never had the keyboard focus (key " << name << ")";
        return false;
    }
    HeardKeys heard (*target);
    xdotool ({ "key", name });
    return awaitInput ([&heard] { return heard.count > 0; }, "key " + name);
}
}

juce::Image captureScreen (const juce::String& name)
{
    // Every window of ours that shows is mapped and drawn as it stands now.
    awaitState ([] {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer->getComponent().isShowing() && ! x::isViewable (*peer))
                return false;
        return true;
    });
    settle();
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
    settle();
    if (disturbOnce ("focus"))
        x::takeFocusAwayDuring ([] {
            // Until the toolkit has handled the loss and its timers (an open menu's focus check) have
            // had their turn.
            awaitState ([] { return ! juce::Process::isForegroundProcess(); });
            letTimersRun (200);
        });
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    runWhilePumping ({ "import", "-window", "root", file.getFullPathName() });
    return juce::ImageFileFormat::loadFrom (file);
}

void wakeEventQueue() { x::releaseWaitingEvents(); }

bool awaitState (const std::function<bool()>& done, juce::uint32 guardMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start >= guardMs)
            return false;
        x::releaseWaitingEvents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

void settle()
{
    x::sync();
    awaitState ([] { return ! x::eventsWaiting(); });
}

bool awaitFocus (juce::Component& component)
{
    juce::Component::SafePointer<juce::Component> safe (&component);
    const auto focused = [&safe] {
        auto* peer = safe != nullptr && safe->isShowing() ? safe->getPeer() : nullptr;
        if (peer == nullptr || ! x::hasInputFocus (*peer) || ! juce::Process::isForegroundProcess())
            return false;
        // The toolkit moves its keyboard focus into the window when it handles the focus event.
        auto* own = juce::Component::getCurrentlyFocusedComponent();
        auto& top = peer->getComponent();
        return own != nullptr && (own == &top || top.isParentOf (own));
    };
    if (! awaitState (focused))
        return false;
    // The events that came with the focus (the toolkit may have taken its keyboard focus in before
    // it read the server's event) are handled before anything opens over the window.
    settle();
    return focused();
}

void letTimersRun (juce::uint32 realMs)
{
    struct Once : juce::Timer
    {
        bool fired = false;
        void timerCallback() override
        {
            stopTimer();
            fired = true;
        }
    } once;
    once.startTimer ((int) realMs);
    awaitState ([&once] { return once.fired; });
}

void movePointer (juce::Component& component, juce::Point<int> p)
{
    if (! awaitOnScreen (component, "pointer move"))
        return;
    juce::Component::SafePointer<juce::Component> safe (&component);
    // The pointer's position reads the X server's pointer, which is there as soon as the tool has
    // moved it, often before the toolkit has read the motion: so the wait also holds until the
    // component has handled a motion. The tool moves the pointer in one motion; a move to where the
    // pointer already is makes none.
    // A motion reaches the component while it holds the button, else whatever of ours lies at the
    // point; a move to anywhere else only waits for the pointer. A knob that hides the pointer while
    // it drags adds what it has handled to that position: there a handled drag is the sign.
    // Without the button, the motion counts once it was handled at the point itself: one handled
    // elsewhere (the move the toolkit fakes at the old position when a component shows or moves
    // under the pointer) would let the move return before the component saw the point.
    const bool dragging = buttonDown();
    juce::Point<int> screen;
    bool moves = false, arrives = false;
    std::optional<HandledInput> handled;
    // Aims at where the point is now and sends the move; false when it cannot reach the component.
    const auto send = [&] {
        screen = component.localPointToGlobal (p);
        moves = mouse().getScreenPosition().roundToInt() != screen;
        auto* hears = dragging ? &component : receiver (component, screen);
        arrives = hears != nullptr;
        // A point on the component that lies on no window of ours means the window is not where or
        // as large as the component has it: the move would return with nothing handled.
        if (! arrives && component.getLocalBounds().contains (p))
        {
            ADD_FAILURE() << "the point " << p.toString() << " of the component lies on no window of ours (the component shows at "
                          << component.getScreenBounds().toString() << ")";
            return false;
        }
        handled.reset();
        handled.emplace (arrives ? *hears : component);
        if (! disturbOnce ("lost-move"))
            xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) });
        return true;
    };
    if (! send())
        return;
    // Sent again at most this often: more means the pointer is taken away each time, which no
    // sending mends.
    constexpr int kMaxSends = 20;
    int sends = 1;
    bool unreachable = false;
    awaitInput (
        [&] {
            if (unreachable || safe == nullptr)
                return true;
            if (dragging && handled->motions > 0)
                return true;
            const auto pointer = mouse().getScreenPosition().roundToInt();
            const bool handledThere = handled->motions > 0 && handled->lastMotion == screen;
            if (pointer == screen && (handledThere || ! moves || ! arrives))
                return true;
            // The tool has run to its end when the send returned, so the server has made the move by
            // now: a pointer elsewhere means it never came. A component that moved on the screen
            // since (a window manager that resized the window late, a layout that followed) no
            // longer lies under the pointer the move put where it was.
            if ((pointer != screen || component.localPointToGlobal (p) != screen) && sends < kMaxSends)
            {
                ++sends;
                unreachable = ! send();
            }
            return false;
        },
        "pointer move");
    if (safe == nullptr)
        ADD_FAILURE() << "the component went during the pointer move";
    pump (30);
}

void click (juce::Component& component, juce::Point<int> p) { click (component, p, 1); }

void click (juce::Component& component, juce::Point<int> p, int button)
{
    clickKeepingTheClock (component, p, button);
    pump (30);
}

void clickKeepingTheClock (juce::Component& component, juce::Point<int> p, int button)
{
    movePointer (component, p);
    // Taken when the window has seen a new press and its release, and what lies at the point (the
    // component, or a window of ours over it) has handled the press.
    const auto pressedBefore = mouse().getLastMouseDownTime();
    auto* hears = receiver (component, component.localPointToGlobal (p));
    HandledInput handled (hears != nullptr ? *hears : component);
    xdotool ({ "click", juce::String (button) });
    awaitInput (
        [&] { return mouse().getLastMouseDownTime() != pressedBefore && ! buttonDown() && (hears == nullptr || handled.presses > 0); },
        "click");
}

void doubleClick (juce::Component& component, juce::Point<int> p)
{
    movePointer (component, p);
    HandledInput handled (component);
    // Both clicks from one run of the tool, 60 ms apart (a second press sent right behind the first
    // release at times never reached the window), well inside the toolkit's 400 ms for a double
    // click by the server's times of the events.
    xdotool ({ "click", "--repeat", "2", "--delay", "60", "1" });
    awaitInput ([&] { return handled.doubleClicks > 0 && ! buttonDown(); }, "double click");
    pump (30);
}

void wheel (juce::Component& component, juce::Point<int> p, bool up, int notches)
{
    movePointer (component, p);
    // The notches come together, as from a quick turn: the interface's clock stands meanwhile.
    for (int k = 0; k < notches; ++k)
    {
        HandledInput handled (component);
        xdotool ({ "click", up ? "4" : "5" });
        if (! awaitInput ([&handled] { return handled.wheels > 0; }, "wheel"))
            return;
    }
    pump (30);
}

void pointTo (juce::Component& component, juce::Point<int> p) { movePointer (component, p); }

void press (juce::Component& component, juce::Point<int> p)
{
    movePointer (component, p);
    xdotool ({ "mousedown", "1" });
    awaitInput (buttonDown, "button press");
    pump (30);
}

void release()
{
    const bool wasDown = buttonDown();
    xdotool ({ "mouseup", "1" });
    if (wasDown)
        awaitInput ([] { return ! buttonDown(); }, "button release");
    pump (30);
}

void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to)
{
    press (component, from);
    movePointer (component, from + (to - from) / 2);
    movePointer (component, to);
    release();
}

void keys (const juce::StringArray& names)
{
    for (const auto& name : names)
        if (! typeKey (nullptr, name))
            return;
    pump (30);
}

void keys (juce::Component& target, const juce::StringArray& names)
{
    juce::Component::SafePointer<juce::Component> safe (&target);
    if (! awaitOnScreen (target, "keys"))
        return;
    for (const auto& name : names)
    {
        if (safe == nullptr)
        {
            ADD_FAILURE() << "the keys' target went before the key " << name;
            return;
        }
        if (! typeKey (safe.getComponent(), name))
            return;
    }
    pump (30);
}

WindowSession::WindowSession()
{
    processor.prepareToPlay (48000.0, 256);
    clock = std::make_unique<VirtualClock> (processor.last_block_ms.load() + NIRDAudioProcessorEditor::kHostStoppedAfterMs + 1000);
    open();
}

WindowSession::~WindowSession()
{
    close();
    clock.reset();
}

void WindowSession::open()
{
    NIRDAudioProcessorEditor::observer_of_new_editors = &log;
    editor_holder.reset (processor.createEditorIfNeeded());
    NIRDAudioProcessorEditor::observer_of_new_editors = nullptr;
    shell = dynamic_cast<NIRDAudioProcessorEditor*> (editor_holder.get());

    // The window goes on the desktop only at its final size and place: a window made at the
    // framework's smallest size and grown before it shows can be shown by a busy window manager at
    // the first size, which the toolkit then takes over.
    window = std::make_unique<juce::DocumentWindow> ("Sorbel", juce::Colours::black, 0, false);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (shell, true);
    window->setTopLeftPosition (40, 60);
    window->addToDesktop();
    window->setVisible (true);
    // The pointer waits in the screen's far corner, so no key or button shows a hover look it was
    // left over by an earlier input. Not "--sync": that waits forever when the pointer is there already.
    xdotool ({ "mousemove", "2550", "1430" });
    settle();
    pump (50);
}

void WindowSession::close()
{
    // A box the editor left open (the factory presets' question on a first start) is answered
    // Cancel: left standing, it would take the input of every later test.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    editor_holder.reset();
    shell = nullptr;
}

void WindowSession::reopen()
{
    close();
    open();
}

void WindowSession::postToInterface (COMMAND_POST* record)
{
    const sorbel::EngineTurn turn (processor.engine_owner, sorbel::EngineOwner::editor, true);
    if (! processor.rings.toInterface.push (record))
        COMMAND_POST_delete (record);
}

void WindowSession::postToEngine (int id, int e, int f)
{
    shell->___POST (true, id, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, e, f, 0, nullptr, nullptr);
}

const sorbel_test::RecordCopy* WindowSession::await (bool taken, const sorbel_test::RecordLog::Match& m,
                                                     juce::uint32 virtualMs, size_t since)
{
    const auto& list = taken ? log.taken : log.sent;
    for (juce::uint32 waited = 0;; ++waited)
    {
        for (size_t i = since; i < list.size(); ++i)
            if (m (list[i]))
                return &list[i];
        if (waited >= virtualMs)
            return nullptr;
        pump (1);
    }
}
}
