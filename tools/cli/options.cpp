// The commands and their options: every name, value and help text of the
// korvatel program is declared here, once. The help (CLI11's), the shell
// completions and the man page (surface.cpp) are all made from what these
// functions declare.
#include "cli/options.h"

#include "cli/surface.h"
#include "host/field.h"
#include "host/numbers.h"
#include "jobs/meshers.h"
#include "mesh/mesh_file.h"

namespace {

// The values of the options that take one of a fixed set, from the tables
// that define them.
std::string format_values() {
    std::vector<std::string> names;
    for (size_t i = 0; i < MESH_FORMAT_COUNT; i++) names.push_back(MESH_FORMATS[i].name);
    return value_list(names);
}
std::string mesher_values() {
    std::vector<std::string> names;
    for (const TileMesherRow &m : TILE_MESHERS) names.push_back(m.name);
    return value_list(names);
}
std::string test_field_values() { return value_list({TEST_FIELD_NAMES, TEST_FIELD_NAMES + TEST_FIELD_COUNT}); }

void add_jobs_option(CLI::App *c, std::string *jobs, int mpi) {
    c->add_option("--jobs,-j", *jobs,
                  mpi ? "worker processes of each rank, from 1 to four per processor (default 1)"
                      : "worker processes, from 1 to four per processor (default: one per processor); the output "
                        "is the same for any number")
        ->type_name("N");
}

void add_no_prune_flag(CLI::App *c, bool *no_prune, const char *what) {
    c->add_flag("--no-prune", *no_prune,
                std::string("evaluate f at every ") + what +
                    " (the output is the same: by default the boxes the model's intervals prove outside or inside "
                    "are skipped)");
}

// --format's help, from the formats' table.
std::string format_help() {
    return "the mesh format, " + mesh_format_names() + ", when -o does not say it (-o -) or to write " +
           mesh_double_format_names() + " (coordinates in double precision, as the mesh holds them)";
}

const char BOUNDS_AUTO_HELP[] =
    ", or auto (auto:S) for the box the model's intervals find around the solid within [-S, S]^3 (S 1000)";
const char BOUNDS_DEFAULT[] = " (default auto)";

void add_memory_option(CLI::App *c, std::string *memory) {
    c->add_option("--memory", *memory,
                  "the memory the run may take, as 8G or 512M (default: what the machine has available); a run "
                  "that would need more exits before the work, saying how much it needs")
        ->type_name("SIZE");
}

void add_allow_failures_flag(CLI::App *c, bool *allow) {
    c->add_flag("--allow-failures", *allow,
                "exit with status 0 although the model failed at some points (they are reported and count as "
                "outside)");
}

void add_summary_flags(CLI::App *c, SummaryOptions *o) {
    c->add_flag("--verbose,-v", o->verbose,
                "a summary of every phase's time and every further fact, in place of the short line");
    c->add_flag("--json", o->json, "the summary and the warnings as one JSON object on standard error");
}

void add_watch_flag(CLI::App *c, bool *watch, const char *what) {
    c->add_flag("--watch", *watch,
                std::string("run again on every save of MODEL or --library, stopping a run in progress; each ") + what +
                    " is written whole, errors are printed and watching goes on, until Ctrl-C (exit status 0)");
}

void add_model_options(CLI::App *c, ModelOptions *o, bool geometry) {
    c->add_option("MODEL", o->model, "the model file")->type_name("FILE");
    c->add_option("OBJECT", o->body, "the body of the model to use")->type_name("BODY");
    c->add_option("--library,-l", o->library, "a library file whose bodies the model can call")->type_name("FILE");
    c->add_option("--xyz", o->xyz, "the elements of the body's x that receive the point's x, y and z (default 1,2,3)")
        ->type_name("I,J,K");
    c->add_option("--param,-p", o->params,
                  "values of the body's parameter array a, from a[1] on: -p 2 -p 0.5 or -p 2,0.5, or by the names "
                  "the model's annotations give them: -p teeth=18 (the rest take their annotated defaults, or 0; "
                  "no more than a has)")
        ->type_name("V|NAME=V")
        ->allow_extra_args(false);
    c->add_option("--params", o->params_file,
                  "a JSON file of named sets of parameter values, {\"sets\": {\"NAME\": {\"teeth\": 18}}}; "
                  "--param given beside it wins")
        ->type_name("FILE.json");
    c->add_option("--set", o->params_set, "the set of the --params file to use (needed when it holds more than one)")
        ->type_name("NAME");
    c->add_option(
         "--spec", o->spec,
         "pass this specification line to the plug-in verbatim, in place of MODEL, OBJECT, --library and --xyz")
        ->type_name("\"LINE\"");
    c->add_option("--plugin", o->plugin, "load this build of the plug-in (default: libkorvatel.so beside korvatel)")
        ->type_name("PATH");
    c->add_flag("--quiet,-q", o->quiet, "no progress bar and no summary");
    if (geometry)
        c->add_option("--test-field", o->test_field,
                      "use a compiled-in field in place of a model, to try the host without the plug-in")
            ->type_name(test_field_values());
}

}  // namespace

