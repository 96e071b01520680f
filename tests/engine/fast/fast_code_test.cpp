// The fast executor against the reference executor (executors.h): every
// body of the benchmark and example models, a table of models that uses
// every opcode, every built-in and every run-time error, random models,
// the work budget at its limits, run through both at many points; results,
// errors (message, line, column), the parameter slots that persist between
// points, the work budget and the process-wide variables must agree bit
// for bit. Also: declined code and allocation-free evaluation.
//
// The machine code's tests compile this file again with the machine code
// among the executors (KORVATEL_COMPARE_MACHINE_CODE), as the suite
// MachineCode: the same comparisons, three ways.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/code/calling.h"
#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "engine/fast/fast_code.h"
#include "engine/reference/executor.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/executors.h"
#include "support/handler_swap.h"
#include "support/model_files.h"
#include "support/random_models.h"

#if defined(KORVATEL_COMPARE_MACHINE_CODE)
#define AGREEMENT MachineCode
#else
#define AGREEMENT FastCode
#endif

namespace {

TEST(AGREEMENT, AgreesOnTheBenchmarkAndExampleModels) {
    const std::vector<std::filesystem::path> files = tree_models();
    ASSERT_GE(files.size(), 10u);
    Compiled parts(read_file(examples_library()));
    ASSERT_EQ(parts.errors.head, nullptr);
    for (const auto &file : files) compare_models(read_file(file), file.string(), {}, &parts.bodies);
}

TEST(AGREEMENT, AgreesOnATableOfModels) {
    errors_seen.clear();
    for (const char *text : MODELS) compare_models(text, text);
    for (const char *message :
         {MSG_NOT_INITIALIZED, MSG_UNASSIGNED_IDENTIFIER, MSG_ARRAY_ITEMS_UNASSIGNED, MSG_INDEX_OUT_OF_RANGE,
          MSG_DIVISION_BY_ZERO, MSG_NEGATIVE_POWER_BASE, MSG_ZERO_POWER_BASE, MSG_NEGATIVE_SQRT, MSG_NEGATIVE_LOG,
          MSG_TAN_UNDEFINED, MSG_ARGUMENT_RANGE})
        EXPECT_EQ(errors_seen.count(message), 1u) << "no model of the table fails with " << message;
}

TEST(AGREEMENT, AgreesOnEveryBuiltin) {
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        if (i == BI_KVCONVLINE || i == BI_KVCONVCURVE) continue;  // equal points end the process
        std::string text =
            "f(x[3], a[2]) { array c[9], d[9]; c = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 0.1, 0.2, 0.3];"
            " d = [1, 2, 3, 1, 3, 2, 2, 1, 3]; f = " +
            call_of(entry, true) + " + c[2] + x[1]; }";
        compare_models(text, text, {0, 0, 0, 0.5, 2});
    }
    compare_models(
        "f(x[3], a[0]) { array b[6], e[6], s[2]; b = [0, 0, 0, 1, 1, 1]; e = [1, 0, 0, 1, 2, 1];"
        " s = [1, 2]; f = kvconvline(x, b, e, s, 0.1) + kvconvcurve(x, e, s, 0.2); }",
        "segments");
}

TEST(AGREEMENT, AgreesOnRandomModels) {
    ModelMaker maker(RANDOM_MODEL_SEED);
    int compared = 0;
    for (int n = 0; n < 4000; n++) {
        const std::string text = maker.model();
        Compiled compiled(text);
        if (compiled.result != 1 || compiled.errors.head) continue;  // "--" starts a comment, and so on
        compared++;
        Executors runs(compiled.last(), {0, 0, 0, 0.75, -0.5});
        ASSERT_TRUE(runs.ready()) << text;
        for (int p = 0; p < 27; p++) {
            const double point[3] = {-1.4 + 1.3 * (p % 3), -1.5 + 1.5 * ((p / 3) % 3), -1.5 + 1.5 * (p / 9)};
            work_budget = 5000;
            ASSERT_EQ(runs.compare(point), "") << text << " at point " << p;
        }
    }
    work_budget = UNLIMITED_WORK;
    EXPECT_GT(compared, 1500);
}

