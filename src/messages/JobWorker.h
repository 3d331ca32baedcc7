// Heavy work taken off the audio thread: the audio thread places a small fixed-size request, one
// worker thread prepares the result (reading files, drawing patches, building shapes), publishes
// it, and the audio thread takes the finished result and swaps it in with bounded work. The old
// state the swap replaces travels back inside the result and is freed on the worker.
//
// Per kind of job the newest request wins: a request placed while an older one of its kind is
// waiting replaces it, and a result whose request has been overtaken is never handed out. The
// audio thread's side (submit, take, retire, busy) neither allocates nor takes a lock; a worker
// that sleeps is woken through a semaphore, one that is awake finds the work on its next look.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace sorbel
{
// A prepared result. The owner's apply step reads what it needs and swaps its parts with the live
// state, so that deleting the result (on the worker) frees what was replaced.
struct JobResult
{
    virtual ~JobResult() = default;
    int kind = -1;
    uint64_t ticket = 0;
};

class JobWorker
{
public:
    static constexpr int kKinds = 20;
    static constexpr size_t kRequestBytes = 4096;
    static constexpr size_t kRetireSlots = 64;
    // Objects handed back and not yet destroyed: room for two full command rings' worth of
    // records, so one exchange pass never destroys on the caller.
    static constexpr size_t kRetireObjects = 16384;

    // Runs on the worker: the result for one request (null: nothing to hand back).
    using Prepare = std::function<std::unique_ptr<JobResult> (int kind, const void* request)>;

    // Starts the worker thread; `prepare` is called on it for every request that is still the
    // newest of its kind when the worker reaches it.
    explicit JobWorker (Prepare prepare);
    // Stops and joins the worker; frees every request, result and retired result left.
    ~JobWorker();
    // Stops and joins the worker thread (a preparation that waits gives up); the destructor does
    // it too. For an owner whose preparations read the pointer it holds the worker by: the pointer
    // may be reset only once the thread is gone.
    void stop();
    JobWorker (const JobWorker&) = delete;
    JobWorker& operator= (const JobWorker&) = delete;

    //==== audio thread (one thread drives these)
    // Places a request of `bytes` (at most kRequestBytes) for `kind`; returns its ticket, 0 when
    // the kind or the size is out of range.
    uint64_t submit (int kind, const void* request, size_t bytes) noexcept;
    // The finished result of the newest request of `kind`, or null while it is being prepared
    // (or when none was placed). The caller owns it until it hands it to retire().
    JobResult* take (int kind) noexcept;
    // Hands a result back; it is deleted on the worker.
    void retire (JobResult* result) noexcept;
    // Hands any other object back: `destroy (object)` runs on the worker, after the preparation
    // in progress (which may still read it) has ended, in the order objects were handed back. With
    // kRetireObjects waiting (a worker that has not run for a long while) it runs here, counted.
    void retire_object (void* object, void (*destroy) (void*)) noexcept;
    // Objects handed back and not yet destroyed.
    size_t retired_waiting() const noexcept;
    // True from a submit until its result is published (or found to have nothing to publish).
    bool busy (int kind) const noexcept;
    // True while a request of `kind` was placed and its result not yet taken.
    bool pending (int kind) const noexcept;
    // Whether any kind of `kinds` (a set of kind_bit()s) is pending. Only the kinds placed since
    // they were last found settled are looked at, and those found settled are dropped from that
    // set, so a block with nothing placed pays one test, however many kinds there are.
    bool any_pending (uint32_t kinds = ~0u) noexcept;
    static constexpr uint32_t kind_bit (int kind) noexcept { return 1u << (unsigned) kind; }

    //==== other threads
    // Drops every waiting request and unclaimed result and waits until the worker is idle. Not
    // for the audio thread.
    void cancel_and_wait();

    //==== the worker, inside a preparation
    // True once the preparation in progress has been cancelled or the worker is stopping: a
    // preparation that waits for something gives up then.
    bool preparation_abandoned() const noexcept;

    // Counters for tests and benchmarks.
    uint64_t prepared_count() const noexcept { return prepared.load(); }
    uint64_t discarded_count() const noexcept { return discarded.load(); }
    uint64_t retired_on_caller_count() const noexcept { return retired_on_caller.load(); }
    // Posts of the semaphore made by the audio thread's side (only to a worker that slept).
    uint64_t wake_post_count() const noexcept { return wake_posts.load(); }

private:
    // A newest-wins mailbox of three buffers: the writer fills its back buffer and swaps it with
    // the middle one; the reader swaps its front buffer with the middle one when it is fresh.
    struct Mailbox
    {
        struct alignas (16) Buffer
        {
            std::byte bytes[kRequestBytes];
        };
        std::array<Buffer, 3> buffers {};
        std::array<uint64_t, 3> tickets {};
        std::atomic<int> middle { 1 }; // index, with kFresh set when the writer has swapped since
        int back = 0, front = 2;
        static constexpr int kFresh = 4;
    };

    void run();
    // Audio thread: posts the semaphore only when the worker said it sleeps.
    void wake_if_asleep() noexcept;
    // Worker: anything to do (a request, a result or object handed back, a cancel, the stop).
    bool work_waiting() const noexcept;
    void drain_retired();
    void publish (int kind, std::unique_ptr<JobResult> result, uint64_t ticket);

    Prepare prepare_fn;
    std::array<std::unique_ptr<Mailbox>, kKinds> mailboxes;
    std::array<std::atomic<uint64_t>, kKinds> latest {};    // ticket of the newest request
    std::array<std::atomic<uint64_t>, kKinds> finished {};  // ticket whose preparation has ended
    std::array<std::atomic<JobResult*>, kKinds> ready {};   // published, not yet taken
    std::array<std::atomic<JobResult*>, kRetireSlots> retired {};
    // Other objects handed back: a single-producer ring (the audio thread writes an entry, then
    // publishes it by advancing `objects_written`); whoever destroys them holds `objects_lock`.
    struct Retired
    {
        void* object = nullptr;
        void (*destroy) (void*) = nullptr;
    };
    std::unique_ptr<Retired[]> retired_objects;
    alignas (64) std::atomic<uint64_t> objects_written { 0 };
    alignas (64) std::atomic<uint64_t> objects_read { 0 };
    std::mutex objects_lock;
    static_assert (kKinds <= 32, "the kinds placed are kept as bits of one word");
    // Audio thread: drops `kind` from `placed` once its newest request is prepared and nothing of
    // it waits to be taken.
    void settle (int kind) noexcept;
    std::array<uint64_t, kKinds> taken {}; // audio thread: ticket of the result last taken
    // Audio thread: the kinds with a request placed and not yet found settled (no preparation
    // left, no result waiting). A kind outside it is neither busy nor pending.
    uint32_t placed = 0;
    size_t retire_write = 0;               // audio thread: next retire slot to try
    uint64_t next_ticket = 1;

    std::atomic<bool> stopping { false };
    std::atomic<int> cancel_generation { 0 };
    std::atomic<int> idle_generation { 0 };
    std::atomic<int> preparing_generation { 0 }; // the cancel generation the preparation began in
    std::atomic<uint64_t> prepared { 0 }, discarded { 0 }, retired_on_caller { 0 };
    std::counting_semaphore<> wake { 0 };
    std::atomic<bool> asleep { false }; // the worker's: set before its last look for work ahead of a wait
    std::atomic<uint64_t> wake_posts { 0 };
    std::thread thread;
};
}
