// Running the tool and reading its outputs.
#include "tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

namespace {

void remove_tree(const std::string &path) {
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string child = path + "/" + n;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

}  // namespace

RunResult run_tool(const std::vector<std::string> &args, const std::string &input, const std::string &dir) {
    return run_program(KORVATEL_TOOL, args, input, dir);
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                      const std::string &dir) {
    char out_name[] = "/tmp/korvatel-test-out.XXXXXX", err_name[] = "/tmp/korvatel-test-err.XXXXXX",
         in_name[] = "/tmp/korvatel-test-in.XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name), in_fd = mkstemp(in_name);
    if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {-1, "", "stdin"};
    lseek(in_fd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char *> argv;
        std::string tool = program;
        argv.push_back(tool.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    close(in_fd);
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(out_name), read_all(err_name)};
    unlink(out_name);
    unlink(err_name);
    unlink(in_name);
    return r;
}

void ToolTest::SetUp() {
    char name[] = "/tmp/korvatel-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
}

void ToolTest::TearDown() { remove_tree(dir_); }

std::string ToolTest::write(const std::string &name, const std::string &text) const {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string example(const std::string &name) { return std::string(KORVATEL_SOURCE_DIR) + "/examples/" + name; }

bool read_stl(const std::string &path, TriMesh *mesh) {
    std::string data = read_all(path);
    if (data.size() < 84) return false;
    uint32_t count;
    std::memcpy(&count, data.data() + 80, 4);
    if (data.size() != 84 + 50 * static_cast<size_t>(count)) return false;
    std::map<std::tuple<float, float, float>, int> index;
    mesh->positions.clear();
    mesh->triangles.clear();
    for (uint32_t t = 0; t < count; t++) {
        const char *p = data.data() + 84 + 50 * static_cast<size_t>(t) + 12;
        for (int k = 0; k < 3; k++) {
            float v[3];
            std::memcpy(v, p + 12 * k, 12);
            auto key = std::make_tuple(v[0], v[1], v[2]);
            auto found = index.find(key);
            int id;
            if (found == index.end()) {
                id = static_cast<int>(mesh->positions.size() / 3);
                index.emplace(key, id);
                mesh->positions.insert(mesh->positions.end(), v, v + 3);
            } else {
                id = found->second;
            }
            mesh->triangles.push_back(id);
        }
    }
    return true;
}

bool read_ply(const std::string &path, TriMesh *mesh) {
    std::string data = read_all(path);
    size_t end = data.find("end_header\n");
    if (end == std::string::npos || data.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0) return false;
    size_t vertices = 0, faces = 0;
    std::istringstream header(data.substr(0, end));
    std::string line;
    while (std::getline(header, line)) {
        std::sscanf(line.c_str(), "element vertex %zu", &vertices);
        std::sscanf(line.c_str(), "element face %zu", &faces);
    }
    const char *p = data.data() + end + 11;
    if (data.size() != end + 11 + 12 * vertices + 13 * faces) return false;
    mesh->positions.resize(3 * vertices);
    std::memcpy(mesh->positions.data(), p, 12 * vertices);
    p += 12 * vertices;
    mesh->triangles.resize(3 * faces);
    for (size_t f = 0; f < faces; f++, p += 13) {
        if (p[0] != 3) return false;
        std::memcpy(&mesh->triangles[3 * f], p + 1, 12);
    }
    return true;
}

bool read_obj(const std::string &path, TriMesh *mesh) {
    std::ifstream in(path);
    std::string line;
    mesh->positions.clear();
    mesh->triangles.clear();
    while (std::getline(in, line)) {
        float x, y, z;
        int a, b, c;
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) {
            mesh->positions.insert(mesh->positions.end(), {x, y, z});
        } else if (std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c) == 3) {
            mesh->triangles.insert(mesh->triangles.end(), {a - 1, b - 1, c - 1});
        }
    }
    return !mesh->triangles.empty();
}

Topology topology(const TriMesh &mesh) {
    Topology t{0, 0, 0, 0, 0.0};
    std::map<std::pair<int, int>, int> directed;  // directed edge -> uses
    for (size_t i = 0; i < mesh.triangles.size(); i += 3) {
        const int v[3] = {mesh.triangles[i], mesh.triangles[i + 1], mesh.triangles[i + 2]};
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) t.degenerate++;
        for (int k = 0; k < 3; k++) directed[{v[k], v[(k + 1) % 3]}]++;
        const float *a = &mesh.positions[3 * v[0]], *b = &mesh.positions[3 * v[1]], *c = &mesh.positions[3 * v[2]];
        t.volume += (static_cast<double>(a[0]) * (static_cast<double>(b[1]) * c[2] - static_cast<double>(b[2]) * c[1]) -
                     static_cast<double>(a[1]) * (static_cast<double>(b[0]) * c[2] - static_cast<double>(b[2]) * c[0]) +
                     static_cast<double>(a[2]) * (static_cast<double>(b[0]) * c[1] - static_cast<double>(b[1]) * c[0])) /
                    6.0;
    }
    long undirected = 0;
    for (const auto &[edge, uses] : directed) {
        const int a = edge.first, b = edge.second;
        auto reverse = directed.find({b, a});
        const int back = reverse == directed.end() ? 0 : reverse->second;
        if (a < b || back == 0) {
            undirected++;
            if (uses + back != 2) t.edges_not_twice++;
        }
        if (uses > 1) t.edges_same_direction++;
    }
    std::map<int, int> used;
    for (int v : mesh.triangles) used[v] = 1;
    t.euler = static_cast<long>(used.size()) - undirected + static_cast<long>(mesh.triangles.size() / 3);
    return t;
}

bool read_png(const std::string &path, Picture *picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}
