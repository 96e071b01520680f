// The built-in table: names, argument kinds and opcodes as models rely on.
#include "engine/code/builtin_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/code/opcodes.h"

namespace {

// Checks the built-in table in two ways: a walk over its rows for shape and unique names, then
// chosen rows against literal values. A row's index fixes its opcode, so inserting or reordering
// rows changes the meaning of opcodes and fails here.
TEST(BuiltinTable, RowsNamesAndTerminator) {
    std::set<std::string> names;
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        ASSERT_NE(entry.name, nullptr) << i;
        names.insert(entry.name);
        EXPECT_GE(entry.arg_count, 1);
        EXPECT_LE(entry.arg_count, MAX_BUILTIN_ARGS);
        for (int32_t k = entry.arg_count; k < MAX_BUILTIN_ARGS; k++) EXPECT_EQ(entry.arg_kinds[k], 0);
        // Primitives are the rows from index 19 on, and their names begin with kv.
        EXPECT_EQ(std::string(entry.name).rfind("kv", 0) == 0, i >= 19) << entry.name;
    }
    // The set drops duplicates, so a repeated name would leave fewer entries than rows.
    EXPECT_EQ(names.size(), 68u);
    // The terminator sits at index BUILTIN_COUNT, so the array holds one row more than the count.
    EXPECT_EQ(BuiltinTable[BUILTIN_COUNT].name, nullptr);
    EXPECT_EQ(BuiltinTable[BUILTIN_COUNT].arg_count, 0);
}

TEST(BuiltinTable, KnownRows) {
    struct Row {
        int32_t index;
        const char *name;
        int32_t opcode;
        // One letter per argument in call order. For kvnurbsvolume that is the point, six scalars
        // for counts and orders, then box, values and weights: ten in all.
        const char *kinds;  // s, A
    } rows[] = {
        {0, "sqrt", 33, "s"},
        {15, "mod", 48, "ss"},
        {18, "atan2", 51, "ss"},
        {19, "kvsphere", 52, "AAs"},
        {30, "kvblock", 63, "AAsss"},
        {34, "kvfmapblob", 67, "AsAAAAA"},
        {37, "kvrotate3dz", 70, "As"},
        {40, "kvblenduni", 73, "sssss"},
        {51, "kvconvarc", 84, "AAAAAAAs"},
        {53, "kvbeziervolume", 86, "AsssAA"},
        {57, "kvnurbsvolume", 90, "AssssssAAA"},
        {60, "kvnoiseg", 93, "Asss"},
        {61, "kvsuperell", 94, "AAsssss"},
        {67, "kvellconez", 100, "AAss"},
    };
    for (const Row &row : rows) {
        const BuiltinEntry &entry = BuiltinTable[row.index];
        EXPECT_STREQ(entry.name, row.name);
        // With sqrt at index 0 and opcode 33, kvsphere at index 19 gives 33 + 19 = 52.
        EXPECT_EQ(FIRST_BUILTIN_OPCODE + row.index, row.opcode);
        std::string kinds;
        for (int32_t k = 0; k < entry.arg_count; k++) kinds += entry.arg_kinds[k] == ARG_ARRAY ? 'A' : 's';
        EXPECT_EQ(kinds, row.kinds) << row.name;
    }
    // The last built-in, index 67, has opcode 100, so constants start directly after it.
    EXPECT_EQ(FIRST_CONSTANT_OPCODE, 101);
    EXPECT_STREQ(opcode_text(OP_KVSPHERE), "kvsphere");
    EXPECT_STREQ(opcode_text(OP_UNION), "|");
    // Words outside the opcode range still have a text: negative ones are variables, those from
    // 101 on constants.
    EXPECT_STREQ(opcode_text(-1), "var");
    EXPECT_STREQ(opcode_text(101), "const");
}

}  // namespace
