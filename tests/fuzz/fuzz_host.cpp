// Fuzz target: the whole plug-in as a host drives it. The input is cut at
// its NUL bytes into a library text, a model text, a specification line
// and a few bytes choosing points and parameter values. The two texts are
// written as the files "lib.kv" and "model.kv" of a private working
// directory (where the report "Korvatel.err" also goes); the line names
// them, or anything else. Then initialize, the evaluation export at up to
// four points, and finish, all through the three exports.
//
// The export runs a model without a work limit, as a host needs, so a
// model with an endless loop would hang the fuzzer. Loops and integer
// powers come only from "while" and "^" in the texts: a model whose texts
// hold neither is evaluated through the export itself; any other is
// evaluated by model_state_evaluate, the call the export makes after
// lifting the limit, under the fuzzers' work budget.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "korvatel/host.h"
#include "plugin/model_state.h"

namespace {

std::string directory;

void write_file(const char *name, const std::string &text) {
    FILE *file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::fclose(file);
}

void remove_directory() {
    std::remove("lib.kv");
    std::remove("model.kv");
    std::remove("Korvatel.err");
    if (!directory.empty()) rmdir(directory.c_str());
}

// Whether a text could make a run loop or multiply without limit.
bool may_run_long(const std::string &text) {
    if (text.find('^') != std::string::npos) return true;
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("while") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/korvatel-fuzz-host-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    directory = pattern;
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = fuzz::split(data, size, 4);
    const std::string library = parts.size() > 0 ? parts[0] : std::string();
    const std::string model = parts.size() > 1 ? parts[1] : std::string();
    const std::string line = parts.size() > 2 ? parts[2] : std::string();
    const std::string choices = parts.size() > 3 ? parts[3] : std::string();
    write_file("lib.kv", library);
    write_file("model.kv", model);

    // Parameter values: the choice bytes over and over, or a fixed grid.
    std::vector<double> parameters(120);
    for (size_t i = 0; i < parameters.size(); i++)
        parameters[i] = choices.empty() ? 0.25 * static_cast<double>(i % 8)
                                        : fuzz::coordinate(static_cast<uint8_t>(choices[i % choices.size()]));

    HostFunctionRecord record{};
    record.parameters = parameters.data();
    record.spec_line = line.c_str();
    const double loaded = initialize(&record);
    HostEvalRecord eval{};
    eval.function_record = &record;
    const double origin[3] = {0.0, 0.0, 0.0};
    if (loaded == 1.0) {
        if (record.state) std::abort();  // a failure leaves the record as it was
        if (Korvatel(&eval, origin) != -1e100) std::abort();
        return 0;
    }
    if (loaded != 0.0 || !record.state) std::abort();

    const bool bounded = !may_run_long(library) && !may_run_long(model);
    size_t points = choices.size() / 3;
    if (points > 4) points = 4;
    if (points == 0) points = 1;
    for (size_t p = 0; p < points; p++) {
        double point[3] = {0.0, 0.0, 0.0};
        for (size_t k = 0; k < 3 && 3 * p + k < choices.size(); k++)
            point[k] = fuzz::coordinate(static_cast<uint8_t>(choices[3 * p + k]));
        if (bounded) {
            Korvatel(&eval, point);
        } else {
            ModelState *state = static_cast<ModelState *>(record.state);
            double value = 0.0;
            work_budget = fuzz::RUN_WORK;
            model_state_evaluate(state, point, &value);
            work_budget = UNLIMITED_WORK;
        }
    }
    if (finish(&record) != 0.0 || record.state) std::abort();
    if (finish(&record) != 0.0) std::abort();  // a second finish changes nothing
    return 0;
}
