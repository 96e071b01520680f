// Loading the plug-in and finding it beside the program or where it was
// installed.
#include "host/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

// Where the install puts the plug-in: relative to the executable's
// directory, or absolute.
#ifndef KORVATEL_INSTALLED_PLUGIN_DIR
#define KORVATEL_INSTALLED_PLUGIN_DIR "../lib"
#endif

namespace {

constexpr char PLUGIN_FILE[] = "libkorvatel.so";

int readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

int plugin_load(PluginApi *api, const std::string &path, Error *error) {
    // RTLD_LOCAL keeps the plug-in's symbols away from the core linked
    // into this program.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return error_set(error, ERROR_USAGE, "cannot load the plug-in " + path + ": " + dlerror());
    api->handle = handle;
    api->initialize = reinterpret_cast<double (*)(HostFunctionRecord *)>(dlsym(handle, "initialize"));
    api->evaluate = reinterpret_cast<double (*)(HostEvalRecord *, const double *)>(dlsym(handle, "Korvatel"));
    api->finish = reinterpret_cast<double (*)(HostFunctionRecord *)>(dlsym(handle, "finish"));
    if (!api->initialize || !api->evaluate || !api->finish) {
        dlclose(handle);
        api->handle = nullptr;
        return error_set(error, ERROR_USAGE,
                         "the plug-in " + path + " does not export initialize, Korvatel and finish");
    }
    return 1;
}

std::string plugin_default_path() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return PLUGIN_FILE;
    buffer[n] = '\0';
    std::string exe(buffer);
    size_t slash = exe.rfind('/');
    std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    const std::string beside = dir + "/" + PLUGIN_FILE;
    if (readable(beside)) return beside;
    const std::string installed_dir = KORVATEL_INSTALLED_PLUGIN_DIR;
    const std::string installed = (installed_dir[0] == '/' ? installed_dir : dir + "/" + installed_dir) + "/" +
                                  PLUGIN_FILE;
    if (readable(installed)) return installed;
    return PLUGIN_FILE;
}
