// The opcode rows' errors: which words can raise which run-time errors,
// and a primitive without its handler.
#include "engine/code/opcodes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/code/messages.h"

namespace {

double stand_in(const double *, const StringList *) { return 0.0; }

// A handler for every primitive, as the primitives' table has, but for
// those given.
std::vector<PrimitiveHandler> handlers_but(std::initializer_list<int32_t> missing) {
    std::vector<PrimitiveHandler> handlers(BUILTIN_COUNT, nullptr);
    for (int32_t i = MATH_BUILTIN_COUNT; i < BUILTIN_COUNT; i++) handlers[i] = stand_in;
    for (int32_t i : missing) handlers[i] = nullptr;
    return handlers;
}

TEST(OpcodeRows, AnErrorOfOneOperationIsRaisedOnlyByIt) {
    const struct {
        int32_t word;
        const char *message;
        bool can;
    } cases[] = {
        {OP_DIV, MSG_DIVISION_BY_ZERO, true},
        {OP_MOD, MSG_DIVISION_BY_ZERO, true},
        {OP_MUL, MSG_DIVISION_BY_ZERO, false},
        {OP_POW, MSG_WORK_BUDGET_EXHAUSTED, true},
        {OP_WHILE, MSG_WORK_BUDGET_EXHAUSTED, true},
        {OP_IF, MSG_WORK_BUDGET_EXHAUSTED, false},
        {-1, MSG_NOT_INITIALIZED, true},
        {OP_ELEMENT, MSG_NOT_INITIALIZED, false},
        {OP_ELEMENT, MSG_UNASSIGNED_IDENTIFIER, true},
        {OP_LOG, MSG_NEGATIVE_SQRT, false},
        {OP_LOGD, MSG_NEGATIVE_LOG, true},
        {OP_KVSPHERE, MSG_NOT_IMPLEMENTED, false},
        {FIRST_CONSTANT_OPCODE, MSG_ARGUMENT_RANGE, false},
        // Reported at other words (an index's first word, an array's size
        // word) or at any word: every word may be the one.
        {OP_ADD, MSG_INDEX_OUT_OF_RANGE, true},
        {7, MSG_ARRAY_ITEMS_UNASSIGNED, true},
        {OP_RETURN, MSG_BAD_CODE, true},
    };
    const std::vector<PrimitiveHandler> all = handlers_but({});
    for (const auto &c : cases)
        EXPECT_EQ(word_can_raise(c.word, c.message, all.data()), c.can) << opcode_text(c.word) << ": " << c.message;

    // A primitive without its handler reports that at its own word.
    const std::vector<PrimitiveHandler> no_sphere = handlers_but({BI_KVSPHERE});
    EXPECT_TRUE(word_can_raise(OP_KVSPHERE, MSG_NOT_IMPLEMENTED, no_sphere.data()));
    EXPECT_FALSE(word_can_raise(OP_KVBLOCK, MSG_NOT_IMPLEMENTED, no_sphere.data()));
}

}  // namespace
