// Forked workers over shared memory, with a shared chunk counter.
#include "host/workers.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <numeric>

#include "host/cleanup.h"
#include "host/messages.h"
#include "host/progress.h"

namespace {

// Why a worker gave up, besides the model's own failures.
enum WorkerTrouble : int32_t { TROUBLE_NONE, TROUBLE_INITIALIZE, TROUBLE_DIRECTORY, TROUBLE_MEMORY };

// One worker's count of evaluations, alone on its cache line.
struct alignas(64) WorkerSlot {
    std::atomic<int64_t> evaluations;
};

struct Control {
    std::atomic<int64_t> next;         // the next place in the order of chunks to take
    std::atomic<int64_t> done;         // chunks finished
    std::atomic<int64_t> evaluations;  // points evaluated in the chunks finished
    std::atomic<int32_t> trouble;      // the first worker's trouble, a WorkerTrouble
    int32_t trouble_errno;
    char report[1024];  // that worker's report, or its directory
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "counters shared between processes");

[[noreturn]] void worker_main(WorkerPlan *plan, int w, int64_t count,
                              const std::function<void(int64_t, FieldSource *)> &run, Control *control,
                              WorkerSlot *slot, pid_t parent) {
    cleanup_forget_in_worker();
    // A worker does not outlive the tool.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(5);
    if (!plan->contexts.empty() && chdir(plan->contexts[w].c_str()) != 0) {
        const int why = errno;
        int32_t none = TROUBLE_NONE;
        if (control->trouble.compare_exchange_strong(none, TROUBLE_DIRECTORY)) {
            control->trouble_errno = why;
            std::snprintf(control->report, sizeof control->report, "%s", plan->contexts[w].c_str());
        }
        _exit(4);
    }
    FieldSource field = plan->field;
    field.evaluations = 0;
    field.published = &slot->evaluations;
    int opened = 0;
    for (;;) {
        const int64_t place = control->next.fetch_add(1);
        if (place >= count) break;
        const int64_t chunk = chunk_at(place, count);
        if (!opened && !field_open(&field)) {
            std::string report = plan->workspace ? workspace_report(*plan->workspace, plan->contexts[w]) : "";
            int32_t none = TROUBLE_NONE;
            if (control->trouble.compare_exchange_strong(none, TROUBLE_INITIALIZE))
                std::snprintf(control->report, sizeof control->report, "%s", report.c_str());
            _exit(3);
        }
        opened = plan->reuse;
        const int64_t before = field.calls;
        // Nothing a chunk throws may leave the worker: past fork, the stack
        // above it is the tool's.
        try {
            run(chunk, &field);
        } catch (...) {
            int32_t none = TROUBLE_NONE;
            control->trouble.compare_exchange_strong(none, TROUBLE_MEMORY);
            _exit(6);
        }
        if (!plan->reuse) field_close(&field);
        control->evaluations.fetch_add(field.calls - before);
        control->done.fetch_add(1);
    }
    if (opened) field_close(&field);
    _exit(0);
}

// The error of a worker that ended otherwise than with status 0.
void worker_error(const Control *control, pid_t got, pid_t pid, int status, Error *error) {
    switch (static_cast<WorkerTrouble>(control->trouble.load())) {
        case TROUBLE_INITIALIZE:
            error_set(error, ERROR_MODEL, message_format(MSG_WORKER_INITIALIZE_FAILED, control->report));
            return;
        case TROUBLE_DIRECTORY:
            error_set(error, ERROR_SYSTEM,
                      message_format(MSG_WORKER_CANNOT_ENTER, control->report, std::strerror(control->trouble_errno)));
            return;
        case TROUBLE_MEMORY: error_set(error, ERROR_SYSTEM, MSG_WORKER_NO_MEMORY); return;
        case TROUBLE_NONE: break;
    }
    if (got == pid && WIFEXITED(status))
        error_set(error, ERROR_MODEL, message_format(MSG_WORKER_EXITED, WEXITSTATUS(status)));
    else if (got == pid && WIFSIGNALED(status))
        error_set(error, ERROR_MODEL,
                  message_format(MSG_WORKER_SIGNALLED, WTERMSIG(status), strsignal(WTERMSIG(status))));
    else
        error_set(error, ERROR_SYSTEM, MSG_WORKER_LOST);
}

}  // namespace

