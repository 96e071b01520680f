// The command-line options of mesh and render, for korvatel and for the
// MPI driver korvatel-mpi (which splits the work itself: no --tile, and one
// worker per rank unless --jobs says otherwise).
#pragma once
#include <CLI/CLI.hpp>

#include "tools/commands.h"

void add_model_options(CLI::App *command, ModelOptions *options, bool geometry);
CLI::App *add_mesh_command(CLI::App *app, MeshOptions *mesh, int mpi);
CLI::App *add_render_command(CLI::App *app, RenderOptions *render, int mpi);
