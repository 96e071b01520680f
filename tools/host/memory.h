// The memory a run may take and what it will need. Each process of a run
// may map as much as its address space limit allows (RLIMIT_AS, set by
// ulimit -v), and all of them together may hold what the machine has
// available (MemAvailable, and the room left under the cgroup's limit),
// or what --memory says instead. Mesh, render and merge estimate their
// need before each large step and exit 2 before it, saying how much they
// need and what would need less, rather than fail in the middle of it.
//
// A need has two sides: what the tool's own process holds at its peak
// (its share against the address space limit adds what it maps without
// holding: thread stacks, arenas, libraries), and what each forked worker
// holds of its own (the model's state; the memory it shares with the tool
// counts once, in the tool's share). Forked, a worker maps all the tool
// maps, so its own share against the limit is the tool's and its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"

struct MemoryBudget {
    int64_t process = -1;           // bytes one process may map, -1 for no limit
    int64_t total = -1;             // bytes the run's processes may hold together, -1 for unknown
    std::string total_from;         // what gives total: "--memory", "the memory available", ...
    int64_t mapped_at_start = 0;    // the tool's address space when the budget was read
    int64_t resident_at_start = 0;  // and what it held
};

// Reads --memory SIZE as written into *bytes (-1 when empty): a number of
// bytes with an optional K, M, G or T (powers of 1024; "GB" and "GiB"
// alike). 1, or 0 with *error set (a usage error).
int memory_option(const std::string &text, int64_t *bytes, Error *error);
// Reads the budget now: the address space limit, and --memory (option,
// -1 for none) or the machine's figures; with what the tool already maps
// and holds, from which a need counts on.
void memory_budget(int64_t option, MemoryBudget *budget);

// What a forked worker holds besides the model's state: its stack, the
// pages of the tool's it writes.
constexpr int64_t MEMORY_WORKER_OWN = int64_t{2} << 20;

// One part of a need, named for the message.
struct MemoryPart {
    std::string what;
    int64_t bytes;
};

struct MemoryNeed {
    std::vector<MemoryPart> parts;  // held by the tool's process at its peak, beyond what it held at the start
    int threads = 1;                // the tool's threads then: each maps a stack and an arena
    int workers = 0;                // forked workers alive at the peak
    int64_t per_worker = 0;         // each worker's own
};

// The bytes of the parts.
int64_t memory_parts(const MemoryNeed &need);
// The tool's process at the peak: what it held at the start and the parts.
int64_t memory_tool_bytes(const MemoryBudget &budget, const MemoryNeed &need);
// All of the run's processes together.
int64_t memory_total_bytes(const MemoryBudget &budget, const MemoryNeed &need);

// Whether the need fits the budget, 1 or 0, saying nothing.
int memory_within(const MemoryBudget &budget, const MemoryNeed &need);
// Whether the need fits the budget: 1, or 0 with *error set (a failure of
// the system, exit status 2) saying what the run needs against what it
// may have, its largest parts, and, as the hint, ways (the options that
// need less, a sentence).
int memory_fits(const MemoryBudget &budget, const MemoryNeed &need, const std::string &ways, Error *error);

// How many of count threads of the tool's process, each holding bytes
// more, fit beside the need: from 0 to count.
int memory_threads_fitting(const MemoryBudget &budget, const MemoryNeed &need, int count, int64_t bytes);
// How many of count workers, each holding need.per_worker, fit beside the
// tool's part of the need: from 0 to count.
int memory_workers_fitting(const MemoryBudget &budget, const MemoryNeed &need, int count);

// What this process holds now, for measuring what a model's state takes:
// what malloc gave out and not yet back, or where the allocator says
// nothing of it (a sanitizer's), the resident set.
int64_t memory_held_bytes();

// Bytes for a message, in powers of 1024 as --memory reads them: "870
// MiB", "7.5 GiB".
std::string memory_text(int64_t bytes);
