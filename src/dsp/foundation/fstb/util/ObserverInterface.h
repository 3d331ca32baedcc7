// Observer side of the change-notification classes.
#pragma once

namespace fstb::util
{

class ObservableInterface;

class ObserverInterface
{
public:
    ObserverInterface () = default;
    ObserverInterface (const ObserverInterface&) = default;
    ObserverInterface (ObserverInterface&&) = default;
    virtual ~ObserverInterface () = default;
    ObserverInterface& operator= (const ObserverInterface&) = default;
    ObserverInterface& operator= (ObserverInterface&&) = default;

    // Called by an observable this object is registered with.
    void update (ObservableInterface& subject) { do_update (subject); }

protected:
    virtual void do_update (ObservableInterface& subject) = 0;
};

} // namespace fstb::util