CLI::App *add_check_command(CLI::App *app, CheckOptions *check) {
    CLI::App *check_cmd = app->add_subcommand("check", "compile a model and list every compile error, or its bodies");
    check_cmd->add_option("MODEL", check->model, "the model file")->required()->type_name("FILE");
    check_cmd->add_option("--library,-l", check->library, "a library file compiled first")->type_name("FILE");
    check_cmd->add_flag("--json", check->json, "print the errors and bodies as JSON");
    check_cmd->footer(
        "Errors are printed as FILE:LINE:COLUMN: error: MESSAGE with the line and a caret.\n"
        "Exit status 1 when there is any error.");
    return check_cmd;
}

CLI::App *add_eval_command(CLI::App *app, EvalOptions *eval) {
    CLI::App *eval_cmd = app->add_subcommand("eval", "print the value of a body at points");
    add_model_options(eval_cmd, &eval->model, false);
    eval_cmd
        ->add_option("--at", eval->at,
                     "a point; repeat for more (without --at, points are read from standard input, "
                     "one 'x y z' a line)")
        ->type_name("X,Y,Z")
        ->allow_extra_args(false);
    eval_cmd->footer(
        "Prints one value a line. A point where the model fails prints -1e+100, as the plug-in returns,\n"
        "and its run-time error on standard error (not with --plugin, which shows only the value).\n"
        "Example: korvatel eval examples/solids.kv bracket --at 0,0,0 --at 1,0.5,0");
    return eval_cmd;
}

CLI::App *add_mesh_command(CLI::App *app, MeshOptions *mesh, int mpi) {
    CLI::App *mesh_cmd = app->add_subcommand("mesh", "write the surface f = 0 over a box as a closed triangle mesh");
    add_model_options(mesh_cmd, &mesh->model, true);
    mesh->bounds = "auto";
    mesh_cmd
        ->add_option("--bounds,-b", mesh->bounds, std::string("the box to mesh") + BOUNDS_AUTO_HELP + BOUNDS_DEFAULT)
        ->type_name("X0,Y0,Z0,X1,Y1,Z1");
    CLI::Option *resolution = mesh_cmd
                                  ->add_option("--resolution,-r", mesh->resolution,
                                               "grid cells along the longest side of the box (default 64)")
                                  ->type_name("N");
    mesh_cmd
        ->add_option("-o,--output", mesh->output,
                     "the mesh file: .stl (binary, the default), .obj, .ply (binary), .3mf (with its --unit) or .glb "
                     "(binary glTF); - for standard output")
        ->required()
        ->type_name("OUT");
    mesh_cmd->add_option("--format", mesh->format, format_help())->type_name(format_values());
    mesh_cmd
        ->add_option("--unit", mesh->unit,
                     std::string("the unit a 3MF file names: ") + MESH_UNIT_WORDS +
                         " (default mm); the coordinates are written as they are")
        ->type_name("UNIT");
    mesh_cmd->add_option("--mesher", mesh->mesher, mesher_help())->type_name(mesher_values());
    mesh_cmd
        ->add_option("--tolerance", mesh->tolerance,
                     "--mesher dual: how far (in cells, at most) the tangent plane of every crossing in a merged "
                     "cell may pass from its vertex (default " +
                         shortest(DUAL_DEFAULT_TOLERANCE) + "; 0 merges only flat faces)")
        ->type_name("CELLS");
    mesh_cmd
        ->add_option("--accuracy", mesh->accuracy,
                     "--mesher dual: the resolution whose mesh keeps within E (model units) of the surface's points "
                     "on the grid's edges, on features the grid resolves; instead of --resolution")
        ->type_name("E")
        ->excludes(resolution);
    add_jobs_option(mesh_cmd, &mesh->jobs, mpi);
    add_no_prune_flag(mesh_cmd, &mesh->no_prune, "grid point");
    add_summary_flags(mesh_cmd, &mesh->summary);
    add_allow_failures_flag(mesh_cmd, &mesh->allow_failures);
    add_memory_option(mesh_cmd, &mesh->memory);
    if (!mpi) add_watch_flag(mesh_cmd, &mesh->watch, "mesh");
    if (!mpi)
        mesh_cmd
            ->add_option("--tile", mesh->tile,
                         "mesh only the K-th of N slabs of the grid, across its longest side, into a tile file "
                         "(.kvtile) for korvatel merge")
            ->type_name("K/N");
    mesh_cmd->footer(
        mpi ? "The mesh is byte for byte what korvatel mesh writes on one machine, for any number of ranks,\n"
              "--tiles and --jobs.\n"
              "Example: mpirun -np 8 korvatel-mpi mesh examples/solids.kv bracket -b -2,-2,-2,2,2,2 -r 512 -o "
              "bracket.stl"
            : "The mesh is closed where the solid reaches the box, consistently oriented (outward normals) and\n"
              "manifold; the output is the same for any --jobs, and korvatel merge of the N tiles of --tile\n"
              "K/N gives the same bytes. Points where the model fails count as outside: the first is shown\n"
              "with its error, and they make the exit status 1 unless --allow-failures. The summary reports\n"
              "the largest change of f per unit length between grid points; warnings follow when the box\n"
              "holds no surface, lies inside the solid, or the mesh falls into small pieces.\n"
              "Example: korvatel mesh examples/solids.kv bracket -b -2,-2,-2,2,2,2 -r 96 -o bracket.stl");
    return mesh_cmd;
}

