// Model loading, the body of initialize: load line, library and
// model files, selection and linking of the named body, its frame, and the
// one-message error report.
#include "plugin/loader.h"

#include <cstdio>
#include <cstring>

#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "frontend/parser.h"
#include "plugin/load_line.h"
#include "plugin/messages.h"
#include "plugin/model_state.h"
#include "plugin/source_file.h"

namespace {

// How many of the host's parameter values initialize copies at most.
constexpr int32_t MAX_PARAMETERS = KORVATEL_PARAMETER_COUNT;
// Size of the buffer the report's text is formatted in.
constexpr size_t REPORT_BUFFER = 2048;

// What a report appends to its message.
enum ReportForm { REPORT_ALONE, REPORT_FILE, REPORT_LINE, REPORT_OBJECT };

// The working items of one initialize call, all released before it returns.
struct Load {
    LoadLine request;
    BodyList library_bodies;
    ErrorList library_errors;
    BodyList program_bodies;
    ErrorList program_errors;
    const char *message;  // the failure, none while all goes well
    ReportForm form;
    const char *name;  // file or object name of REPORT_FILE and REPORT_OBJECT
    int32_t line;      // source line of REPORT_LINE
};

int fail(Load *load, const char *message, ReportForm form = REPORT_ALONE, const char *name = nullptr,
         int32_t line = 0) {
    load->message = message;
    load->form = form;
    load->name = name;
    load->line = line;
    return 0;
}

// Reads and compiles one file into bodies and errors.
int compile_file(Load *load, const char *name, BodyList *bodies, ErrorList *errors, const BodyList *library,
                 const char *cannot_load, const char *syntax_error) {
    char *text = nullptr;
    switch (read_source_file(name, &text)) {
        case SOURCE_READ: break;
        case SOURCE_CANNOT_OPEN: return fail(load, cannot_load, REPORT_FILE, name);
        case SOURCE_NO_MEMORY: return fail(load, MSG_NO_MEMORY_FOR_PARSING);
    }
    const int parsed = parse_file(text, bodies, errors, library);
    kv_free(text);
    if (!parsed) return fail(load, MSG_NO_MEMORY_FOR_PARSING);
    // Only the first compile error is reported, by its line.
    if (errors->head) return fail(load, syntax_error, REPORT_LINE, nullptr, errors->head->line);
    return 1;
}

const Body *select_body(const BodyList *bodies, const char *object) {
    for (const BodyNode *node = bodies->head; node; node = node->next)
        if (node->body->name && std::strcmp(node->body->name, object) == 0) return node->body;
    return nullptr;
}

// Links the selected body into the state and gives it a frame with room for
// every nested call, holding the host's parameter values.
int prepare_state(Load *load, ModelState *state, const Body *selected, const double *parameters) {
    state->body = body_copy(selected);
    if (!state->body) return fail(load, MSG_MEMORY_ALLOCATION);
    const Body *body = state->body;
    const size_t slots = static_cast<size_t>(body->frame_size) + static_cast<size_t>(body->call_reserve);
    state->frame = static_cast<double *>(kv_malloc(sizeof(double) * slots));
    if (!state->frame) return fail(load, MSG_MEMORY_ALLOCATION);
    state->unassigned = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * slots));
    if (!state->unassigned) return fail(load, MSG_MEMORY_ALLOCATION);
    for (size_t i = 0; i < slots; i++) {
        state->frame[i] = 0.0;
        state->unassigned[i] = 1;
    }
    int32_t copied = body->x_size + body->a_size;
    if (copied > MAX_PARAMETERS) copied = MAX_PARAMETERS;
    for (int32_t i = 0; parameters && i < copied; i++) state->frame[i] = parameters[i];
    return 1;
}

int check_components(Load *load, ModelState *state) {
    const LoadLine &s = load->request;
    const int32_t n = state->body->x_size;
    if (s.x < 1 || s.x > n || s.y < 1 || s.y > n || s.z < 1 || s.z > n || s.x == s.y || s.y == s.z || s.x == s.z)
        return fail(load, MSG_BAD_COMPONENTS);
    state->x_slot = s.x - 1;
    state->y_slot = s.y - 1;
    state->z_slot = s.z - 1;
    return 1;
}

int load_steps(Load *load, ModelState *state, const HostFunctionRecord *record) {
    const int scanned = scan_load_line(record->spec_line, &load->request);
    if (const char *problem = load_line_problem(scanned, &load->request)) return fail(load, problem);
    if (load->request.library &&
        !compile_file(load, load->request.library, &load->library_bodies, &load->library_errors, nullptr,
                      MSG_CANNOT_LOAD_LIBRARY, MSG_LIBRARY_SYNTAX_ERROR))
        return 0;
    if (!compile_file(load, load->request.program, &load->program_bodies, &load->program_errors, &load->library_bodies,
                      MSG_CANNOT_LOAD_INPUT, MSG_INPUT_SYNTAX_ERROR))
        return 0;
    // Only bodies of the model file can be selected, never library bodies.
    const Body *selected = select_body(&load->program_bodies, load->request.object);
    if (!selected) return fail(load, MSG_OBJECT_NOT_FOUND, REPORT_OBJECT, load->request.object);
    if (!prepare_state(load, state, selected, record->parameters)) return 0;
    return check_components(load, state);
}

// Writes the report file; nothing is written when it cannot be created.
void write_report(const Load *load) {
    char text[REPORT_BUFFER];
    switch (load->form) {
        case REPORT_ALONE: std::snprintf(text, sizeof text, "%s", load->message); break;
        case REPORT_FILE: std::snprintf(text, sizeof text, "%s\n File: %s", load->message, load->name); break;
        case REPORT_LINE: std::snprintf(text, sizeof text, "%s\n Line: %d", load->message, load->line); break;
        case REPORT_OBJECT: std::snprintf(text, sizeof text, "%s\n Object: %s", load->message, load->name); break;
    }
    FILE *report = std::fopen(REPORT_FILE_NAME, "w");
    if (!report) return;
    std::fprintf(report, "%s\n", text);
    std::fclose(report);
}

}  // namespace

int load_model(HostFunctionRecord *record) {
    if (!record) return 0;
    ModelState *state = model_state_create();
    if (!state) return 0;  // nothing to report with, nothing to release
    Load load;
    load_line_reset(&load.request);
    bodies_reset(&load.library_bodies);
    errors_reset(&load.library_errors);
    bodies_reset(&load.program_bodies);
    errors_reset(&load.program_errors);
    load.message = nullptr;
    load.form = REPORT_ALONE;
    load.name = nullptr;
    load.line = 0;

    const int loaded = load_steps(&load, state, record);
    if (!loaded) write_report(&load);  // before the names it may quote are released

    bodies_release(&load.library_bodies);
    errors_release(&load.library_errors);
    bodies_release(&load.program_bodies);
    errors_release(&load.program_errors);
    load_line_release(&load.request);
    if (!loaded) {
        model_state_release(state);
        return 0;
    }
    model_state_translate(state);
    // A record initialized again gives up the state it held: the new one is
    // in place before the old is released, so the record never names freed
    // memory.
    ModelState *old = static_cast<ModelState *>(record->state);
    record->state = state;
    model_state_release(old);
    return 1;
}
