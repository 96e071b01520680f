// The symbol table: exact-size growth, first match on a duplicate name,
// and a failed addition leaving the table as it was.
#include "frontend/symbols.h"

#include <gtest/gtest.h>

#include "engine/code/memory.h"

namespace {

TEST(Symbols, AddFindAndLayout) {
    SymbolTable table;
    symbols_clear(&table);
    EXPECT_EQ(symbols_next_offset(&table), 0);
    ASSERT_EQ(symbols_add(&table, "c", 0, 3, SYMBOL_ARRAY), 1);
    ASSERT_EQ(symbols_add(&table, "dd", 3, 2, SYMBOL_ARRAY), 1);
    ASSERT_EQ(symbols_add(&table, "s", 5, 1, SYMBOL_SCALAR), 1);
    // Offsets come from the caller, so the duplicate still occupies slots 6 to 12 even though
    // lookups stop at the first "c".
    ASSERT_EQ(symbols_add(&table, "c", 6, 7, SYMBOL_ARRAY), 1);  // a second c takes slots, is never found
    EXPECT_EQ(table.count, 4);
    // Each name is stored with its terminating zero: "c" takes 2 bytes, "dd" 3, "s" 2 and the
    // second "c" 2.
    EXPECT_EQ(table.names_size, 2 + 3 + 2 + 2);
    // The next free slot follows the last entry, the hidden duplicate: 6 + 7 = 13.
    EXPECT_EQ(symbols_next_offset(&table), 13);

    // The misses probe near matches: "d" is a prefix of "dd", "C" differs only in case, and "ss"
    // extends "s". Their zero columns are not compared.
    struct Case {
        const char *name;
        int found, offset, size, kind;
    } cases[] = {
        {"c", 1, 0, 3, SYMBOL_ARRAY},
        {"dd", 1, 3, 2, SYMBOL_ARRAY},
        {"s", 1, 5, 1, SYMBOL_SCALAR},
        {"d", 0, 0, 0, 0},
        {"C", 0, 0, 0, 0},
        {"ss", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t offset = -1, size = -1, kind = -1;
        EXPECT_EQ(symbols_find(&table, c.name, &offset, &size, &kind), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
    symbols_free(&table);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.names, nullptr);
    EXPECT_EQ(table.entries, nullptr);
}

TEST(Symbols, FailedAdditionLeavesTheTableUnchanged) {
    // An addition must allocate at least twice for both rounds to fail; in round two the first
    // allocation has already succeeded and must leave no trace.
    for (long fail = 1; fail <= 2; fail++) {
        SymbolTable table;
        symbols_clear(&table);
        kv_alloc_fail_at(fail);
        EXPECT_EQ(symbols_add(&table, "c", 0, 3, SYMBOL_ARRAY), 0);
        kv_alloc_fail_at(0);
        EXPECT_EQ(table.count, 0);
        EXPECT_EQ(table.names_size, 0);
        EXPECT_EQ(table.names, nullptr);
        EXPECT_EQ(table.entries, nullptr);

        ASSERT_EQ(symbols_add(&table, "c", 0, 3, SYMBOL_ARRAY), 1);
        // The table now holds an entry, so growth is what fails; spare capacity would let this
        // addition succeed.
        kv_alloc_fail_at(fail);
        EXPECT_EQ(symbols_add(&table, "d", 3, 1, SYMBOL_SCALAR), 0);
        kv_alloc_fail_at(0);
        EXPECT_EQ(table.count, 1);
        int32_t offset, size, kind;
        EXPECT_EQ(symbols_find(&table, "c", &offset, &size, &kind), 1);
        EXPECT_EQ(symbols_find(&table, "d", &offset, &size, &kind), 0);
        symbols_free(&table);
    }
}

}  // namespace