CLI::App *add_render_command(CLI::App *app, RenderOptions *render, int mpi) {
    CLI::App *render_cmd = app->add_subcommand("render", "write a shaded picture of the solid as PNG");
    add_model_options(render_cmd, &render->model, true);
    render->bounds = "auto";
    render_cmd
        ->add_option("--bounds,-b", render->bounds,
                     std::string("the box the rays cross") + BOUNDS_AUTO_HELP + BOUNDS_DEFAULT)
        ->type_name("X0,Y0,Z0,X1,Y1,Z1");
    render_cmd->add_option("-o,--output", render->output, "the picture, .png; - for standard output")
        ->required()
        ->type_name("OUT");
    render_cmd->add_option("--size,-s", render->size, "picture size (default 512x512)")->type_name("WxH");
    render_cmd
        ->add_option("--view", render->view,
                     "camera direction: degrees about z from +x, and above the x-y plane (default 30,25)")
        ->type_name("AZIMUTH,ELEVATION");
    render_cmd->add_option("--step", render->step, "ray step length (default: the diagonal of the framed box / 256)")
        ->type_name("L");
    render_cmd
        ->add_option("--frame", render->frame,
                     "what the camera frames: solid (the default: the solid's box as the model's intervals find it "
                     "within the bounds, or the bounds where they prove nothing) or bounds (the whole box)")
        ->type_name("solid|bounds");
    render_cmd
        ->add_option("--samples", render->samples,
                     "anti-aliasing: N x N rays across each pixel, their light averaged (default " +
                         std::to_string(DEFAULT_SAMPLES) + ", so " + std::to_string(DEFAULT_SAMPLES * DEFAULT_SAMPLES) +
                         " rays a pixel; the time grows as N^2; 1 for one ray)")
        ->type_name("N");
    render_cmd
        ->add_option("--camera", render->camera,
                     "the camera's distance D from the frame's centre along --view, or its eye and the point it "
                     "looks at (then without --view); default: near enough for the frame to fill the picture")
        ->type_name("D|EX,EY,EZ,TX,TY,TZ");
    render_cmd->add_option("--background", render->background, "the background's colour (default 238,240,243)")
        ->type_name("R,G,B|#RRGGBB");
    render_cmd->add_option("--colour,--color", render->colour, "the solid's colour (default 230,156,90)")
        ->type_name("R,G,B|#RRGGBB");
    add_jobs_option(render_cmd, &render->jobs, mpi);
    add_no_prune_flag(render_cmd, &render->no_prune, "step of every ray");
    add_summary_flags(render_cmd, &render->summary);
    add_allow_failures_flag(render_cmd, &render->allow_failures);
    add_memory_option(render_cmd, &render->memory);
    if (!mpi) add_watch_flag(render_cmd, &render->watch, "picture");
    if (!mpi)
        render_cmd
            ->add_option("--tile", render->tile,
                         "render only the K-th of N bands of rows into a tile file (.kvtile) for korvatel merge")
            ->type_name("K/N");
    render_cmd->footer(
        "Faces where the solid reaches the box are shown as cuts in blue. The summary reports the\n"
        "largest change of f per unit length between two steps: a thin feature can hide between steps\n"
        "where f changes fast; a smaller --step finds it. Points where the model fails count as\n"
        "outside: the first is shown with its error, and they make the exit status 1 unless\n"
        "--allow-failures.\n"
        "Example: korvatel render examples/solids.kv bracket -b -2,-2,-2,2,2,2 -o bracket.png");
    return render_cmd;
}

