// The one-time set-up of a dispatch table: T::fill_table () runs when the table is first asked
// for, on that thread, and a concurrent first caller waits until it has finished (the run time's
// guarded initialisation of function-local statics). Afterwards a call reads one bool.
#pragma once

namespace ziv::dsp::mix
{

template <class T>
class SetupOnce
{
public:
    // Any thread, any number of times.
    static void setup ()
    {
        SetupMark& mark = use_instance ();
        if (! mark._setup_flag)
        {
            T::fill_table ();
            mark._setup_flag = true;
        }
    }

    struct SetupMark
    {
        SetupMark ()
        {
            T::fill_table ();
            _setup_flag = true;
        }
        bool _setup_flag = false;
    };

    static SetupMark& use_instance ()
    {
        static SetupMark mark;
        return mark;
    }
};

} // namespace ziv::dsp::mix