void *shared_alloc(size_t bytes) {
    void *block = mmap(nullptr, bytes > 0 ? bytes : 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void shared_free(void *block, size_t bytes) {
    if (block) munmap(block, bytes > 0 ? bytes : 1);
}

int processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

int64_t chunk_stride(int64_t count) {
    if (count <= 2) return 1;
    // The golden section of the count, made prime to it: consecutive places
    // land far apart and every stretch of places spreads evenly.
    int64_t stride = static_cast<int64_t>(std::llround(static_cast<double>(count) * 0.6180339887498949));
    if (stride < 1) stride = 1;
    while (std::gcd(stride, count) != 1) stride++;
    return stride;
}

}  // namespace

int64_t chunk_at(int64_t place, int64_t count) {
    const int64_t stride = chunk_stride(count);
    // (place * stride) mod count without overflow.
    return static_cast<int64_t>((static_cast<unsigned __int128>(place) * static_cast<uint64_t>(stride)) %
                                static_cast<uint64_t>(count));
}

namespace {

// Forks the plan's jobs workers into workers; 1, or 0 with *error set
// when one could not be started (those started are killed).
int start_workers(WorkerPlan *plan, int jobs, int64_t count, const std::function<void(int64_t, FieldSource *)> &run,
                  Control *control, WorkerSlot *slots, std::vector<pid_t> *workers, Error *error) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    int ok = 1;
    // A signal waits while workers start: each is known to the cleanup
    // before the handler can run.
    cleanup_block();
    for (int w = 0; w < jobs; w++) {
        pid_t pid = fork();
        if (pid == 0) worker_main(plan, w, count, run, control, &slots[w], parent);
        if (pid < 0) {
            ok = error_set(error, ERROR_SYSTEM, message_format(MSG_CANNOT_START_WORKER, std::strerror(errno)));
            break;
        }
        cleanup_add_worker(pid);
        workers->push_back(pid);
    }
    cleanup_unblock();
    if (!ok)
        for (pid_t pid : *workers) kill(pid, SIGKILL);
    return ok;
}

// Waits for the workers, showing the chunks done; the first to fail sets
// *error and the rest are killed. ok: whether they all started; the
// result: whether they all finished well too.
int wait_workers(const WorkerPlan &plan, const std::string &label, int64_t count, int jobs, const Control *control,
                 const WorkerSlot *slots, const std::vector<pid_t> &workers, int ok, Error *error) {
    Progress progress;
    progress_begin(&progress, plan.progress, label, count);
    size_t running = workers.size();
    std::vector<int> finished(workers.size(), 0);
    while (running > 0) {
        int changed = 0;
        for (size_t i = 0; i < workers.size(); i++) {
            if (finished[i]) continue;
            int status = 0;
            // Reaped and forgotten by the cleanup in one blocked stretch.
            cleanup_block();
            const pid_t got = waitpid(workers[i], &status, WNOHANG);
            if (got != 0) cleanup_forget_worker(workers[i]);
            cleanup_unblock();
            if (got == 0) continue;
            finished[i] = 1;
            running--;
            changed = 1;
            if (got == workers[i] && WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
            if (ok) worker_error(control, got, workers[i], status, error);
            ok = 0;
            // The others are no use any more.
            for (size_t k = 0; k < workers.size(); k++)
                if (!finished[k]) kill(workers[k], SIGKILL);
        }
        int64_t live = 0;
        for (int w = 0; w < jobs; w++) live += slots[w].evaluations.load(std::memory_order_relaxed);
        progress_update(&progress, control->done.load(), control->evaluations.load(), live);
        if (!changed && running > 0) {
            timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    }
    progress_end(&progress);
    return ok;
}

}  // namespace

int run_chunks(WorkerPlan *plan, const std::string &label, int64_t count,
               const std::function<void(int64_t, FieldSource *)> &run, int64_t *evaluations, Error *error) {
    if (count <= 0) return 1;
    int jobs = plan->jobs < 1 ? 1 : plan->jobs;
    if (jobs > count) jobs = static_cast<int>(count);
    // Every worker initializes in a directory of its own.
    while (plan->workspace && static_cast<int>(plan->contexts.size()) < jobs) {
        std::string dir;
        if (!workspace_context(plan->workspace, &dir, error)) return 0;
        plan->contexts.push_back(dir);
    }
    // The slots behind the control record, on their own cache lines.
    const size_t slots_at = (sizeof(Control) + alignof(WorkerSlot) - 1) / alignof(WorkerSlot) * alignof(WorkerSlot);
    const size_t shared_bytes = slots_at + sizeof(WorkerSlot) * static_cast<size_t>(jobs);
    void *shared = shared_alloc(shared_bytes);
    if (!shared)
        return error_set(error, ERROR_SYSTEM,
                         message_format(MSG_CANNOT_SHARE_MEMORY, shared_bytes, std::strerror(errno)));
    Control *control = new (shared) Control();
    WorkerSlot *slots = reinterpret_cast<WorkerSlot *>(static_cast<char *>(shared) + slots_at);
    for (int w = 0; w < jobs; w++) new (&slots[w]) WorkerSlot();
    std::vector<pid_t> workers;
    int ok = start_workers(plan, jobs, count, run, control, slots, &workers, error);
    ok = wait_workers(*plan, label, count, jobs, control, slots, workers, ok, error);
    if (ok && control->done.load() != count) ok = error_set(error, ERROR_SYSTEM, MSG_CHUNKS_UNDONE);
    *evaluations += control->evaluations.load();
    control->~Control();
    shared_free(shared, shared_bytes);
    return ok;
}
