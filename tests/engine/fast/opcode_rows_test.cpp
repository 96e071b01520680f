// The opcode rows against the executors: every statement cut short of its
// words is declined by the fast translation and bad code for the reference
// executor, and every run-time error is reported at a word whose rows say
// it can raise it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/fast/fast_code.h"
#include "engine/reference/executor.h"
#include "primitives/builtins.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/runs.h"

namespace {

// Shrinks the body's code to exactly its words, so that a read beyond the
// last word leaves the allocation (and the sanitizer tree reports it).
void fit_code(Body *body) {
    IntVector &code = body->code;
    code.items = static_cast<int32_t *>(kv_realloc(code.items, sizeof(int32_t) * static_cast<size_t>(code.count)));
    code.capacity = code.count;
}

TEST(OpcodeRows, AStatementCutShortIsBadCodeAtItsOpcode) {
    int32_t statements = 0;
    for (int32_t op = 0; op < FIXED_OPCODE_COUNT; op++) {
        if (!is_statement(op)) continue;
        statements++;
        for (int32_t words = 1; words < OPCODE_INFO[op].words; words++) {
            // A whole statement first, so that the cut one is not at word 0;
            // its operand words are zero.
            AsmBody b(3, 0, 1);
            b.assign(0, "1");
            const int32_t s = b.emit(op);
            for (int32_t k = 1; k < words; k++) b.emit(0);
            fit_code(b.body);
            const std::string what = std::string(OPCODE_INFO[op].text) + " of " + std::to_string(words) + " words";
            RunResult r = run(b.body);
            EXPECT_EQ(r.ok, 0) << what;
            EXPECT_STREQ(r.error.message, MSG_BAD_CODE) << what;
            EXPECT_EQ(r.error.column, s + 1) << what << ": at the statement's opcode";
            std::vector<double> frame(8, 0.0);
            std::vector<int32_t> flags(8, 1);
            FastCode *fast = fast_code_create(b.body, frame.data(), flags.data());
            EXPECT_EQ(fast, nullptr) << what << " is translated";
            fast_code_release(&fast);
        }
    }
    EXPECT_EQ(statements, 8);
}

// The words of a body at a source position.
std::vector<int32_t> words_at(const Body *body, int32_t line, int32_t column) {
    std::vector<int32_t> words;
    for (int32_t w = 0; w < body->code.count; w++)
        if (body->positions.items[2 * w] == line && body->positions.items[2 * w + 1] == column)
            words.push_back(body->code.items[w]);
    return words;
}

TEST(OpcodeRows, EveryRunTimeErrorIsReportedAtAWordThatCanRaiseIt) {
    // Each model fails at every point with the message; the line of the
    // failing operation is the second one.
    const struct {
        const char *model;
        const char *message;
    } cases[] = {
        {"f(x[3], a[0]) { if x[1] > 5 then u = 1; endif;\nf = u; }", MSG_NOT_INITIALIZED},
        {"f(x[3], a[0]) { array c[2]; c[1] = 1;\nf = c[2]; }", MSG_UNASSIGNED_IDENTIFIER},
        {"f(x[3], a[0]) { array c[3]; c[1] = 1;\nf = kvsphere(x, c, 1); }", MSG_ARRAY_ITEMS_UNASSIGNED},
        {"f(x[3], a[0]) { array c[2]; c = [1, 2];\nf = c[x[1] + 7]; }", MSG_INDEX_OUT_OF_RANGE},
        {"f(x[3], a[0]) { array c[2];\nc[x[1] + 7] = 1; f = 1; }", MSG_INDEX_OUT_OF_RANGE},
        {"f(x[3], a[0]) {\nf = 1 / (x[1] - x[1]); }", MSG_DIVISION_BY_ZERO},
        {"f(x[3], a[0]) {\nf = mod(1, x[1] - x[1]); }", MSG_DIVISION_BY_ZERO},
        {"f(x[3], a[0]) {\nf = (x[1] * x[1] + 1) ^ 1e9; }", MSG_WORK_BUDGET_EXHAUSTED},
        {"f(x[3], a[0]) { i = 0;\nwhile i < 1 loop i = i * 1; endloop; f = i; }", MSG_WORK_BUDGET_EXHAUSTED},
        {"f(x[3], a[0]) {\nf = (-1 - x[1] * x[1]) ^ 0.5; }", MSG_NEGATIVE_POWER_BASE},
        {"f(x[3], a[0]) {\nf = (x[1] - x[1]) ^ -1; }", MSG_ZERO_POWER_BASE},
        {"f(x[3], a[0]) {\nf = sqrt(-1 - x[1] * x[1]); }", MSG_NEGATIVE_SQRT},
        {"f(x[3], a[0]) {\nf = log(x[1] - x[1]); }", MSG_NEGATIVE_LOG},
        {"f(x[3], a[0]) {\nf = logd(x[1] - x[1]); }", MSG_NEGATIVE_LOG},
        {"f(x[3], a[0]) {\nf = tan(x[1] * 0 + 1.5707963267948966); }", MSG_TAN_UNDEFINED},
        {"f(x[3], a[0]) {\nf = asin(x[1] * x[1] + 2); }", MSG_ARGUMENT_RANGE},
        {"f(x[3], a[0]) {\nf = acos(x[1] * x[1] + 2); }", MSG_ARGUMENT_RANGE},
    };
    const double point[3] = {0.5, 0.25, 0.125};
    for (const auto &c : cases) {
        Compiled compiled(c.model);
        ASSERT_EQ(compiled.errors.head, nullptr) << c.model << ": " << compiled.first_error();
        const Body *body = compiled.last();
        std::vector<double> frame(static_cast<size_t>(body->frame_size + body->call_reserve) + 1, 0.0);
        std::vector<int32_t> flags(frame.size(), 1);
        for (int k = 0; k < 3; k++) frame[k] = point[k];
        work_budget = 1000;
        FastCode *fast = fast_code_create(body, frame.data(), flags.data());
        ASSERT_NE(fast, nullptr) << c.model;
        double value = 0;
        EvalError errors[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
        EXPECT_EQ(run_body(body, frame.data(), flags.data(), &value, &errors[0]), 0) << c.model;
        work_budget = 1000;
        EXPECT_EQ(fast_code_run(fast, &value, &errors[1]), 0) << c.model;
        work_budget = UNLIMITED_WORK;
        fast_code_release(&fast);
        for (const EvalError &error : errors) {
            ASSERT_NE(error.message, nullptr) << c.model;
            EXPECT_STREQ(error.message, c.message) << c.model;
            EXPECT_EQ(error.line, 2) << c.model;
            bool raised = false;
            for (int32_t word : words_at(body, error.line, error.column))
                raised = raised || word_can_raise(word, c.message, BuiltinHandlers);
            EXPECT_TRUE(raised) << c.model << ": no word at " << error.line << ":" << error.column << " can raise it";
        }
    }
}

}  // namespace
