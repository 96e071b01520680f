/* The host interface of the Korvatel plug-in: the two records a host
 * renderer passes and the three exported entry points. C-compatible.
 *
 * A host fills a HostFunctionRecord with its parameter values and a
 * specification line, calls initialize once (0.0 on success, 1.0 on failure
 * with the reason in the file "Korvatel.err" of the current directory), then
 * Korvatel once per point, then finish. The calls are not re-entrant: one
 * thread at a time for all models of the process. */
#ifndef KORVATEL_HOST_H
#define KORVATEL_HOST_H

#include <stddef.h>

/* The contract between a host and the plug-in, in one place. */
#define KORVATEL_FAILED_VALUE (-1e100)      /* Korvatel's value at a point where the model fails */
#define KORVATEL_PARAMETER_COUNT 100        /* parameters initialize copies (x, then a) */
#define KORVATEL_REPORT_FILE "Korvatel.err" /* initialize's failure report, in the current directory */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostFunctionRecord {
    void *reserved0;          /* the host's */
    const double *parameters; /* read once by initialize */
    void *reserved1;          /* the host's */
    const char *spec_line;    /* read by initialize */
    void *state;              /* the model's state, owned by the plug-in */
} HostFunctionRecord;

typedef struct HostEvalRecord {
    unsigned char reserved[88]; /* the host's */
    HostFunctionRecord *function_record;
} HostEvalRecord;

double initialize(HostFunctionRecord *record);
double Korvatel(HostEvalRecord *record, const double *point); /* point: x, y, z */
double finish(HostFunctionRecord *record);

#ifdef __cplusplus
}
#define KORVATEL_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define KORVATEL_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* With 4-byte pointers this is the 32-bit host layout (offsets 4, 12, 16
 * and 88); with 8-byte pointers its natural widening (8, 24, 32 and 88). */
KORVATEL_STATIC_ASSERT(offsetof(HostFunctionRecord, parameters) == (sizeof(void *) == 4 ? 4 : 8), "parameters offset");
KORVATEL_STATIC_ASSERT(offsetof(HostFunctionRecord, spec_line) == (sizeof(void *) == 4 ? 12 : 24), "spec_line offset");
KORVATEL_STATIC_ASSERT(offsetof(HostFunctionRecord, state) == (sizeof(void *) == 4 ? 16 : 32), "state offset");
KORVATEL_STATIC_ASSERT(offsetof(HostEvalRecord, function_record) == 88, "function_record offset");

#endif
