// The five commands and the options they share. Exit status: 0 success,
// 1 the model failed (compile errors, initialize, run-time errors), 2 bad
// options or unreadable files.
#pragma once
#include <string>
#include <vector>

constexpr int EXIT_MODEL_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Options of every command that loads a model.
struct ModelOptions {
    std::string model;
    std::string object;
    std::string library;
    std::string xyz = "1,2,3";
    std::vector<double> params;
    std::string spec;
    std::string plugin;
    std::string test_field;  // mesh and render: a compiled-in field instead of a model
    bool quiet = false;
};

struct CheckOptions {
    std::string model;
    std::string library;
    bool json = false;
};

struct EvalOptions {
    ModelOptions model;
    std::vector<std::string> at;
};

struct MeshOptions {
    ModelOptions model;
    std::string bounds;
    int resolution = 64;
    std::string output;
    int jobs = 0;  // 0: one per processor
    std::string tile;  // --tile K/N: only the K-th of N slabs, as a tile file
};

struct RenderOptions {
    ModelOptions model;
    std::string bounds;
    std::string output;
    std::string size = "512x512";
    std::string view = "30,25";
    double step = 0.0;  // 0: the box diagonal / 256
    int jobs = 0;
    std::string tile;  // --tile K/N: only the K-th of N bands of rows, as a tile file
};

struct MergeOptions {
    std::vector<std::string> tiles;
    std::string output;
    bool quiet = false;
};

int command_check(const CheckOptions &options);
int command_eval(const EvalOptions &options);
int command_mesh(const MeshOptions &options);
int command_render(const RenderOptions &options);
int command_merge(const MergeOptions &options);

// Prints "korvatel: message" on standard error and returns status.
int fail(int status, const std::string &message);
