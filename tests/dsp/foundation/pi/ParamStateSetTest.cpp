// Smoothed parameter sets, change marks, event handling and the change-notification classes.
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/pi/param/TplLin.h"
#include "dsp/foundation/pi/param/TplMapped.h"
#include "dsp/foundation/pi/param/MapLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ziv;
using fstb::util::NotificationFlag;
using fstb::util::NotificationFlagCascadeSingle;
using fstb::util::ObservableInterface;
using fstb::util::ObserverInterface;

namespace
{

class CountingObserver : public ObserverInterface
{
public:
    // Counts notifications, not changed parameters: a parameter that notifies twice adds two.
    int _count = 0;
    // Not owned, and used just to compare addresses.
    ObservableInterface* _last = nullptr;

protected:
    void do_update (ObservableInterface& subject) override
    {
        ++_count;
        _last = &subject;
    }
};

pi::ParamDescSet make_desc_set (int nbr)
{
    pi::ParamDescSet set (nbr, 0);
    // The range 0..100 makes natural values easy to read off: normalised 0.7 is 70.
    for (int k = 0; k < nbr; ++k)
        set.store_desc (piapi::ParamCateg_GLOBAL, k, std::make_shared<pi::param::TplLin> (0, 100, "P%d", "", k));
    return set;
}

struct SetFixture
{
    explicit SetFixture (int nbr = 3) : _desc (make_desc_set (nbr))
    {
        // The states have to exist before observers can be attached to them. One observer is
        // shared by all of them, so its count is the sum over the whole set.
        _states.init (piapi::ParamCateg_GLOBAL, _desc);
        for (int k = 0; k < nbr; ++k)
            _states.state_at (k).change_flag.add_observer (_obs);
    }
    pi::ParamDescSet _desc;
    pi::ParamStateSet _states;
    CountingObserver _obs;
};

} // namespace

TEST (ParamStateSet, JumpWithoutGlideTime)
{
    SetFixture f;
    f._states.set_val (1, 0.7);
    // The first notification comes from setting the target, the second below from the block in
    // which the value moves.
    EXPECT_EQ (f._obs._count, 1);
    EXPECT_TRUE (f._states.is_marked (1));
    f._states.process_block (64);
    EXPECT_EQ (f._obs._count, 2);
    // Without a glide time, start and end of the block are equal: the value jumps and there is no
    // ramp inside the block.
    EXPECT_EQ (f._states.get_val_beg_nrm (1), 0.7);
    EXPECT_EQ (f._states.get_val_end_nrm (1), 0.7);
    EXPECT_FALSE (f._states.is_marked (1));
    EXPECT_DOUBLE_EQ (f._states.block_end_nat (1), 70);
    f._states.process_block (64); // nothing marked: no notification
    EXPECT_EQ (f._obs._count, 2);
}

TEST (ParamStateSet, GlideReachesTargetInRampTime)
{
    SetFixture f;
    f._states.change_sample_rate (48000);
    // 0.01 s at 48000 Hz is 480 samples, so a full-range move advances 1/480 per sample.
    f._states.set_glide_time (0, 0.01);
    EXPECT_DOUBLE_EQ (f._states.state_at (0).step_rate, 1.0 / 480);
    f._states.process_block (64); // settle the marks left by the rate change

    f._states.set_val (0, 1.0);
    EXPECT_DOUBLE_EQ (f._states.state_at (0).step, 1.0 / 480);
    EXPECT_EQ (f._states.target_nat (0), 100); // the target is there at once
    // Seven blocks cover 448 of the 480 samples. Each block begins where the previous one ended,
    // so the ramp has no gaps.
    for (int b = 1; b <= 7; ++b)
    {
        f._states.process_block (64);
        EXPECT_NEAR (f._states.get_val_end_nrm (0), 64.0 * b / 480, 1e-12) << b;
        EXPECT_NEAR (f._states.get_val_beg_nrm (0), 64.0 * (b - 1) / 480, 1e-12) << b;
        EXPECT_TRUE (f._states.is_marked (0));
    }
    f._states.process_block (64); // 512 >= 480: reached
    // The eighth block would overshoot to 512 / 480, so the end is set to the target, exactly.
    EXPECT_EQ (f._states.get_val_end_nrm (0), 1.0);
    // The mark stays for one more block, because this one still ramps from 448 / 480 to 1. The
    // next block makes both ends equal, notifies once more and then drops the mark.
    EXPECT_TRUE (f._states.is_marked (0));
    const int count_before = f._obs._count;
    f._states.process_block (64);
    EXPECT_EQ (f._states.get_val_beg_nrm (0), 1.0);
    EXPECT_EQ (f._states.get_val_end_nrm (0), 1.0);
    EXPECT_FALSE (f._states.is_marked (0));
    EXPECT_EQ (f._obs._count, count_before + 1);
}