TEST(AGREEMENT, AgreesOnAPrimitiveWithoutHandler) {
    {
        const HandlerSwap no_sphere(BI_KVSPHERE), no_block(BI_KVBLOCK);
        compare_models(
            "f(x[3], a[0]) { array c[3]; c = [0, 0, 0]; f = 1 / x[1] + kvsphere(x, c, 1) + kvblock(x, c, 1, 1, 1); }",
            "no handlers");
    }
    EXPECT_EQ(errors_seen.count(MSG_NOT_IMPLEMENTED), 1u);
}

TEST(AGREEMENT, AgreesWhereTheFlowAnalysisIsGivenUp) {
    // 64,001 locals and 1,103 statements are too many for the analysis:
    // every local read keeps its check.
    std::string text = "f(x[3], a[0]) { array big[64000]; s = x[1]; big[2] = s;";
    for (int i = 0; i < 1100; i++) text += " s = s + 1;";
    text += " if x[2] > 0 then t = big[2]; endif; f = s + t + big[x[3] * 0 + 2]; }";
    compare_models(text, "a large body");
}

TEST(AGREEMENT, AgreesOnConditionsThatAreNotANumber) {
    // A condition that is not a number is not true: the statements take
    // their false way, "and" and "or" take it as false and "not" of it is
    // 0, whether the condition is fused with its branch or not.
    const char *const texts[] = {
        "f(x[3], a[0]) { if x[1] then u = 1; else u = 2; endif; f = u; }",
        "f(x[3], a[0]) { i = 0; while x[1] * i loop i = i + 1; endloop; f = i; }",
        "f(x[3], a[0]) { if not x[1] then u = 1; else u = 2; endif; if x[1] and x[2] then u = u + 3; endif;"
        " if x[1] or x[3] then u = u + 5; endif; f = u; }",
    };
    const double nan = std::nan("");
    const double points[][3] = {{nan, 0, 0}, {nan, nan, 1}, {0, nan, 2}};
    for (const char *text : texts) {
        Compiled compiled(text);
        ASSERT_EQ(compiled.errors.head, nullptr) << text;
        Executors runs(compiled.body(0), {});
        ASSERT_TRUE(runs.ready()) << text;
        for (const auto &point : points) {
            work_budget = 100;
            EXPECT_EQ(runs.compare(point), "") << text;
        }
    }
    work_budget = UNLIMITED_WORK;
    // Conditions of constant NaN words, as no model text writes them.
    for (const char *condition :
         {"nan", "nan not", "nan -u", "nan 1 and", "nan 1 or", "1 nan /", "nan nan =", "nan nan /=", "0 nan <"}) {
        AsmBody b(3, 0, 1);
        assemble_if_else(&b, condition);
        Executors runs(b.body, {});
        ASSERT_TRUE(runs.ready()) << condition;
        EXPECT_EQ(runs.compare(points[2]), "") << condition;
    }
}

TEST(AGREEMENT, SpendsTheSameWork) {
    const char *text =
        "f(x[3], a[0]) { i = 0; s = 0; while i < 6 loop s = s + x[1] ^ i + x[2] ^ 3 + x[3] ^ 2; i = i + 1; endloop; f = s; }";
    Compiled compiled(text);
    ASSERT_EQ(compiled.errors.head, nullptr);
    const double point[3] = {0.5, 0.25, 2};
    for (int64_t budget = 0; budget < 90; budget++) {
        Executors runs(compiled.body(0), {});
        ASSERT_TRUE(runs.ready());
        work_budget = budget;
        EXPECT_EQ(runs.compare(point), "") << "budget " << budget;
    }
    work_budget = UNLIMITED_WORK;
}

