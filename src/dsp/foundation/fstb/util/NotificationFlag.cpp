// Change flags.
#include "dsp/foundation/fstb/util/NotificationFlag.h"

namespace fstb::util
{

// Both flag kinds treat an update from any subject as a call to set, and differ only in that the
// cascading one then notifies its own observers.
void NotificationFlag::do_update (ObservableInterface& /*subject*/)
{
    do_set ();
}

bool NotificationFlag::do_get_state () const
{
    return _flag;
}

void NotificationFlag::do_reset ()
{
    _flag = false;
}

void NotificationFlag::do_set ()
{
    _flag = true;
}

void NotificationFlagCascadeMixin::do_update (ObservableInterface& /*subject*/)
{
    do_set ();
}

bool NotificationFlagCascadeMixin::do_get_state () const
{
    return _flag;
}

void NotificationFlagCascadeMixin::do_reset ()
{
    _flag = false;
}

void NotificationFlagCascadeMixin::do_set ()
{
    _flag = true;
    // The flag is raised first, so an observer reading it during the notification sees true.
    do_notify_observers ();
}

} // namespace fstb::util