TEST (ParamStateSet, RetargetKeepsFasterGlideUnlessReversing)
{
    SetFixture f;
    f._states.change_sample_rate (1000);
    f._states.set_glide_time (0, 0.1); // step rate 1/100
    f._states.process_block (1);

    f._states.set_val (0, 1.0); // step 0.01
    f._states.process_block (10); // current 0.1
    // The new distance is 0.5 - 0.1 = 0.4, or 0.004 per sample. Taking the slower step would make
    // a glide in the same direction drag each time its target moved.
    f._states.set_val (0, 0.5); // would be 0.004: the running 0.01 stays
    EXPECT_DOUBLE_EQ (f._states.state_at (0).step, 0.01);
    EXPECT_DOUBLE_EQ (f._states.state_at (0).val_src, 0.1);
    // The distance is now -0.1, so the step is -0.001. The faster running step cannot be kept,
    // since it leads away from the target.
    f._states.set_val (0, 0.0); // reversal: -0.001 at once
    EXPECT_DOUBLE_EQ (f._states.state_at (0).step, -0.001);
    // No block has run since, so the position is still 0.1 and the step is 0.9 / 100.
    f._states.set_val (0, 1.0); // reversal again, from the current position
    EXPECT_DOUBLE_EQ (f._states.state_at (0).step, 0.009);
}

TEST (ParamStateSet, SetValNatAndInitKeepsExistingStates)
{
    pi::ParamDescSet desc (2, 0);
    desc.store_desc (piapi::ParamCateg_GLOBAL, 0,
                     std::make_shared<pi::param::TplMapped<pi::param::MapLog>> (
                         20, 20000, "F", "Hz", pi::param::HelperDispNum::Preset_FLOAT_STD));
    desc.store_desc (piapi::ParamCateg_GLOBAL, 1, std::make_shared<pi::param::TplLin> (-1, 1, "B", ""));
    pi::ParamStateSet states;
    // -1 means that no category has been set yet.
    EXPECT_EQ (states.get_categ (), -1);
    states.init (piapi::ParamCateg_GLOBAL, desc);
    // The descriptor converts the natural value: this is the geometric mean of 20 and 20000, the
    // middle of the logarithmic range.
    states.set_val_nat (desc, 0, 632.4555320336759);
    EXPECT_NEAR (states.get_val_tgt_nrm (0), 0.5, 1e-12);
    // On the linear range -1..1 this is (0.5 + 1) / 2 = 0.75.
    states.set_val_nat (desc, 1, 0.5);
    EXPECT_DOUBLE_EQ (states.get_val_tgt_nrm (1), 0.75);

    CountingObserver obs;
    states.state_at (0).change_flag.add_observer (obs);
    states.init (piapi::ParamCateg_GLOBAL, desc); // same size: values and links stay
    EXPECT_NEAR (states.get_val_tgt_nrm (0), 0.5, 1e-12);
    states.set_val (0, 0.1);
    // Exactly one: the observer link outlived the second init, and that init sent no notification
    // of its own.
    EXPECT_EQ (obs._count, 1);
}

TEST (ParamStateSet, ManyParametersVisitOnlyMarked)
{
    // Large enough to spread the marks over distant indices, the last one included.
    SetFixture f (2000);
    for (int k : { 5, 700, 1999 })
        f._states.set_val (k, 0.25);
    // Forgets the notifications sent by set_val, so that those of the block alone are counted.
    f._obs._count = 0;
    f._states.process_block (32);
    EXPECT_EQ (f._obs._count, 3);
    for (int k : { 5, 700, 1999 })
    {
        EXPECT_EQ (f._states.get_val_end_nrm (k), 0.25);
        EXPECT_FALSE (f._states.is_marked (k));
    }
}

