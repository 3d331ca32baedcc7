// The window tests' session and tools.
#include "windows/harness/WindowSession.h"
#include "messages/CommandExchange.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

namespace sorbel_window
{
juce::File snapshotFolder()
{
    const juce::File folder (SORBEL_WINDOW_SNAPSHOT_DIR);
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
    for (juce::uint32 i = 0; i < virtualMs; ++i)
    {
        VirtualClock::advance (1);
        // A step lasts until a round of timers has run: a loaded machine schedules the timer
        // thread late, and the exchange would otherwise miss steps of the clock. The guard only
        // keeps a stopped timer thread from hanging the test.
        const auto before = rounds.count;
        const auto guard = juce::Time::getMillisecondCounter() + 1000;
        do
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        while (rounds.count == before && juce::Time::getMillisecondCounter() < guard);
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

juce::Image captureScreen (const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    runWhilePumping ({ "import", "-window", "root", file.getFullPathName() });
    return juce::ImageFileFormat::loadFrom (file);
}

namespace
{
juce::StringArray at (juce::Component& component, juce::Point<int> p)
{
    const auto screen = component.localPointToGlobal (p);
    return { "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y) };
}

// Runs the message loop, without moving the interface's clock, until the window has taken the input
// the tool sent: on a busy machine the X server may hand it over late. The guard in real time only
// keeps a test from hanging when the input lands outside every window of ours.
template <typename Taken>
void awaitInput (Taken&& taken, const char* what)
{
    if (! awaitState (taken, 5000))
        ADD_FAILURE() << "the window never took the input (" << what << ")";
}

juce::MouseInputSource mouse() { return juce::Desktop::getInstance().getMainMouseSource(); }
bool buttonDown() { return mouse().isDragging(); }

// The pointer motions and entries a component (or one of its children) has handled while this lives: its
// mouse listeners hear of each event after the component itself.
struct HandledMotions : juce::MouseListener
{
    explicit HandledMotions (juce::Component& c) : component (&c) { c.addMouseListener (this, true); }
    ~HandledMotions() override
    {
        if (component != nullptr)
            component->removeMouseListener (this);
    }
    HandledMotions (const HandledMotions&) = delete;
    HandledMotions& operator= (const HandledMotions&) = delete;

    // The toolkit may take a new position in with the pointer's entry and then see no move at all.
    void mouseEnter (const juce::MouseEvent&) override { ++count; }
    void mouseMove (const juce::MouseEvent&) override { ++count; }
    void mouseDrag (const juce::MouseEvent&) override { ++count; }

    juce::Component::SafePointer<juce::Component> component;
    int count = 0;
};

void xdotool (juce::StringArray args)
{
    args.insert (0, "xdotool");
    runWhilePumping (args);
    pump (30); // the events are handled by the loop, after the tool has sent them
}
}

void wakeEventQueue()
{
    auto* peer = juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer (0) : nullptr;
    if (peer == nullptr)
        return;
    const auto window = (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();
    static int serial = 0;
    runWhilePumping ({ "xprop", "-id", juce::String (window), "-f", "_SORBEL_WAKE", "32c", "-set", "_SORBEL_WAKE",
                       juce::String (++serial) });
}

bool awaitState (const std::function<bool()>& done, juce::uint32 guardMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto lastWake = start;
    while (! done())
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - start >= guardMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        if (! done() && juce::Time::getMillisecondCounter() - lastWake >= 50)
        {
            wakeEventQueue();
            lastWake = juce::Time::getMillisecondCounter();
        }
    }
    return true;
}

void movePointer (juce::Component& component, juce::Point<int> p)
{
    const auto screen = component.localPointToGlobal (p);
    // The pointer's position reads the X server's pointer, which is there as soon as the tool has
    // moved it, often before the toolkit has read the motion (and a knob that hides the pointer
    // while it drags adds what it has handled to that position): so the wait also holds until the
    // component has handled a motion. The tool moves the pointer in one motion; a move to where the
    // pointer already is makes none.
    // A motion reaches the component while it holds the button or when the point is on it (or on
    // one of its children); a move to anywhere else only waits for the pointer.
    const bool moves = mouse().getScreenPosition().roundToInt() != screen;
    const bool reaches = buttonDown() || [&] {
        auto* hit = juce::Desktop::getInstance().findComponentAt (screen);
        return hit == &component || component.isParentOf (hit);
    }();
    HandledMotions handled (component);
    auto args = at (component, p);
    args.insert (0, "xdotool");
    runWhilePumping (args);
    awaitInput ([&] { return mouse().getScreenPosition().roundToInt() == screen && (handled.count > 0 || ! moves || ! reaches); },
                "pointer move");
    pump (30);
}

void click (juce::Component& component, juce::Point<int> p) { click (component, p, 1); }

void click (juce::Component& component, juce::Point<int> p, int button)
{
    movePointer (component, p);
    // Taken when the window has seen a new press and its release.
    const auto pressedBefore = mouse().getLastMouseDownTime();
    runWhilePumping ({ "xdotool", "click", juce::String (button) });
    awaitInput ([pressedBefore] { return mouse().getLastMouseDownTime() != pressedBefore && ! buttonDown(); }, "click");
    pump (30);
}

void pointTo (juce::Component& component, juce::Point<int> p) { movePointer (component, p); }

void press (juce::Component& component, juce::Point<int> p)
{
    auto args = at (component, p);
    args.insert (0, "xdotool");
    args.addArray ({ "mousedown", "1" });
    runWhilePumping (args);
    awaitInput (buttonDown, "button press");
    pump (30);
}

void release()
{
    const bool wasDown = buttonDown();
    runWhilePumping ({ "xdotool", "mouseup", "1" });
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
    juce::StringArray args { "key", "--delay", "100" };
    args.addArray (names);
    xdotool (args);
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

    window = std::make_unique<juce::DocumentWindow> ("Sorbel", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (shell, true);
    window->setTopLeftPosition (40, 60);
    window->setVisible (true);
    // The pointer waits in the screen's far corner, so no key or button shows a hover look it was
    // left over by an earlier input. Not "--sync": that waits forever when the pointer is there already.
    xdotool ({ "mousemove", "2550", "1430" });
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
