// Observable side of the change-notification classes, with single- and multi-observer mixins.
#pragma once

#include "dsp/foundation/fstb/util/ObserverInterface.h"

#include <vector>

namespace fstb::util
{

// Defines the subject side of change notification: public non-virtual calls forward to protected
// virtual hooks, and the mixins supply the storage behind them. Both mixins inherit this base
// virtually, so a class combining one with another branch of the hierarchy has a single observable
// base and its notify call reaches the mixin's storage.
class ObservableInterface
{
public:
    ObservableInterface () = default;
    ObservableInterface (const ObservableInterface&) = default;
    ObservableInterface (ObservableInterface&&) = default;
    virtual ~ObservableInterface () = default;
    ObservableInterface& operator= (const ObservableInterface&) = default;
    ObservableInterface& operator= (ObservableInterface&&) = default;

    void add_observer (ObserverInterface& observer) { do_add_observer (observer); }
    void remove_observer (ObserverInterface& observer) { do_remove_observer (observer); }
    void notify_observers () { do_notify_observers (); }

protected:
    virtual void do_add_observer (ObserverInterface& observer) = 0;
    virtual void do_remove_observer (ObserverInterface& observer) = 0;
    virtual void do_notify_observers () = 0;
};

// Holds at most one observer; adding replaces it.
class ObservableSingleMixin : public virtual ObservableInterface
{
protected:
    void do_add_observer (ObserverInterface& observer) override;
    void do_remove_observer (ObserverInterface& observer) override;
    void do_notify_observers () override;

private:
    // Not owned: the observer must be removed before it is destroyed, or the next notification
    // follows a dangling pointer. Copying the observable copies this pointer too, so the copy
    // notifies the same observer.
    ObserverInterface* _observer_ptr = nullptr;
};

// Holds a list of distinct observers, notified in registration order. Registration allocates.
class ObservableMultiMixin : public virtual ObservableInterface
{
public:
    int get_nbr_observers () const noexcept { return int (_observer_list.size ()); }

protected:
    void do_add_observer (ObserverInterface& observer) override;
    void do_remove_observer (ObserverInterface& observer) override;
    void do_notify_observers () override;

private:
    // Pointers are not owned, and each address appears at most once because adding searches the
    // list first.
    std::vector<ObserverInterface*> _observer_list;
};

} // namespace fstb::util