TEST (ParamProcSimple, EventsAndRequests)
{
    SetFixture f;
    f._states.change_sample_rate (1000);
    f._states.set_glide_time (0, 0.1);
    pi::ParamProcSimple proc (f._states);
    // A request left from before: the next handle_msg turns it into steady_req and clears it.
    proc.steady_pending = true;

    const piapi::EventTs e1 = piapi::EventTs::make_param (0, 0.5f);
    const piapi::EventTs e2 = piapi::EventTs::make_param (1, 0.2f);
    const piapi::EventTs e3 = piapi::EventTs::make_param (1, 0.9f); // later one wins
    piapi::EventTs junk = piapi::EventTs::make_param (2, 0.4f);
    // It still carries the index and value of a parameter event, so if the type were ignored,
    // parameter 2 would move to 0.4.
    junk.type = 3; // unknown type: skipped
    const piapi::EventTs* evts[] = { &e1, &e2, &e3, &junk };
    piapi::ProcInfo info;
    info.evt_arr = evts;
    info.nbr_evt = 4;

    proc.handle_msg (info);
    EXPECT_TRUE (proc.steady_req);
    EXPECT_FALSE (proc.clear_req);
    EXPECT_FALSE (proc.steady_pending);
    // 0.5 is exact in both float and double, so it can be compared exactly. 0.9 is not, hence the
    // float comparison below.
    EXPECT_EQ (f._states.get_val_end_nrm (0), 0.5); // steady: the glide jumped
    EXPECT_EQ (f._states.state_at (0).step, 0);
    EXPECT_FLOAT_EQ (float (f._states.get_val_tgt_nrm (1)), 0.9f);
    EXPECT_EQ (f._states.get_val_tgt_nrm (2), 0);

    // Next block: a glide, then a reset event asking for steady and clear.
    const piapi::EventTs e4 = piapi::EventTs::make_param (0, 1.0f);
    const piapi::EventTs* evts2[] = { &e4 };
    info.evt_arr = evts2;
    info.nbr_evt = 1;
    proc.handle_msg (info);
    // The requests hold for one call and are worked out again by the next one.
    EXPECT_FALSE (proc.steady_req);
    f._states.process_block (10);
    // The glide goes from 0.5 to 1 in 100 samples, or 0.005 per sample, so ten samples add 0.05.
    EXPECT_NEAR (f._states.get_val_end_nrm (0), 0.55, 1e-12);

    const piapi::EventTs e5 = piapi::EventTs::make_reset (true, true);
    const piapi::EventTs* evts3[] = { &e5 };
    info.evt_arr = evts3;
    proc.handle_msg (info);
    EXPECT_TRUE (proc.steady_req);
    EXPECT_TRUE (proc.clear_req);
    // The steady request ends the running glide at its target, so both ends of the block are
    // already 1 without another process_block.
    EXPECT_EQ (f._states.get_val_beg_nrm (0), 1.0);
    EXPECT_EQ (f._states.get_val_end_nrm (0), 1.0);

    info.nbr_evt = 0;
    proc.handle_msg (info);
    EXPECT_FALSE (proc.steady_req);
    EXPECT_FALSE (proc.clear_req);
}

TEST (NotificationFlags, CascadeReachesTopAndObserverListsStayDistinct)
{
    SetFixture f;
    NotificationFlag top;
    NotificationFlagCascadeSingle group_a;
    NotificationFlagCascadeSingle group_b;
    // Changes travel from a parameter flag to its group and from there to the top. Both groups
    // feed the same top, and parameters 1 and 2 share one group.
    group_a.add_observer (top);
    group_b.add_observer (top);
    f._states.state_at (0).change_flag.add_observer (group_a);
    f._states.state_at (1).change_flag.add_observer (group_b);
    f._states.state_at (2).change_flag.add_observer (group_b);

    f._states.set_val (2, 0.3);
    EXPECT_TRUE (top.get_state ());
    EXPECT_FALSE (group_a.get_state ());
    EXPECT_TRUE (group_b.get_state ());
    // The top is lowered first on purpose: if lowering group_b sent a notification, it would raise
    // the top again and the check below would fail.
    top.reset ();
    group_b.reset ();
    EXPECT_FALSE (top.get_state ()); // lowering does not notify

    // The multi observable keeps one entry per observer, in order; removing an unknown one does
    // nothing.
    auto& flag = f._states.state_at (0).change_flag;
    // Two observers: the one attached by the fixture and group_a.
    const int before = flag.get_nbr_observers ();
    flag.add_observer (group_a);
    EXPECT_EQ (flag.get_nbr_observers (), before);
    NotificationFlag stranger;
    flag.remove_observer (stranger);
    EXPECT_EQ (flag.get_nbr_observers (), before);
    flag.remove_observer (group_a);
    EXPECT_EQ (flag.get_nbr_observers (), before - 1);
    // The parameter still changes, but group_a is no longer linked and must stay low.
    f._states.set_val (0, 0.3);
    EXPECT_FALSE (group_a.get_state ());

    // A single observable replaces its observer and forgets it only when it is the one given.
    CountingObserver o1;
    CountingObserver o2;
    NotificationFlagCascadeSingle c;
    c.add_observer (o1);
    c.add_observer (o2);
    c.set ();
    EXPECT_EQ (o1._count, 0);
    EXPECT_EQ (o2._count, 1);
    // The cast gives the address of the base part of c, which is what the observer received.
    EXPECT_EQ (o2._last, static_cast<ObservableInterface*> (&c));
    c.remove_observer (o1);
    // The flag is already raised here, so this also shows that set notifies again without a reset
    // in between.
    c.set ();
    EXPECT_EQ (o2._count, 2);
    c.remove_observer (o2);
    c.set ();
    EXPECT_EQ (o2._count, 2);
}
