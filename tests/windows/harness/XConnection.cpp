// The window tests' view of the toolkit's X connection.
// The toolkit declares its X window system and its table of X functions only with this switch on;
// nothing else of the tests includes the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "windows/harness/XConnection.h"

namespace sorbel_window::x
{
namespace
{
::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }
juce::X11Symbols& xlib() { return *juce::X11Symbols::getInstance(); }
::Window windowOf (juce::ComponentPeer& peer) { return (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(); }
}

bool isViewable (juce::ComponentPeer& peer)
{
    auto* d = display();
    if (d == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    return xlib().xGetWindowAttributes (d, windowOf (peer), &attributes) != 0 && attributes.map_state == IsViewable;
}

bool isPlaced (juce::ComponentPeer& peer)
{
    auto* d = display();
    if (d == nullptr || ! isViewable (peer))
        return false;
    const auto wanted = (peer.getBounds().toDouble() * peer.getPlatformScaleFactor()).getSmallestIntegerContainer();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (xlib().xGetWindowAttributes (d, windowOf (peer), &attributes) == 0)
        return false;
    int x = 0, y = 0;
    ::Window child = 0;
    xlib().xTranslateCoordinates (d, windowOf (peer), attributes.root, 0, 0, &x, &y, &child);
    return juce::Rectangle<int> (x, y, attributes.width, attributes.height) == wanted;
}

bool hasInputFocus (juce::ComponentPeer& peer)
{
    auto* d = display();
    if (d == nullptr)
        return false;
    ::Window focus = 0;
    int revert = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        xlib().xGetInputFocus (d, &focus, &revert);
    }
    // PointerRoot and None name no window of ours.
    if (focus == PointerRoot || focus == None)
        return false;
    const auto own = windowOf (peer);
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The focus may lie on a child the toolkit made inside the peer's window.
    for (auto w = focus; w != 0;)
    {
        if (w == own)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (xlib().xQueryTree (d, w, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            xlib().xFree (children);
        if (w == root)
            return false;
        w = parent;
    }
    return false;
}

void takeFocusAwayDuring (const std::function<void()>& meanwhile)
{
    auto* d = display();
    if (d == nullptr)
    {
        meanwhile();
        return;
    }
    // The focus goes to a window of no client's toolkit: given to the root, the window manager would
    // hand it straight back before the toolkit looked.
    ::Window had = 0, away = 0;
    int revert = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        xlib().xGetInputFocus (d, &had, &revert);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        const auto root = xlib().xDefaultRootWindow (d);
        away = xlib().xCreateWindow (d, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect, &attributes);
        xlib().xMapWindow (d, away);
        xlib().xSync (d, False);
        xlib().xSetInputFocus (d, away, RevertToPointerRoot, CurrentTime);
        xlib().xSync (d, False);
    }
    meanwhile();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (had != PointerRoot && had != None)
        xlib().xSetInputFocus (d, had, revert, CurrentTime);
    xlib().xDestroyWindow (d, away);
    xlib().xSync (d, False);
}

bool eventsWaiting()
{
    auto* d = display();
    if (d == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return xlib().xEventsQueued (d, QueuedAlready) > 0;
}

void releaseWaitingEvents()
{
    auto* d = display();
    if (d == nullptr || juce::ComponentPeer::getNumPeers() == 0 || ! eventsWaiting())
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    static const auto atom = xlib().xInternAtom (d, "_SORBEL_WAKE", False);
    static long serial = 0;
    ++serial;
    xlib().xChangeProperty (d, windowOf (*juce::ComponentPeer::getPeer (0)), atom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&serial), 1);
    xlib().xFlush (d);
}

void sync()
{
    if (auto* d = display())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        xlib().xSync (d, False);
    }
}
}
