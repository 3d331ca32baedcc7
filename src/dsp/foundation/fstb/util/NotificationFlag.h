// Change flags: a plain flag, and cascading flags that also notify their own observers when set.
#pragma once

#include "dsp/foundation/fstb/util/ObservableInterface.h"
#include "dsp/foundation/fstb/util/ObserverInterface.h"

namespace fstb::util
{

class NotificationFlagInterface : public ObserverInterface
{
public:
    bool get_state () const { return do_get_state (); }
    void reset () { do_reset (); }
    void set () { do_set (); }

protected:
    virtual bool do_get_state () const = 0;
    virtual void do_reset () = 0;
    virtual void do_set () = 0;
};

// A flag raised by any observable it watches; the owner reads and lowers it.
class NotificationFlag : public NotificationFlagInterface
{
protected:
    void do_update (ObservableInterface& subject) override;
    bool do_get_state () const override;
    void do_reset () override;
    void do_set () override;

private:
    bool _flag = false;
};

// A flag that, when raised, passes the notification on to its own observers. Lowering it does
// not notify.
class NotificationFlagCascadeMixin : public NotificationFlagInterface, public virtual ObservableInterface
{
protected:
    void do_update (ObservableInterface& subject) override;
    bool do_get_state () const override;
    void do_reset () override;
    void do_set () override;

private:
    bool _flag = false;
};

class NotificationFlagCascadeSingle : public NotificationFlagCascadeMixin, public virtual ObservableSingleMixin
{
public:
    NotificationFlagCascadeSingle () = default;
    NotificationFlagCascadeSingle (const NotificationFlagCascadeSingle&) = default;
    NotificationFlagCascadeSingle (NotificationFlagCascadeSingle&&) = default;
    // Assignment through the shared virtual base would run twice; nothing needs it.
    NotificationFlagCascadeSingle& operator= (const NotificationFlagCascadeSingle&) = delete;
    NotificationFlagCascadeSingle& operator= (NotificationFlagCascadeSingle&&) = delete;
};

class NotificationFlagCascadeMulti : public NotificationFlagCascadeMixin, public virtual ObservableMultiMixin
{
public:
    NotificationFlagCascadeMulti () = default;
    NotificationFlagCascadeMulti (const NotificationFlagCascadeMulti&) = default;
    NotificationFlagCascadeMulti (NotificationFlagCascadeMulti&&) = default;
    // Assignment through the shared virtual base would run twice; nothing needs it.
    NotificationFlagCascadeMulti& operator= (const NotificationFlagCascadeMulti&) = delete;
    NotificationFlagCascadeMulti& operator= (NotificationFlagCascadeMulti&&) = delete;
};

} // namespace fstb::util
