// Soak: 100,000 (or the given number of) initialize / evaluate / finish
// cycles over the example models and the fuzzers' seed models, through
// the shared library loaded with dlopen as a host loads it. Every 10,000
// cycles it prints the resident set and the heap in use; after a warm-up
// of 10,000 cycles both must stay flat, else the exit status is 1. Run it
// on a release build: AddressSanitizer keeps freed memory in quarantine.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvatel/host.h"

namespace {

typedef double (*InitializeFunction)(HostFunctionRecord *);
typedef double (*EvaluateFunction)(HostEvalRecord *, const double *);
typedef double (*FinishFunction)(HostFunctionRecord *);

constexpr long REPORT_EVERY = 10000;
constexpr long WARM_UP = 10000;
constexpr long RSS_SLACK_KIB = 1024;  // page-level noise of the allocator
constexpr long HEAP_SLACK_BYTES = 64 * 1024;

struct Model {
    std::string line;  // the load line
    std::string what;  // for the report
};

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heap_in_use() { return static_cast<long>(mallinfo2().uordblks); }

std::string read_file(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies a model file into the working directory under a lower-case name
// (the load line lower-cases file names).
std::string place(const std::string &path, const std::string &name) {
    std::string lower = name;
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::ofstream(lower, std::ios::binary) << read_file(path);
    return lower;
}

// The examples listed in examples/gallery.txt (file, object, library),
// when the examples are there, and the seed models of the fuzzers.
std::vector<Model> models(const std::string &root) {
    std::vector<Model> out;
    std::ifstream gallery(root + "/examples/gallery.txt");
    for (std::string row; std::getline(gallery, row);) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        std::string file, object, library;
        if (!(fields >> file >> object >> library)) continue;
        std::string line = "kv_program=" + place(root + "/examples/" + file, file) + " kv_object=" + object;
        if (library != "-") line += " kv_library=" + place(root + "/examples/" + library, library);
        out.push_back({line + " x=1 y=2 z=3", file + " " + object});
    }
    const std::string seeds = root + "/tests/fuzz/seeds/";
    for (const std::string file :
         {"solids.kv", "transforms.kv", "blends.kv", "skeletons.kv", "volumes.kv", "control.kv"})
        out.push_back(
            {"kv_program=" + place(seeds + file, "seed_" + file) + " kv_object=f x=1 y=2 z=3", "seed " + file});
    out.push_back({"kv_library=" + place(seeds + "library.kv", "seed_library.kv") + " kv_program=" +
                       place(seeds + "uses_library.kv", "seed_uses_library.kv") + " kv_object=f x=1 y=2 z=3",
                   "seed uses_library.kv with library.kv"});
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const long cycles = argc > 1 ? std::atol(argv[1]) : 100000;
    void *plugin = dlopen(KORVATEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", KORVATEL_PLUGIN_PATH, dlerror());
        return 2;
    }
    auto initialize = reinterpret_cast<InitializeFunction>(dlsym(plugin, "initialize"));
    auto evaluate = reinterpret_cast<EvaluateFunction>(dlsym(plugin, "Korvatel"));
    auto finish = reinterpret_cast<FinishFunction>(dlsym(plugin, "finish"));
    if (!initialize || !evaluate || !finish) return 2;

    char pattern[] = "/tmp/korvatel-soak-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) return 2;
    const std::vector<Model> list = models(KORVATEL_SOURCE_DIR);
    std::vector<double> parameters(100, 0.5);

    std::printf("%zu models, %ld cycles, 8 points each\n", list.size(), cycles);
    std::printf("%10s %12s %14s %10s\n", "cycle", "rss KiB", "heap bytes", "seconds");
    const auto start = std::chrono::steady_clock::now();
    long rss_after_warm_up = 0, heap_after_warm_up = 0, rss_max = 0, heap_max = 0;
    long failures = 0;
    double checksum = 0.0;
    for (long cycle = 1; cycle <= cycles; cycle++) {
        const Model &model = list[static_cast<size_t>(cycle) % list.size()];
        HostFunctionRecord record{};
        record.parameters = parameters.data();
        record.spec_line = model.line.c_str();
        if (initialize(&record) == 0.0) {
            HostEvalRecord eval{};
            eval.function_record = &record;
            for (int p = 0; p < 8; p++) {
                const double point[3] = {-1.0 + 0.3 * p, 0.7 - 0.2 * p, 0.1 * (p % 3)};
                const double value = evaluate(&eval, point);
                if (value == value && value - value == 0.0) checksum += value;  // finite values only
            }
            finish(&record);
        } else if (failures++ < 5) {
            std::fprintf(stderr, "initialize failed: %s (%s)\n", model.what.c_str(), read_file("Korvatel.err").c_str());
        }
        if (cycle % REPORT_EVERY == 0) {
            const long rss = resident_kib(), heap = heap_in_use();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%10ld %12ld %14ld %10.1f\n", cycle, rss, heap, seconds);
            std::fflush(stdout);
            if (cycle == WARM_UP) {
                rss_after_warm_up = rss;
                heap_after_warm_up = heap;
            }
            if (cycle > WARM_UP) {
                rss_max = rss > rss_max ? rss : rss_max;
                heap_max = heap > heap_max ? heap : heap_max;
            }
        }
    }
    std::printf("checksum %.6g, %ld failed initializations\n", checksum, failures);
    if (failures) return 1;
    if (cycles <= WARM_UP) return 0;
    const long rss_growth = rss_max - rss_after_warm_up, heap_growth = heap_max - heap_after_warm_up;
    std::printf("after warm-up: rss grew %ld KiB, heap grew %ld bytes: %s\n", rss_growth, heap_growth,
                rss_growth <= RSS_SLACK_KIB && heap_growth <= HEAP_SLACK_BYTES ? "flat" : "NOT FLAT");
    return rss_growth <= RSS_SLACK_KIB && heap_growth <= HEAP_SLACK_BYTES ? 0 : 1;
}
