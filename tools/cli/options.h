// Every command's options, declared in one place: the records they fill
// and the commands of the parser, with their help texts. korvatel-mpi
// declares its mesh and render with the same functions (mpi set: no
// --tile, and one worker per rank unless --jobs says otherwise).
#pragma once
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/session.h"
#include "jobs/mesh_job.h"
#include "jobs/render_job.h"
#include "view/view.h"

struct CheckOptions {
    std::string model;
    std::string library;
    bool json = false;
};

struct EvalOptions {
    ModelOptions model;
    std::vector<std::string> at;
};

struct MergeOptions {
    std::vector<std::string> tiles;
    std::string output;  // "-": standard output
    std::string format;  // mesh tiles: a name of MESH_FORMATS; empty: by -o's extension
    std::string unit;    // mesh tiles written as 3MF: --unit; empty: millimetres
    bool quiet = false;
    bool allow_failures = false;
    std::string memory;      // --memory as written; empty: the machine's figures
    SummaryOptions summary;  // --verbose, --json
};

CLI::App *add_check_command(CLI::App *app, CheckOptions *check);
CLI::App *add_eval_command(CLI::App *app, EvalOptions *eval);
CLI::App *add_mesh_command(CLI::App *app, MeshOptions *mesh, int mpi);
CLI::App *add_render_command(CLI::App *app, RenderOptions *render, int mpi);
CLI::App *add_merge_command(CLI::App *app, MergeOptions *merge);
CLI::App *add_view_command(CLI::App *app, ViewOptions *view);