TEST(AGREEMENT, DeclinesCodeTheFrontEndNeverMakes) {
    // A jump into the middle of a statement, an expression word that is a
    // statement opcode, a variable outside the frame, no return at all.
    AsmBody into_statement(3, 0, 1);
    into_statement.assign(0, "1");
    into_statement.emit(OP_JUMP);
    into_statement.emit(1);
    AsmBody statement_word(3, 0);
    statement_word.ret("#5");
    AsmBody outside(3, 0);
    outside.ret("$4");
    AsmBody fine(3, 0, 1);
    fine.assign(0, "2");
    fine.ret("$0 1 +");
    std::vector<double> frame(8, 0.0);
    std::vector<int32_t> flags(8, 1);
    for (const AsmBody *declined : {&into_statement, &statement_word, &outside})
        EXPECT_EQ(fast_code_create(declined->body, frame.data(), flags.data()), nullptr);
    FastCode *code = fast_code_create(fine.body, frame.data(), flags.data());
    ASSERT_NE(code, nullptr);
    double value = 0;
    EvalError error{nullptr, 0, 0};
    EXPECT_EQ(fast_code_run(code, &value, &error), 1);
    EXPECT_EQ(value, 3.0);
    fast_code_release(&code);
    EXPECT_EQ(code, nullptr);
}

TEST(AGREEMENT, AgreesOnWordsOnlyHandAssembledCodeUses) {
    // A string argument's integer literal and a whole array as a plain
    // operand (its value is its own position), in expressions.
    AsmBody literal(3, 0);
    literal.ret("#4 int 2 + #3 #0 array_ref *");
    AsmBody element(3, 2, 2);
    element.array_init(0, {1.5, -2});
    element.ret("2 #2 #5 #0 element #2 #5 array_ref -");
    const double point[3] = {0.5, 1, 2};
    for (const AsmBody *body : {&literal, &element}) {
        Executors runs(body->body, {0, 0, 0, 7, 8});
        ASSERT_TRUE(runs.ready());
        EXPECT_EQ(runs.compare(point), "");
    }
}

TEST(AGREEMENT, FallsOffTheEndAsTheReferenceDoes) {
    // Bodies without their return: the run reports bad code past the end.
    AsmBody no_return(3, 0, 1);
    no_return.assign(0, "1");
    AsmBody loop_out(3, 0, 1);
    loop_out.assign(0, "0");
    loop_out.emit(OP_WHILE);
    int32_t t = loop_out.emit(0);
    int32_t e = loop_out.emit(0);
    loop_out.patch(e, loop_out.expr("$0 3 <"));
    loop_out.assign(0, "$0 1 +");
    loop_out.emit(OP_JUMP);
    loop_out.emit(t - 1);
    loop_out.patch(t, loop_out.here());
    const double point[3] = {0, 0, 0};
    for (const AsmBody *body : {&no_return, &loop_out}) {
        Executors runs(body->body, {});
        ASSERT_TRUE(runs.ready());
        EXPECT_EQ(runs.compare(point), "");
    }
}

TEST(AGREEMENT, EvaluatesTheBenchmarkModelsWithoutAllocating) {
    for (const auto &file : model_files("bench/models")) {
        Compiled compiled(read_file(file));
        ASSERT_EQ(compiled.errors.head, nullptr) << file;
        Executors runs(compiled.last(), {});
        ASSERT_TRUE(runs.ready()) << file;
        const long before = kv_alloc_count();
        double value = 0;
        EvalError error{nullptr, 0, 0};
        for (const std::vector<double> &point : points()) {
            for (int k = 0; k < 3; k++) runs.frame[1][k] = point[k];
            EXPECT_EQ(fast_code_run(runs.fast, &value, &error), 1) << file;
#if defined(KORVATEL_COMPARE_MACHINE_CODE)
            if (runs.jit) {
                EXPECT_EQ(jit_code_evaluate(runs.jit, point.data(), &value, &error), 1) << file;
            }
#endif
        }
        EXPECT_EQ(kv_alloc_count(), before) << file;
    }
}

}  // namespace
