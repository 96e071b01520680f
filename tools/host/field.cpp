// The three kinds of field source behind one interface.
#include "host/field.h"

#include <cmath>
#include <cstring>

#include "host/messages.h"
#include "plugin/model_access.h"

// The core library linked into this program carries its own copy of the
// three exports (and of all process-wide state), independent of any
// plug-in loaded with dlopen.
extern "C" double initialize(HostFunctionRecord *record);
extern "C" double Korvatel(HostEvalRecord *record, const double *point);
extern "C" double finish(HostFunctionRecord *record);

static_assert(FIELD_BATCH_POINTS == BATCH_POINTS);

const char *const TEST_FIELD_NAMES[TEST_FIELD_COUNT] = {"sphere", "torus", "cylinder", "drift"};

int test_field_find(const std::string &name) {
    for (int i = 0; i < TEST_FIELD_COUNT; i++)
        if (name == TEST_FIELD_NAMES[i]) return i;
    return -1;
}

void field_reset(FieldSource *field) {
    field->kind = FIELD_TEST;
    field->plugin = nullptr;
    field->spec_line.clear();
    field->parameters.assign(KORVATEL_PARAMETER_COUNT, 0.0);
    field->test_field = TEST_SPHERE;
    std::memset(&field->record, 0, sizeof field->record);
    std::memset(&field->eval_record, 0, sizeof field->eval_record);
    field->is_open = 0;
    field->calls = 0;
    field->evaluations = 0;
    field->published = nullptr;
}

int field_open(FieldSource *field) {
    field->calls = 0;
    if (field->kind == FIELD_TEST) {
        field->is_open = 1;
        return 1;
    }
    // The plug-in reads up to KORVATEL_PARAMETER_COUNT parameters, whatever
    // the model needs.
    if (field->parameters.size() < KORVATEL_PARAMETER_COUNT) field->parameters.resize(KORVATEL_PARAMETER_COUNT, 0.0);
    std::memset(&field->record, 0, sizeof field->record);
    field->record.parameters = field->parameters.data();
    field->record.spec_line = field->spec_line.c_str();
    field->eval_record.function_record = &field->record;
    double status = field->kind == FIELD_PLUGIN ? field->plugin->initialize(&field->record)
                                                : initialize(&field->record);
    field->is_open = status == 0.0;
    return field->is_open;
}

namespace {

// Analytic fields, positive inside. The drift field carries state from one
// point to the next, as a model that writes into its parameters does: its
// value depends on how many points this open has seen.
double test_value(FieldSource *field, const double p[3]) {
    const double x = p[0], y = p[1], z = p[2];
    switch (field->test_field) {
        case TEST_SPHERE: return 1.0 - x * x - y * y - z * z;
        case TEST_TORUS: {
            const double big = 0.7, small = 0.3;
            return small * small - x * x - y * y - z * z - big * big + 2.0 * big * std::sqrt(x * x + y * y);
        }
        case TEST_CYLINDER: return 0.25 - x * x - y * y;
        case TEST_DRIFT: return 1.0 - x * x - y * y - z * z + 1e-7 * static_cast<double>(field->calls);
        default: return KORVATEL_FAILED_VALUE;
    }
}

}  // namespace

double field_evaluate(FieldSource *field, const double p[3]) {
    field->calls++;
    field->evaluations++;
    if (field->published) field->published->store(field->evaluations, std::memory_order_relaxed);
    switch (field->kind) {
        case FIELD_PLUGIN: return field->plugin->evaluate(&field->eval_record, p);
        case FIELD_CORE: return Korvatel(&field->eval_record, p);
        case FIELD_TEST: return test_value(field, p);
    }
    return KORVATEL_FAILED_VALUE;
}

void field_evaluate_batch(FieldSource *field, const double *points, int32_t count, double *values) {
    if (field->kind != FIELD_CORE) {
        for (int32_t i = 0; i < count; i++) values[i] = field_evaluate(field, points + 3 * i);
        return;
    }
    field->calls += count;
    field->evaluations += count;
    if (field->published) field->published->store(field->evaluations, std::memory_order_relaxed);
    // Every value is written, the failed ones as the point path gives them.
    model_evaluate_batch(&field->record, points, count, values);
}

void field_batch_prepare(FieldSource *field) {
    if (field->kind != FIELD_CORE || !field->is_open) return;
    model_evaluate_batch(&field->record, nullptr, 0, nullptr);
    field->batch_width = model_batch_width(&field->record);
}

std::string field_path_text(const FieldSource &field, int batched) {
    switch (field.kind) {
        case FIELD_PLUGIN: return MSG_PATH_PLUGIN;
        case FIELD_TEST: return MSG_PATH_TEST;
        case FIELD_CORE:
            return batched && field.batch_width > 1 ? std::to_string(field.batch_width) + MSG_PATH_CORE_MANY
                                                    : MSG_PATH_CORE_ONE;
    }
    return {};
}

void field_close(FieldSource *field) {
    if (!field->is_open) return;
    if (field->kind == FIELD_PLUGIN) field->plugin->finish(&field->record);
    if (field->kind == FIELD_CORE) finish(&field->record);
    field->is_open = 0;
}

const char *field_last_error(const FieldSource *field, int32_t *line, int32_t *column) {
    const EvalError *error = field->kind == FIELD_CORE ? model_last_error(&field->record) : nullptr;
    if (!error) return nullptr;
    *line = error->line;
    *column = error->column;
    return error->message;
}
