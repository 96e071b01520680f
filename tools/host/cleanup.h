// What an interrupted run leaves behind is removed: on SIGINT, SIGTERM,
// SIGHUP or SIGPIPE (a reader of the output that goes away) the workers
// are killed and reaped first, so that none of them writes into the
// working directory while it goes, then the files and directories
// registered here are removed and the signal ends the tool as it would
// have without a handler. The handler only kills, waits, unlinks and
// removes empty directories, all safe in a signal handler; it reads no
// directory, so what it removes is listed here beforehand, and anything
// else is left to the next run (host/locks.h).
//
// Every change of the lists, and every start and reaping of a worker,
// happens with the signals blocked (cleanup_block), so the handler never
// sees a list half changed or a worker's pid after it was reaped.
#pragma once
#include <sys/types.h>

#include <string>

// Blocks the signals the cleanup handles (nesting), and unblocks them.
void cleanup_block();
void cleanup_unblock();

// Files removed on a signal, then directories, the last added first.
void cleanup_add_file(const std::string &path);
void cleanup_add_directory(const std::string &path);
// What path names, and everything below it, is no longer the tool's to
// remove (renamed into place, or already removed).
void cleanup_forget(const std::string &path);

// Workers killed and reaped on a signal; call both with the signals
// blocked, the second just before the worker is reaped.
void cleanup_add_worker(pid_t pid);
void cleanup_forget_worker(pid_t pid);

// A forked worker leaves the cleaning to the tool: default handlers, the
// signals unblocked.
void cleanup_forget_in_worker();

// What a signal would do, for a run that must end at once without one
// (memory ran out): the workers killed and reaped, the files and
// directories removed, and the lists emptied.
void cleanup_now();
