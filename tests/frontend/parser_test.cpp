// The file-level parse: bodies in file order, the final assignment, unique
// names, the first failing body ending the file, calls only of bodies
// completed before, library bodies and their hiding, the bound on callee
// copies, and memory running out at every allocation of a parse.
#include "frontend/parser.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "frontend/lexer.h"
#include "support/compile.h"
#include "support/model_files.h"
#include "support/shared_models.h"
#include "support/stack_use.h"

namespace {

TEST(Parser, EmptyFiles) {
    for (const char *text : {"", "  \n\t\n", "-- nothing but a comment\n-- and another"}) {
        Compiled c(text);
        EXPECT_EQ(c.result, 1) << text;
        EXPECT_EQ(c.bodies.head, nullptr);
        EXPECT_EQ(c.errors.head, nullptr);
    }
}

TEST(Parser, BodiesInFileOrder) {
    Compiled one("f(x[3], a[0]) { f = 1; }");
    ASSERT_EQ(one.first_error(), "none");
    EXPECT_EQ(code_words(one.body()), (std::vector<int32_t>{OP_RETURN, 2, C(0)}));
    EXPECT_EQ(one.body()->depth, 1);
    EXPECT_EQ(position_of(one.body(), 0), "1:19");  // OP_RETURN at "="

    Compiled three(
        "-- a library\nOne(x[1], a[0]) { one = 1; }\ntwo(x[2], a[1]) { two = 2; }\n"
        "three(x[3], a[0]) { three = 3; } -- trailing");
    ASSERT_EQ(three.first_error(), "none");
    EXPECT_EQ(three.names(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(three.body(1)->x_size, 2);
    EXPECT_EQ(three.body(1)->a_size, 1);
    EXPECT_EQ(current_bodies, &three.bodies);
    EXPECT_EQ(library_bodies, nullptr);
}

TEST(Parser, FileLevelErrors) {
    expect_first_errors({
        {"f(x[3], a[0]) { f = 1; } f(x[1], a[1]) { f = 2; }", MSG_BODY_NAME_NOT_UNIQUE, "f(x[1]"},
        {"f(x[3], a[0]) { f = 1; };", MSG_BODY_NAME_EXPECTED, ";", 2},
        {"f(x[3], a[0]) { r = 1; }", MSG_BODY_NAME_EXPECTED, "}"},
        {"f(x[3], a[0]) { }", MSG_BODY_NAME_EXPECTED, "}"},
        {"f(x[3], a[0]) { g = 1; }", MSG_BODY_NAME_EXPECTED, "}"},
        {"f(x[3], a[0]) { f 1; }", MSG_ASSIGN_MARK_EXPECTED, "1;"},
        {"f(x[3], a[0]) { f = 1 }", MSG_SEMICOLON_EXPECTED, "}"},
        {"f(x[3], a[0]) { f = 1; b = 2; }", MSG_RIGHT_BRACE_EXPECTED, "b"},
        {"sin(x[3], a[0]) { sin = 1; }", MSG_BODY_NAME_EXPECTED, "sin"},
        {"x(x[3], a[0]) { x = 1; }", MSG_BODY_NAME_EXPECTED, "x"},
        {"12", MSG_BODY_NAME_EXPECTED, "12"},
        {"f(x[1], a[0]) { f = g(x, a); } g(x[1], a[0]) { g = 1; }", MSG_UNASSIGNED_IDENTIFIER, "g(x, a)"},
        {"f(x[1], a[0]) { f = f(x, a); }", MSG_UNASSIGNED_IDENTIFIER, "f(x, a)"},
    });
    // The error at the end of the text: "Right brace expected" there.
    EXPECT_EQ(first_error("f(x[3], a[0]) { f = 1;"), std::string(MSG_RIGHT_BRACE_EXPECTED) + " @1:23");
}

TEST(Parser, TheFirstFailingBodyEndsTheFile) {
    // Errors of its first and third statements, in text order; the bodies
    // before it are dropped and the bodies after it are not read.
    const std::string text =
        "g(x[1], a[0]) { g = 1; }\n"
        "f(x[1], a[0]) { r = * 1; s = 2; t = 3 3; f = 1; }\n"
        "h(x[1], a[0]) { h = * 2; }\n";
    Compiled c(text);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.bodies.head, nullptr);
    EXPECT_EQ(c.error_texts(), (std::vector<std::string>{error_at(text, MSG_EXPRESSION_EXPECTED, "* 1"),
                                                         error_at(text, MSG_SEMICOLON_EXPECTED, "3;")}));
}

// Each error keeps, beside its position, where the token before it ended;
// entries recorded without a parser keep their own position there.
TEST(Parser, ErrorsKeepTheEndOfTheTokenBefore) {
    const struct {
        std::string text;
        std::string error, after;
    } cases[] = {
        {"f(x[1], a[0]) {\n  r = 1 -- one\n  f = r;\n}", std::string(MSG_SEMICOLON_EXPECTED) + " @3:3", "2:8"},
        {"f(x[1], a[0]) {\n  f = sqrt(2;\n}", std::string(MSG_RIGHT_PARENTHESIS_EXPECTED) + " @2:13", "2:13"},
        {"f(x[1], a[0]) {\n  f = 1;\ng(x[1], a[0]) {\n  g = 2;\n}", std::string(MSG_RIGHT_BRACE_EXPECTED) + " @3:1",
         "2:9"},
        {"f(x[1], a[0]) {\n  f = 1 ?;\n}", std::string(MSG_UNKNOWN_LEXEM) + " @2:9", "2:8"},
    };
    for (const auto &c : cases) {
        Compiled compiled(c.text);
        ASSERT_NE(compiled.errors.head, nullptr) << c.text;
        const ErrorEntry *e = compiled.errors.head;
        EXPECT_EQ(compiled.first_error(), c.error) << c.text;
        EXPECT_EQ(std::to_string(e->after_line) + ":" + std::to_string(e->after_column), c.after) << c.text;
    }
    ErrorList list;
    errors_reset(&list);
    ASSERT_EQ(record_error(&list, MSG_SEMICOLON_EXPECTED, 4, 7), 1);
    EXPECT_EQ(list.head->after_line, 4);
    EXPECT_EQ(list.head->after_column, 7);
    errors_release(&list);
}

TEST(Parser, CallsReachBodiesCompletedBefore) {
    Compiled c("g(x[1], a[0]) { g = 2; } f(x[1], a[0]) { f = g(x, a) * 3; }");
    ASSERT_EQ(c.first_error(), "none");
    const Body *f = c.body(1);
    ASSERT_NE(find_callee(&f->callees, 0), nullptr);
    EXPECT_EQ(f->call_reserve, 1);
    EXPECT_EQ(f->depth, 3);  // "*" over the call over g's constant
}

TEST(Parser, LibraryBodiesAndHidingThem) {
    Compiled library(shared_model_text("hiding_library.kv"));
    ASSERT_EQ(library.first_error(), "none");

    // A model body may call a library body, and may have a library body's
    // name; later model bodies then reach the model's body.
    Compiled model(shared_model_text("hiding_model.kv"), &library.bodies);
    ASSERT_EQ(model.first_error(), "none");
    EXPECT_EQ(library_bodies, &library.bodies);
    EXPECT_EQ(model.names(), (std::vector<std::string>{"ball", "f", "g"}));
    const Body *f = model.body(1);
    const Body *cube = find_callee(&f->callees, 0);
    const Body *ball = find_callee(&f->callees, 1);
    ASSERT_TRUE(cube && ball);
    EXPECT_STREQ(cube->name, "cube");
    EXPECT_EQ(ball->x_size, 2);  // the model's ball
    EXPECT_STREQ(find_callee(&model.body(2)->callees, 0)->name, "f");
    // The library body with the model's arrays: wrong sizes.
    const std::string wrong = "ball(x[2], a[0]) { ball = 10; } f(x[3], a[1]) { f = ball(x, a); }";
    Compiled hidden(wrong, &library.bodies);
    EXPECT_EQ(hidden.first_error(), error_at(wrong, MSG_WRONG_ITEM_COUNT, "x, a)"));
    // Library bodies are not compared for uniqueness.
    Compiled same("cube(x[3], a[1]) { cube = 3; }", &library.bodies);
    EXPECT_EQ(same.first_error(), "none");
}

TEST(Parser, ResultsReplaceWhatTheListsHeld) {
    BodyList bodies{reinterpret_cast<BodyNode *>(8), reinterpret_cast<BodyNode *>(8)};
    ErrorList errors{reinterpret_cast<ErrorEntry *>(8), reinterpret_cast<ErrorEntry *>(8)};
    EXPECT_EQ(parse_file("", &bodies, &errors, nullptr), 1);
    EXPECT_EQ(bodies.head, nullptr);
    EXPECT_EQ(bodies.tail, nullptr);
    EXPECT_EQ(errors.head, nullptr);
    EXPECT_EQ(errors.tail, nullptr);
}

long peak_memory_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Each body calls the two before it: the copies would double with every
// body. The parse ends as if memory ran out, its copies bounded.
TEST(Parser, ExponentialCopiesEndLikeAnAllocationFailure) {
    const std::string text = bodies_calling_the_two_before(60);
    const auto start = std::chrono::steady_clock::now();
    const long peak_before = peak_memory_kib();
    Compiled c(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.bodies.head, nullptr);
    EXPECT_EQ(c.errors.head, nullptr);
    // The copies' bound is 256 MiB; the process's peak grows by about that.
    const long grown = peak_memory_kib() - peak_before;
    std::printf("exponential copies: %.2f s, peak memory grew by %ld MiB\n", seconds, grown / 1024);
    EXPECT_LT(grown, 1024L * 1024);

    // Twenty such bodies fit: the last holds 2 * 6765 - 2 copies.
    const std::string fits = bodies_calling_the_two_before(20);
    Compiled small(fits);
    ASSERT_EQ(small.first_error(), "none");
    const std::function<int64_t(const Body *)> copies = [&](const Body *body) {
        int64_t n = 0;
        for (const BodyNode *node = body->callees.head; node; node = node->next) n += 1 + copies(node->body);
        return n;
    };
    EXPECT_EQ(copies(small.last()), 2 * 6765 - 2);
}

// Memory runs out at the n-th allocation of the parse, for every n until
// the parse gets through: the result is 0 with both lists empty, and the
// sanitizer build finds no leak.
void walk_allocation_failures(const std::string &text, const BodyList *library, bool expect_errors,
                              const BuiltinEntry *builtins) {
    long n = 1;
    for (;; n++) {
        BodyList bodies;
        ErrorList errors;
        kv_alloc_fail_at(n);
        const int result = parse_file(text.c_str(), &bodies, &errors, library, builtins);
        kv_alloc_fail_at(0);
        if (result == 1) {
            EXPECT_EQ(errors.head != nullptr, expect_errors);
            EXPECT_EQ(bodies.head != nullptr, !expect_errors);
            bodies_release(&bodies);
            errors_release(&errors);
            break;
        }
        EXPECT_EQ(bodies.head, nullptr) << n;
        EXPECT_EQ(bodies.tail, nullptr) << n;
        EXPECT_EQ(errors.head, nullptr) << n;
        EXPECT_EQ(errors.tail, nullptr) << n;
        ASSERT_LT(n, 100000);
    }
    EXPECT_GT(n, 20);
}

TEST(Parser, EveryAllocationFailureGivesZeroAndFreesEverything) {
    Compiled library("lib(x[3], a[1]) { array c[3]; c = [1, 2, 3]; lib = kvsphere(x, c, a[1]); }");
    ASSERT_EQ(library.first_error(), "none");
    // Strings: sqrt takes a string in the rows of this test.
    const std::vector<BuiltinEntry> rows = rows_with_string_sqrt();
    const std::string model =
        "g(x[3], a[1]) { array c[3], d[2]; c = [1, 2, 3]; d[1] = sqrt(\"first\"); s = lib(x, a);"
        " if s > 0 then s = s + 1; else s = sqrt(\"second\"); endif;"
        " while s < 10 loop s = s + c[2] * 2; endloop; g = s + d[1]; }\n"
        "f(x[3], a[1]) { array p[3]; p = [0, 0, 0]; f = g(x, a) + g(p, a) + lib(p, a) + max(1, 2) + " +
        std::string(200, '1') + "; }\n";
    walk_allocation_failures(model, &library.bodies, false, rows.data());
    // A body with several errors: the entries recorded so far are freed too.
    const std::string failing = model + "h(x[3], a[1]) { r = * 1; s = g(x, a); t = 2 2; u = ( ; h = 1; }";
    walk_allocation_failures(failing, &library.bodies, true, rows.data());
}

// ---- Stack used at the nesting bound ----

// The deepest code of each kind that still compiles: the compiler stays
// well within a mebibyte of stack (and the evaluator, evaluator_test.cpp).
// (Sanitizer builds have far larger frames; there the shapes only have to
// compile.)
TEST(Parser, DeepestAcceptedCodeStaysWellWithinAMebibyteOfStack) {
    const int n = MAX_NESTING_DEPTH;
    const std::vector<DeepCode> cases = deepest_code(n);
    const size_t baseline = stack_used([] {});
    for (const auto &c : cases) {
        BodyList bodies;
        ErrorList errors;
        int result = 0;
        const size_t parse = stack_used([&] { result = parse_file(c.text.c_str(), &bodies, &errors, nullptr); }) -
                             baseline;
        ASSERT_EQ(result, 1) << c.shape;
        ASSERT_EQ(errors.head, nullptr) << c.shape << ": " << errors.head->message;
        const Body *body = bodies.tail->body;
        EXPECT_GE(body->depth, 1);
        EXPECT_LE(body->depth, n);
        std::printf("%-15s depth %4d: compiler %7zu bytes of stack\n", c.shape, body->depth, parse);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(parse, size_t{512} << 10) << c.shape;
#endif
        bodies_release(&bodies);
        errors_release(&errors);
    }
}

}  // namespace
