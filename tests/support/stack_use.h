// The stack a function uses, measured on a thread of its own, and the
// text helper that builds the deepest shapes of code: for the tests that
// hold the compiler and the evaluators within their stack bounds.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline void *run_function(void *function) {
    (*static_cast<std::function<void()> *>(function))();
    return nullptr;
}

// Bytes of stack that function used, measured by running it on a thread
// whose stack is painted beforehand (the stack grows downwards).
inline size_t stack_used(std::function<void()> function) {
    const size_t size = size_t{64} << 20;
    unsigned char *stack = static_cast<unsigned char *>(std::aligned_alloc(4096, size));
    std::memset(stack, 0xA5, size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, run_function, &function), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    size_t untouched = 0;
    while (untouched < size && stack[untouched] == 0xA5) untouched++;
    std::free(stack);
    return size - untouched;
}

inline std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// The deepest code of each kind that compiles with nesting bound n: one
// body f(x[1], a[1]) (or a chain of calls ending in one) per shape.
struct DeepCode {
    const char *shape;
    std::string text;
};
inline std::vector<DeepCode> deepest_code(int n) {
    std::string calls = "b0(x[1], a[1]) { b0 = 1; }\n";
    int k = 1;
    for (; 2 * k + 1 <= n; k++)
        calls += std::string("b") + std::to_string(k) + std::string("(x[1], a[1]) { b") + std::to_string(k) +
                 std::string(" = -b") + std::to_string(k - 1) + "(x, a); }\n";
    return {
        {"parentheses",
         std::string("f(x[1], a[1]) { f = ") + repeat("(", n) + std::string("1") + repeat(")", n) + "; }"},
        {"right operands",
         std::string("f(x[1], a[1]) { f = ") + repeat("1 + (", n - 1) + std::string("1") + repeat(")", n - 1) + "; }"},
        {"left chain", std::string("f(x[1], a[1]) { f = 1") + repeat(" + 1", n - 1) + "; }"},
        {"signs", std::string("f(x[1], a[1]) { f = ") + repeat("- ", n - 1) + "1; }"},
        {"built-in calls", std::string("f(x[1], a[1]) { f = ") + repeat("atan2(1, ", n - 1) + std::string("1") +
                               repeat(")", n - 1) + "; }"},
        {"indices",
         std::string("f(x[1], a[1]) { f = ") + repeat("x[", n - 1) + std::string("1") + repeat("]", n - 1) + "; }"},
        {"conditions", std::string("f(x[1], a[1]) { if ") + repeat("(", n - 1) + std::string("1") + repeat(")", n - 1) +
                           " then endif; f = 1; }"},
        {"statements",
         std::string("f(x[1], a[1]) { ") + repeat("while 0 loop ", n) + repeat("endloop; ", n) + "f = 1; }"},
        {"body calls", calls},
    };
}
