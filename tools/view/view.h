// korvatel view: a live preview of a model in the browser. The command
// serves one page on 127.0.0.1, watches the model and library files and,
// on every save or change in the page, runs korvatel check and then
// korvatel mesh (coarse, then fine) as child processes, pushing each mesh
// to the page.
#pragma once
#include <string>
#include <vector>

struct ViewOptions {
    std::string model;
    std::string object;
    std::string library;
    std::string xyz;
    std::vector<std::string> params;  // --param as written: a number, or several separated by commas, each
    std::string bounds;
    std::string view = "30,25";
    int port = 0;      // 0: any free port
    int open = 0;      // hand the page to the desktop's browser
    std::string jobs;  // worker processes of each mesh, as written; empty: the mesh command's default
    std::string plugin;
};

int command_view(const ViewOptions &options);
