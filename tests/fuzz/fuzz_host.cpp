// Fuzz target: the whole plug-in as a host drives it. The input is cut at
// its NUL bytes into a library text, a model text, a load line
// and a few bytes choosing points and parameter values. The two texts are
// written as the files "lib.kv" and "model.kv" of a private working
// directory (where the report "Korvatel.err" also goes); the line names
// them, or anything else. Then initialize, the evaluation export at up to
// four points, and finish, all through the three exports. The report must
// hold one of initialize's messages after a failure and be absent after a
// success.
//
// The export runs a model without a work limit, as a host needs, so a
// model that is meant to run long would be reported as a hang. Two kinds
// of model are: those with loops or integer powers, which come only from
// "while" and "^" in the texts, and those whose code, run once, does
// too much, such as bodies that each call the one before twice (a chain of
// 40 is 2^40 runs) or many primitive calls over huge arrays. The second
// kind is measured on the linked body before any point is evaluated (an
// upper bound of the work of one run, see fuzz::run_cost). A model of neither
// kind is evaluated through the export itself. A model with loops or
// powers is evaluated by model_state_evaluate, the call the export makes
// after lifting the limit, under a work budget that keeps loop passes
// times the cost of a pass bounded. A model too costly even for one run
// is only loaded and finished.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "korvatel/host.h"
#include "plugin/messages.h"
#include "plugin/model_state.h"

namespace {

std::string directory;  // private: the model files and the report
// The fuzzer's own working directory. Each input runs in the private one
// and returns here, so that paths given to libFuzzer keep their meaning (a
// crash while an input runs is written to -artifact_prefix, which should
// therefore be absolute).
int home = -1;

void write_file(const char *name, const std::string &text) {
    FILE *file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::fclose(file);
}

void remove_directory() {
    for (const char *name : {"lib.kv", "model.kv", "Korvatel.err"}) std::remove((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

// A failed initialize leaves exactly one of its messages in the report,
// alone or with its second line; a successful one writes none.
void check_report(bool failed) {
    FILE *file = std::fopen(REPORT_FILE_NAME, "rb");
    if (!failed) {
        if (file) std::abort();
        return;
    }
    if (!file) std::abort();
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    static const char *const messages[] = {MSG_WRONG_LOAD_LINE,
                                           MSG_X_ABSENT,
                                           MSG_Y_ABSENT,
                                           MSG_Z_ABSENT,
                                           MSG_FILE_NAME_ABSENT,
                                           MSG_FUNCTION_NAME_ABSENT,
                                           MSG_CANNOT_LOAD_LIBRARY,
                                           MSG_NO_MEMORY_FOR_PARSING,
                                           MSG_LIBRARY_SYNTAX_ERROR,
                                           MSG_CANNOT_LOAD_INPUT,
                                           MSG_INPUT_SYNTAX_ERROR,
                                           MSG_OBJECT_NOT_FOUND,
                                           MSG_MEMORY_ALLOCATION,
                                           MSG_BAD_COMPONENTS};
    for (const char *message : messages) {
        const size_t n = std::strlen(message);
        if (std::strncmp(text, message, n) != 0 || text[n] != '\n') continue;
        const char *rest = text + n + 1;
        if (*rest == '\0' || std::strncmp(rest, " File: ", 7) == 0 || std::strncmp(rest, " Line: ", 7) == 0 ||
            std::strncmp(rest, " Object: ", 9) == 0)
            return;
    }
    std::abort();
}

// Whether a text could make a run loop or multiply without limit.
bool may_run_long(const std::string &text) {
    if (text.find('^') != std::string::npos) return true;
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("while") != std::string::npos;
}

void run_input(const uint8_t *data, size_t size) {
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
    std::remove(REPORT_FILE_NAME);
    const double loaded = initialize(&record);
    check_report(loaded == 1.0);
    HostEvalRecord eval{};
    eval.function_record = &record;
    const double origin[3] = {0.0, 0.0, 0.0};
    if (loaded == 1.0) {
        if (record.state) std::abort();  // a failure leaves the record as it was
        if (Korvatel(&eval, origin) != -1e100) std::abort();
        return;
    }
    if (loaded != 0.0 || !record.state) std::abort();

    const double cost = fuzz::run_cost(static_cast<ModelState *>(record.state)->body);
    const bool loops = may_run_long(library) || may_run_long(model);
    size_t points = cost > fuzz::MAX_RUN_COST ? 0 : choices.size() / 3;
    if (points > 4) points = 4;
    if (points == 0 && cost <= fuzz::MAX_RUN_COST) points = 1;
    for (size_t p = 0; p < points; p++) {
        double point[3] = {0.0, 0.0, 0.0};
        for (size_t k = 0; k < 3 && 3 * p + k < choices.size(); k++)
            point[k] = fuzz::coordinate(static_cast<uint8_t>(choices[3 * p + k]));
        if (!loops) {
            Korvatel(&eval, point);
        } else {
            ModelState *state = static_cast<ModelState *>(record.state);
            double value = 0.0;
            work_budget = fuzz::budget_for(cost);
            model_state_evaluate(state, point, &value);
            work_budget = UNLIMITED_WORK;
        }
    }
    if (finish(&record) != 0.0 || record.state) std::abort();
    if (finish(&record) != 0.0) std::abort();  // a second finish changes nothing
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/korvatel-fuzz-host-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    directory = pattern;
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0) std::abort();
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (chdir(directory.c_str()) != 0) std::abort();
    run_input(data, size);
    if (fchdir(home) != 0) std::abort();
    return 0;
}
