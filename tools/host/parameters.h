// Named parameters: the annotations a model file gives its bodies'
// parameters in comments, which the plug-in skips as every comment, and
// the values of a run made from them, from --param (positional or
// NAME=VALUE) and from a parameter file's named set (--params, --set).
//
//     -- param a[1] teeth = 12, 6 .. 40 step 1: number of teeth
//     --   further lines of the description, indented two blanks
//
// An annotation belongs to the first body whose header follows it; one
// inside a body's block, or after the last body, is a warning. The front
// end does not read them, so they never change what the plug-in compiles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/compile.h"
#include "host/status.h"

struct ParameterInfo {
    int32_t index = 0;  // a[index], from 1
    std::string name;   // lower case, as the language reads names
    int has_default = 0, has_range = 0, has_step = 0;
    double value = 0.0;            // the default, where given
    double lo = 0.0, hi = 0.0;     // the range, where given
    double step = 0.0;             // where given
    std::string description;       // its lines joined by blanks
    int32_t line = 0, column = 0;  // of the annotation
    int32_t index_column = 0, name_column = 0, default_column = 0;
};

struct BodyParameters {
    std::string body;                       // lower case
    std::vector<ParameterInfo> parameters;  // in the order the annotations stand
};

// A fault of an annotation: a warning, not a compile error.
struct ParameterWarning {
    int32_t line, column;
    std::string message;
};

// The annotations of a compiled file (its text and bodies); the faults go
// to warnings, the annotation at fault left out.
std::vector<BodyParameters> parameters_read(const CompiledFile &file, std::vector<ParameterWarning> *warnings);
// The annotated parameters of body, or null.
const BodyParameters *parameters_of(const std::vector<BodyParameters> &all, const std::string &body);
// Every warning of file as check prints them: FILE:LINE:COLUMN: warning:
// MESSAGE with the source line and a caret; empty without any.
std::string parameter_warnings_text(const CompiledFile &file, const std::vector<ParameterWarning> &warnings);

// What a run asks for: --param items as written (numbers, several
// separated by commas, or NAME=VALUE), --params FILE and --set NAME.
struct ParameterRequest {
    std::vector<std::string> items;
    std::string file;
    std::string set;
};

// The body's a values: the defaults, then the set of the parameter file,
// then --param, positional from a[1] on and named by their annotations.
// a_size < 0: the body is unknown (positional values only). 1 with
// *values (a_size long, or as many as given), or 0 with *error set: a
// name no annotation gives (with the nearest), a value given twice, more
// values than a has, a file or a set that cannot be read.
int parameters_resolve(const ParameterRequest &request, const BodyParameters *annotated, int32_t a_size,
                       const std::string &body, std::vector<double> *values, Error *error);
