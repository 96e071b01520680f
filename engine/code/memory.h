// The one allocator of the core. Every allocation of the compiler, the
// containers, the linker and the plug-in goes through these three calls, so a
// test can make the n-th allocation fail and a test can count allocations
// to prove that evaluation allocates nothing.
#pragma once
#include <cstddef>

void *kv_malloc(size_t size);                // none on failure; size 0 still gives a block
void *kv_realloc(void *block, size_t size);  // none on failure, block then unchanged
void kv_free(void *block);                   // accepts none

// Test hooks. Process-wide, like the rest of the core's state.
void kv_alloc_fail_at(long n);  // the n-th allocation from now fails (1 = the next); 0 = never
long kv_alloc_count();          // allocations (malloc and realloc) made so far