CLI::App *add_merge_command(CLI::App *app, MergeOptions *merge) {
    CLI::App *merge_cmd = app->add_subcommand("merge", "put the tile files of a mesh or a picture together");
    merge_cmd->add_option("TILE", merge->tiles, "the tile files, in any order")->required()->type_name("TILE");
    merge_cmd
        ->add_option("-o,--output", merge->output,
                     "the mesh (.stl, .obj, .ply, .3mf, .glb) or the picture (.png); - for standard output")
        ->required()
        ->type_name("OUT");
    merge_cmd->add_option("--format", merge->format, format_help())->type_name(format_values());
    merge_cmd
        ->add_option("--unit", merge->unit,
                     std::string("the unit a 3MF file names: ") + MESH_UNIT_WORDS + " (default mm)")
        ->type_name("UNIT");
    merge_cmd->add_flag("--quiet,-q", merge->quiet, "no summary");
    add_allow_failures_flag(merge_cmd, &merge->allow_failures);
    add_memory_option(merge_cmd, &merge->memory);
    add_summary_flags(merge_cmd, &merge->summary);
    merge_cmd->footer(
        "The output is byte for byte what the run without --tile writes. Tiles of different models,\n"
        "meshers, grids, pictures, bounds or versions, a missing or repeated tile, a truncated or damaged\n"
        "file (each tile's checksum and every field are checked) and tiles that do not make a closed,\n"
        "manifold mesh are refused with exit status 2, and nothing is written. Points where the model\n"
        "failed in any tile make the exit status 1 unless --allow-failures, as the run without --tile\n"
        "does.\n"
        "Example: korvatel merge part1.kvtile part2.kvtile part3.kvtile -o bracket.stl");
    return merge_cmd;
}

CLI::App *add_view_command(CLI::App *app, ViewOptions *view) {
    CLI::App *view_cmd = app->add_subcommand("view",
                                             "show the solid in the browser, following the model as it is saved");
    view_cmd->add_option("MODEL", view->model, "the model file")->required()->type_name("FILE");
    view_cmd->add_option("OBJECT", view->object, "the body of the model to show")->required()->type_name("BODY");
    view_cmd->add_option("--library,-l", view->library, "a library file whose bodies the model can call")
        ->type_name("FILE");
    view_cmd
        ->add_option("--bounds,-b", view->bounds,
                     "the box to mesh, or auto (auto:S, the default) for the box the model's intervals find "
                     "around the solid within [-S, S]^3 (S 1000), again for each change")
        ->type_name("X0,Y0,Z0,X1,Y1,Z1");
    view_cmd
        ->add_option("--param,-p", view->params,
                     "first values of the body's parameter array a, from a[1] on: -p 2 -p 0.5 or -p 2,0.5, or by "
                     "the names the model's annotations give them: -p teeth=18")
        ->type_name("V|NAME=V")
        ->allow_extra_args(false);
    view_cmd->add_option("--xyz", view->xyz, "the elements of x that receive the point's x, y and z (default 1,2,3)")
        ->type_name("I,J,K");
    view_cmd->add_option("--view", view->view, "first camera direction, as for render (default 30,25)")
        ->type_name("AZIMUTH,ELEVATION");
    view_cmd->add_option("--port", view->port, "the port on 127.0.0.1 (default: any free port)")->type_name("P");
    view_cmd->add_flag("--open", view->open, "open the page in the desktop's browser");
    view_cmd->add_option("--jobs,-j", view->jobs, "worker processes of each mesh (default: one per processor)")
        ->type_name("N");
    view_cmd->add_option("--plugin", view->plugin, "mesh with this build of the plug-in")->type_name("PATH");
    view_cmd->footer(
        "Prints the page's URL, with a token that only the user should see; --open hands it to the\n"
        "browser in a file only the user can read. Each save of the model or library file, and each\n"
        "change in the page, meshes at resolution 64 and then 160. Ctrl-C stops.\n"
        "Example: korvatel view examples/solids.kv bracket");
    return view_cmd;
}
