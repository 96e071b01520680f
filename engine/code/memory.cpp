// The core's allocator wrapper over the C heap, with a failure injector for
// out-of-memory tests and an allocation counter.
#include "engine/code/memory.h"

#include <cstdlib>

namespace {
long allocations = 0;  // made so far
long fail_at = 0;      // allocation number that fails, 0 for none

bool should_fail() {
    ++allocations;
    return fail_at != 0 && allocations == fail_at;
}
}  // namespace

void *kv_malloc(size_t size) {
    if (should_fail()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void *kv_realloc(void *block, size_t size) {
    if (should_fail()) return nullptr;
    return std::realloc(block, size == 0 ? 1 : size);
}

void kv_free(void *block) { std::free(block); }

void kv_alloc_fail_at(long n) { fail_at = n == 0 ? 0 : allocations + n; }

long kv_alloc_count() { return allocations; }
