// Fuzz target: parse_file on arbitrary bytes. Without a NUL the whole input
// is a model file compiled without a library; otherwise the text before the
// first NUL is a library file and the text after it a model file compiled
// with the library's bodies. Every compiled body is linked (deep-copied)
// and released. A text that compiles is compiled once more with one of its
// allocations failing, which must give the out-of-memory result with both
// lists empty and nothing leaked.
#include "frontend/parser.h"
#include "fuzz_support.h"

namespace {

// Dies unless the lists are what parse_file promises for its result.
void check_result(int result, const BodyList *bodies, const ErrorList *errors) {
    if (result == 0 && (bodies->head || errors->head)) std::abort();
    if (result == 1 && errors->head && bodies->head) std::abort();
    for (const ErrorEntry *e = errors->head; e; e = e->next)
        if (!e->message || e->line < 1 || e->column < 1) std::abort();
    for (const BodyNode *n = bodies->head; n; n = n->next) {
        fuzz::check_body(n->body);
        Body *copy = body_copy(n->body);
        if (!copy) std::abort();
        body_release(&copy);
    }
}

// Compiles text; returns the number of allocations it made when it
// compiled, 0 otherwise.
long compile(const std::string &text, BodyList *bodies, ErrorList *errors, const BodyList *library) {
    const long before = kv_alloc_count();
    const int result = parse_file(text.c_str(), bodies, errors, library);
    const long used = kv_alloc_count() - before;
    check_result(result, bodies, errors);
    return result == 1 && !errors->head ? used : 0;
}

// The same text with allocation `n` (from 1) failing.
void compile_failing(const std::string &text, const BodyList *library, long n) {
    BodyList bodies;
    ErrorList errors;
    kv_alloc_fail_at(n);
    const int result = parse_file(text.c_str(), &bodies, &errors, library);
    kv_alloc_fail_at(0);
    if (result != 0 || bodies.head || errors.head) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = fuzz::split(data, size, 2);
    const bool with_library = parts.size() == 2;
    const uint64_t h = fuzz::hash(data, size);

    BodyList library;
    ErrorList library_errors;
    bodies_reset(&library);
    errors_reset(&library_errors);
    if (with_library) {
        const long used = compile(parts[0], &library, &library_errors, nullptr);
        if (used) compile_failing(parts[0], nullptr, 1 + static_cast<long>(h % static_cast<uint64_t>(used)));
    }
    if (!library_errors.head) {
        BodyList bodies;
        ErrorList errors;
        const std::string &model = parts.back();
        const BodyList *lib = with_library ? &library : nullptr;
        const long used = compile(model, &bodies, &errors, lib);
        if (used) compile_failing(model, lib, 1 + static_cast<long>((h >> 20) % static_cast<uint64_t>(used)));
        bodies_release(&bodies);
        errors_release(&errors);
    }
    bodies_release(&library);
    errors_release(&library_errors);
    return 0;
}
