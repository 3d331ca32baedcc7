// Single- and multi-observer mixins.
#include "dsp/foundation/fstb/util/ObservableInterface.h"

#include <algorithm>

namespace fstb::util
{

// Stores observer addresses and calls update on them with the observable itself as subject, using
// either a single slot or a duplicate-free list.
void ObservableSingleMixin::do_add_observer (ObserverInterface& observer)
{
    _observer_ptr = &observer;
}

void ObservableSingleMixin::do_remove_observer (ObserverInterface& observer)
{
    // Removing an observer that has since been replaced leaves the current one registered.
    if (_observer_ptr == &observer)
        _observer_ptr = nullptr;
}

void ObservableSingleMixin::do_notify_observers ()
{
    if (_observer_ptr != nullptr)
        _observer_ptr->update (*this);
}

void ObservableMultiMixin::do_add_observer (ObserverInterface& observer)
{
    if (std::find (_observer_list.begin (), _observer_list.end (), &observer) == _observer_list.end ())
        _observer_list.push_back (&observer);
}

void ObservableMultiMixin::do_remove_observer (ObserverInterface& observer)
{
    const auto it = std::find (_observer_list.begin (), _observer_list.end (), &observer);
    if (it != _observer_list.end ())
        _observer_list.erase (it);
}

void ObservableMultiMixin::do_notify_observers ()
{
    // An observer must not register or unregister here from within update, as changing the vector
    // would invalidate this loop's iterators.
    for (ObserverInterface* obs : _observer_list)
        obs->update (*this);
}

} // namespace fstb::util
