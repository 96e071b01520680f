// korvatel eval: the value of a model at points given on the command line
// or read from standard input. The model runs in the core library linked
// into this program, the same code as the plug-in's, so a point that fails
// shows its run-time error with the position in the source; with --plugin
// the plug-in shows only the value, as a host sees it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "host/diagnostics.h"
#include "host/numbers.h"
#include "host/output.h"
#include "host/printable.h"
#include "host/session.h"

namespace {

// "x y z" or "x,y,z"; 1 with the point, 0 when the line holds something else.
int parse_point(std::string line, double p[3]) {
    for (char &c : line)
        if (c == ',' || c == '\t') c = ' ';
    std::istringstream in(line);
    std::string rest;
    if (!(in >> p[0] >> p[1] >> p[2])) return 0;
    return !(in >> rest);
}

}  // namespace

int command_eval(const EvalOptions &o) {
    std::vector<std::array<double, 3>> points;
    for (const std::string &text : o.at) {
        std::vector<double> v;
        std::string why;
        if (!parse_reals(text, 3, &v, &why))
            return error_report(error_of(ERROR_USAGE, "--at takes a point as X,Y,Z: " + why));
        points.push_back({v[0], v[1], v[2]});
    }
    Session s;
    Error error;
    if (!session_open(&s, o.model, FIELD_CORE, &error) || !session_open_field(&s, &error))
        return session_fail(&s, error);
    int failures = 0;
    int written = 1;  // standard output takes the values
    auto evaluate = [&](const double p[3]) {
        double v = field_evaluate(&s.field, p);
        std::printf("%s\n", shortest(v).c_str());
        if (!standard_output_flush(&error)) written = 0;
        if (v != KORVATEL_FAILED_VALUE) return;
        int32_t line = 0, column = 0;
        const char *message = field_last_error(&s.field, &line, &column);
        failures++;
        if (!message) return;
        std::fputs(runtime_error_text(s.library, s.model, message, line, column, p).c_str(), stderr);
    };
    if (!o.at.empty()) {
        for (size_t i = 0; i < points.size() && written; i++) evaluate(points[i].data());
    } else {
        if (isatty(STDIN_FILENO) && !o.model.quiet)
            std::fprintf(stderr, "korvatel: reading points from standard input, one 'x y z' a line; end with Ctrl-D\n");
        std::string line;
        int number = 0;
        while (written && std::getline(std::cin, line)) {
            number++;
            size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#') continue;
            double p[3];
            if (!parse_point(line, p))
                return session_fail(&s, error_of(ERROR_USAGE, "standard input, line " + std::to_string(number) +
                                                                  ": expected 'x y z', got " + printable_quoted(line)));
            evaluate(p);
        }
    }
    session_close(&s);
    if (!written) return error_report(error);
    return failures ? EXIT_MODEL_FAILED : 0;
}
