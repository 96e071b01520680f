// The viewer's shared record: its fixed configuration, what the page asks
// for (parameters, bounds) and what it is shown (the phase of the current
// build, errors, progress, the latest mesh). One mutex guards it; every
// change the page should see bumps version and wakes the waiters.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ViewConfig {
    std::string korvatel;                          // this program, to run its commands
    std::string model, library, object;            // as the user gave them (messages show these)
    std::string model_absolute, library_absolute;  // for the watcher, their links not followed
    std::string xyz, plugin;
    int jobs = 0;
    std::string workdir;          // private, removed at the end
    std::string assets;           // the page and three.js
    int coarse = 64, fine = 160;  // resolutions of the two meshes of each build
    double view[2] = {30, 25};    // initial camera: azimuth, elevation
};

struct CompileErrorItem {
    std::string file, message;
    int line = 0, column = 0;
};

struct ShownMesh {
    int64_t id = 0;  // 0: none yet
    int64_t generation = 0;
    std::shared_ptr<const std::string> bytes;
    std::string stage;
    std::string summary;   // the mesh command's summary line
    std::string warnings;  // what it said besides: warnings, the report of the points where the model failed
    int resolution = 0;
    double bounds[6] = {};  // the box it was made in
    uint32_t vertices = 0, triangles = 0;
    double seconds = 0;
};

struct View {
    ViewConfig config;
    std::mutex lock;
    std::condition_variable changed;
    int stopping = 0;
    int64_t version = 0;     // of what the page is shown
    int64_t generation = 0;  // of what is wanted: every save or settings change adds one
    int64_t built = 0;       // the generation the builder took last
    double changed_at = 0;   // wall clock (ms since the epoch) of the change behind generation
    std::string cause = "start";
    // What the page asks for.
    std::vector<double> params;
    double bounds[6] = {};
    // --bounds auto (or auto:S) as given, while the box is found: each build's
    // coarse mesh finds it and the fine mesh takes the box found; empty once
    // the box is given (on the command line or in the page).
    std::string find_bounds;
    int64_t bounds_found = -1;  // the generation whose coarse mesh found bounds, -1 none yet
    // What the page is shown.
    std::string phase = "starting";  // checking, meshing, ready, errors, failed
    std::string stage;               // coarse or fine while meshing
    int resolution = 0;
    std::string label;         // the mesh command's progress: the phase it names
    int percent = 0;           // how far that phase has come; -1 for a phase shown by its name alone
    double stage_started = 0;  // wall clock ms
    std::string errors_text;   // korvatel check's own listing
    std::vector<CompileErrorItem> errors;
    std::string failure;  // a run-time failure, as the mesh command reports it
    int a_size = -1;      // the body's parameters; -1 unknown
    int x_size = 0;
    std::string parameters = "[]";  // the body's named parameters, as korvatel check --json lists them
    ShownMesh mesh;
    int64_t next_mesh_id = 1;
    pid_t build_pid = 0;     // the command of the build in progress
    int downloading = 0;     // a download is being made (one at a time)
    pid_t download_pid = 0;  // its command, while it runs
};

double wall_ms();
// A new generation: cancels the build in progress and wakes the builder.
void view_request(View *v, const std::string &cause);
// Call with v->lock held after changing what the page is shown.
void view_publish(View *v);
// The page's state as JSON (takes the lock), and its version.
std::string view_state_json(View *v, int64_t *version = nullptr);
// Runs builds until v->stopping.
void builder_main(View *v);
// The mesh command's arguments for the current settings (lock held); find:
// the mesh finds its box (--bounds auto) rather than taking v.bounds;
// quiet: without progress or summary.
std::vector<std::string> mesh_arguments(const View &v, int resolution, const std::string &output, int find,
                                        int quiet = 0);
// The box a mesh command's standard error says --bounds auto found; 1, or 0.
int found_bounds(const std::string &err, double bounds[6]);
// Before the server starts: count --param values against the body's a[],
// as korvatel check --json gives it. 1 when they fit, or when the model
// cannot tell yet (its errors show in the page); 0 with *message the mesh
// command's own refusal when there are more.
int parameters_fit(const ViewConfig &config, size_t count, std::string *message);
