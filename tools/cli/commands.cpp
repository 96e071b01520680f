// The rows of korvatel's commands.
#include "cli/commands.h"

namespace {

// The options of a watched command, checked once before the first run.
int mesh_options_check(const CommandOptions &o, Error *error) {
    MeshJob job;
    return mesh_prepare(o.mesh, &job, 1, 1, error);
}

int render_options_check(const CommandOptions &o, Error *error) {
    RenderJob job;
    return render_prepare(o.render, &job, 1, 1, error);
}

}  // namespace

const CommandRow COMMANDS[] = {
    {[](CLI::App *a, CommandOptions *o) { return add_check_command(a, &o->check); },
     [](const CommandOptions &o) { return command_check(o.check); }},
    {[](CLI::App *a, CommandOptions *o) { return add_eval_command(a, &o->eval); },
     [](const CommandOptions &o) { return command_eval(o.eval); }},
    {[](CLI::App *a, CommandOptions *o) { return add_mesh_command(a, &o->mesh, 0); },
     [](const CommandOptions &o) {
         if (!o.mesh.watch) return command_mesh(o.mesh);
         return command_watched(o.arguments, o.mesh.model, o.mesh.output, o.mesh.tile, mesh_options_check, o);
     }},
    {[](CLI::App *a, CommandOptions *o) { return add_render_command(a, &o->render, 0); },
     [](const CommandOptions &o) {
         if (!o.render.watch) return command_render(o.render);
         return command_watched(o.arguments, o.render.model, o.render.output, o.render.tile, render_options_check, o);
     }},
    {[](CLI::App *a, CommandOptions *o) { return add_merge_command(a, &o->merge); },
     [](const CommandOptions &o) { return command_merge(o.merge); }},
    {[](CLI::App *a, CommandOptions *o) { return add_view_command(a, &o->view); },
     [](const CommandOptions &o) { return command_view(o.view); }},
};
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];
