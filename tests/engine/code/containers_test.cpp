// Growth and copy semantics of the containers.
#include "engine/code/containers.h"

#include <gtest/gtest.h>

#include "engine/code/body.h"

namespace {

// Drives the vectors, string list and linked lists through append, copy and release, checking
// exact capacities and byte layouts. A copy must own its storage, a failed append must change
// nothing, and a release must leave the container empty. Each container is reset before its first
// use.
TEST(Containers, VectorsDoubleTheirCapacityAndCopiesKeepIt) {
    IntVector v;
    vector_reset(&v);
    EXPECT_EQ(vector_create(&v, 0), 0);
    ASSERT_EQ(vector_create(&v, 20), 1);
    for (int32_t i = 0; i < 20; i++) vector_append(&v, i);
    // Twenty elements fill the vector exactly; growth waits for the 21st.
    EXPECT_EQ(v.capacity, 20);
    vector_append(&v, 20);
    EXPECT_EQ(v.capacity, 40);
    // Twenty more appends bring the count to 41, one past the capacity of 40, which doubles to 80.
    for (int32_t i = 21; i < 41; i++) vector_append(&v, i);
    EXPECT_EQ(v.capacity, 80);
    EXPECT_EQ(v.count, 41);

    IntVector copy;
    vector_reset(&copy);
    ASSERT_EQ(vector_copy(&copy, &v), 1);
    EXPECT_EQ(copy.capacity, 80);
    EXPECT_EQ(copy.count, 41);
    EXPECT_NE(copy.items, v.items);
    copy.items[0] = 99;
    EXPECT_EQ(v.items[0], 0);
    // The cast supplies the vector type, which a bare nullptr does not carry. A missing source is
    // reported as 0.
    EXPECT_EQ(vector_copy(&copy, static_cast<IntVector *>(nullptr)), 0);
    vector_release(&copy);
    vector_release(&v);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.capacity, 0);
}

TEST(Containers, FailedAppendLeavesTheVectorAsItWas) {
    RealVector v;
    vector_reset(&v);
    ASSERT_EQ(vector_create(&v, 1), 1);
    vector_append(&v, 1.5);
    // The vector is full at capacity 1, so the next append has to allocate, and that first
    // allocation is made to fail.
    kv_alloc_fail_at(1);
    EXPECT_EQ(vector_append(&v, 2.5), 0);
    kv_alloc_fail_at(0);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.capacity, 1);
    EXPECT_EQ(v.items[0], 1.5);
    vector_release(&v);
}

TEST(Containers, StringListPacksStringsWithTerminators) {
    StringList list;
    strings_reset(&list);
    StringList empty_copy;
    strings_reset(&empty_copy);
    EXPECT_EQ(strings_copy(&empty_copy, &list), 1) << "an empty list copies";
    strings_release(&empty_copy);

    strings_append(&list, "ab");
    strings_append(&list, "c");
    EXPECT_EQ(list.count, 2);
    // Terminators count towards the size: "ab" takes 3 bytes and "c" takes 2.
    EXPECT_EQ(list.size, 5);
    // Compared as raw bytes, because a string comparison would stop at the first terminator.
    EXPECT_EQ(std::memcmp(list.data, "ab\0c\0", 5), 0);
    StringList copy;
    strings_reset(&copy);
    ASSERT_EQ(strings_copy(&copy, &list), 1);
    EXPECT_EQ(copy.size, 5);
    EXPECT_EQ(std::memcmp(copy.data, "ab\0c\0", 5), 0);
    EXPECT_STREQ(strings_get(&copy, 1), "c");
    EXPECT_EQ(strings_get(&copy, 2), nullptr);
    strings_release(&copy);
    strings_release(&list);
}

TEST(Containers, ListsAppendAtTheTailAndReleaseEverything) {
    ErrorList errors;
    errors_reset(&errors);
    // Releasing an empty list is allowed and leaves it ready for appends.
    errors_release(&errors);
    EXPECT_EQ(errors.head, nullptr);
    errors_append(&errors, "first", 1, 2);
    errors_append(&errors, "second", 3, 4);
    ASSERT_NE(errors.head, nullptr);
    EXPECT_STREQ(errors.head->message, "first");
    EXPECT_STREQ(errors.tail->message, "second");
    EXPECT_EQ(errors.head->next, errors.tail);
    errors_release(&errors);
    EXPECT_EQ(errors.head, nullptr);
    EXPECT_EQ(errors.tail, nullptr);

    BodyList bodies;
    bodies_reset(&bodies);
    bodies_release(&bodies);
    // No other pointer to the new bodies is kept, so releasing the list has to release them as
    // well.
    bodies_append(&bodies, body_create());
    bodies_append(&bodies, body_create());
    bodies_release(&bodies);
    EXPECT_EQ(bodies.head, nullptr);
    EXPECT_EQ(bodies.tail, nullptr);
}

}  // namespace
