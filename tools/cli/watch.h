// Watch mode of korvatel mesh and render: the command runs again, as a
// child process of its own, on every save of the model or its library
// (the viewer's watcher), a run in progress stopped first; until Ctrl-C.
#pragma once
#include <string>
#include <vector>

#include "host/session.h"

// Refuses what cannot be watched (--tile, -o -, no model file); 1, or 0
// with *error set (a usage error).
int watch_check(const ModelOptions &model, const std::string &output, const std::string &tile, Error *error);
// Runs korvatel with arguments (the command line less --watch) now and
// after every save of the model's files, until SIGINT, SIGTERM or SIGHUP;
// exit status 0 then, or 2 when the files cannot be watched.
int watch_command(const std::vector<std::string> &arguments, const ModelOptions &model);
