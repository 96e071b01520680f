// Deep copy, release and callee lookup of compiled bodies.
#include "engine/code/body.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/assembler.h"

namespace {

// Builds small call trees by hand, copies them with body_copy and checks that source and copy
// share no storage, even after the source is released or when an allocation fails midway. Callee
// lists receive copies made for them, so each test releases its own top-level bodies separately.
// The last test takes its source from the assembler instead.
Body *named(const char *name, int32_t x_size) {
    Body *body = body_create();
    body->name = static_cast<char *>(kv_malloc(std::strlen(name) + 1));
    std::strcpy(body->name, name);
    body->x_size = x_size;
    body->frame_size = x_size;
    return body;
}

// Counts the bodies below this one at every depth, leaving out the body itself. A body shared by
// two callers counts once per place: P holding Q, beside a second Q, gives 2 + 1 = 3.
int32_t count_bodies(const Body *body) {
    int32_t n = 0;
    for (const BodyNode *node = body->callees.head; node; node = node->next) n += 1 + count_bodies(node->body);
    return n;
}

TEST(Body, NewBodiesHaveTheInitialCapacities) {
    Body *body = body_create();
    EXPECT_EQ(body->code.capacity, 20);
    EXPECT_EQ(body->positions.capacity, 40);
    EXPECT_EQ(body->constants.capacity, 20);
    EXPECT_EQ(body->strings.count, 0);
    EXPECT_EQ(body->callees.head, nullptr);
    body_release(&body);
    EXPECT_EQ(body, nullptr);
    body_release(&body);  // none: nothing happens
}

TEST(Body, CopiesAreDeepAndIndependent) {
    // K calls P and Q, P calls Q: the copy of K holds P, Q inside P, and Q.
    Body *q = named("q", 3);
    Body *p = named("p", 3);
    // The list gets its own copy because q is also copied into k later and released separately at
    // the end.
    bodies_append(&p->callees, body_copy(q));
    Body *k = named("k", 3);
    bodies_append(&k->callees, body_copy(p));
    bodies_append(&k->callees, body_copy(q));
    vector_append(&k->code, 8);
    vector_append(&k->positions, 4);
    vector_append(&k->positions, 5);
    vector_append(&k->constants, 2.5);
    strings_append(&k->strings, "text");
    k->call_reserve = 6;
    k->depth = 9;

    Body *copy = body_copy(k);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(count_bodies(copy), 3);
    EXPECT_STREQ(copy->name, "k");
    EXPECT_NE(copy->name, k->name);
    EXPECT_EQ(copy->code.count, 1);
    // The copy keeps the spare room too: one code word is stored, yet the capacity must match that
    // of k.
    EXPECT_EQ(copy->code.capacity, k->code.capacity);
    EXPECT_EQ(copy->positions.items[1], 5);
    EXPECT_EQ(copy->constants.items[0], 2.5);
    EXPECT_STREQ(strings_get(&copy->strings, 0), "text");
    EXPECT_EQ(copy->call_reserve, 6);
    EXPECT_EQ(copy->depth, 9);
    EXPECT_STREQ(find_callee(&copy->callees, 0)->name, "p");
    EXPECT_STREQ(find_callee(&copy->callees, 1)->name, "q");
    EXPECT_EQ(find_callee(&copy->callees, 2), nullptr);
    EXPECT_EQ(find_callee(&copy->callees, -1), nullptr);
    EXPECT_EQ(find_callee(nullptr, 0), nullptr);
    EXPECT_NE(find_callee(&copy->callees, 0), find_callee(&k->callees, 0));

    body_release(&k);  // the copy stays usable
    // Goes two levels down, to Q inside P, where a pointer still shared with k would now dangle.
    EXPECT_STREQ(find_callee(&find_callee(&copy->callees, 0)->callees, 0)->name, "q");
    body_release(&copy);
    body_release(&p);
    body_release(&q);
}

TEST(Body, FailedCopyLeavesNothingBehind) {
    Body *p = named("p", 3);
    // The copy is made before the append, so p gains a callee without callees of its own and no
    // cycle arises.
    bodies_append(&p->callees, body_copy(p));
    strings_append(&p->strings, "s");
    long before = kv_alloc_count();
    Body *probe = body_copy(p);
    // Counted before the probe is released: the allocations one successful copy makes. The loop
    // then fails each of them in turn.
    long needed = kv_alloc_count() - before;
    body_release(&probe);
    for (long n = 1; n <= needed; n++) {
        kv_alloc_fail_at(n);
        Body *copy = body_copy(p);
        // Failing is switched off before the check, so that only the copy meets the failure.
        kv_alloc_fail_at(0);
        EXPECT_EQ(copy, nullptr) << "allocation " << n;
    }
    body_release(&p);
}

TEST(Body, CopyOfBodyWithoutStringsSucceeds) {
    AsmBody b(3, 0);
    b.ret("1");
    Body *copy = body_copy(b.body);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->strings.count, 0);
    ASSERT_EQ(copy->code.count, b.body->code.count);
    EXPECT_EQ(std::memcmp(copy->code.items, b.body->code.items, sizeof(int32_t) * copy->code.count), 0);
    ASSERT_EQ(copy->constants.count, 1);
    EXPECT_EQ(copy->constants.items[0], 1.0);
    body_release(&copy);
}

}  // namespace
