// Fuzz target: the evaluator on bodies that compile. The bytes drive a
// structure-aware generator (model_generator.h) whose files always
// compile; a file that does not is itself a finding (the generator and the
// front end disagree on the grammar). Every body of the file is linked and
// run at a few points under the fuzzers' work budget, with parameter values
// and coordinates drawn from the bytes: ordinary, huge, tiny, infinite and
// not a number.
#include <cstdio>

#include "fuzz_support.h"
#include "frontend/parser.h"
#include "model_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<double> parameters(24);
    for (double &p : parameters) p = fuzz::coordinate(in.ConsumeIntegral<uint8_t>());
    const int32_t points = in.ConsumeIntegralInRange<int32_t>(1, 3);
    std::vector<double> coordinates(3 * static_cast<size_t>(points));
    for (double &c : coordinates) c = fuzz::coordinate(in.ConsumeIntegral<uint8_t>());

    fuzz::ModelGenerator generator(&in);
    const std::string text = generator.file();
    static const bool print = std::getenv("KORVATEL_FUZZ_PRINT") != nullptr;  // to look at what is generated
    if (print) std::fprintf(stderr, "----\n%s", text.c_str());
    BodyList bodies;
    ErrorList errors;
    if (parse_file(text.c_str(), &bodies, &errors, nullptr) != 1 || errors.head) {
        std::fprintf(stderr, "generated file does not compile: %s at %d:%d\n%s\n",
                     errors.head ? errors.head->message : "(out of memory)", errors.head ? errors.head->line : 0,
                     errors.head ? errors.head->column : 0, text.c_str());
        std::abort();
    }
    for (const BodyNode *n = bodies.head; n; n = n->next) {
        fuzz::check_body(n->body);
        fuzz::Linked linked(n->body, parameters.data(), parameters.size());
        if (!linked.body) std::abort();
        for (int32_t p = 0; p < points; p++) {
            double value = 0.0;
            EvalError error{nullptr, 0, 0};
            const int ok = linked.run(&coordinates[3 * static_cast<size_t>(p)], &value, &error);
            if (print) std::fprintf(stderr, "%s: %s %.17g\n", n->body->name, ok ? "value" : error.message, value);
        }
    }
    bodies_release(&bodies);
    errors_release(&errors);
    return 0;
}
