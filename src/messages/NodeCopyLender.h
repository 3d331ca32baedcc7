// The lender of a node copy a record carries: named in the record's second payload, it takes the
// copy back when the record is freed with the copy still in it, so a copy lent is never lost.
#pragma once

class SG;

namespace sorbel
{
// A record of a node-copy id (CommandPayloads.cpp: PayloadKind::nodeCopy) whose second payload is
// not null names its lender there, as a NodeCopyLender*. The record's free path hands the copy back
// through take_back (whatever the thread: a record an engine outbox drops is freed on the audio
// thread); an interface that took the copy out of its record hands it back through give_back.
class NodeCopyLender
{
public:
    // Any thread; allocates and frees nothing: `copy` comes back as its record carried it (no one
    // changed it since it was lent). False, leaving `copy` alone, when this lender did not lend it.
    virtual bool take_back (SG* copy) noexcept = 0;
    // Not the audio thread: `copy` comes back whatever was done to it (a copy this lender did not
    // lend is deleted).
    virtual void give_back (SG* copy) = 0;

protected:
    ~NodeCopyLender() = default;
};
}
