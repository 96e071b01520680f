// Private working directories, safe names and the report.
#include "host/workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/cleanup.h"
#include "host/files.h"
#include "host/locks.h"
#include "host/messages.h"
#include "korvatel/host.h"
#include "plugin/load_line.h"

namespace {

// The names the model and its library get, as a context directory sees them.
constexpr char MODEL_NAME[] = "model.kv";
constexpr char LIBRARY_NAME[] = "library.kv";
// Directories made, when a sweeping run takes each new one for a leftover.
constexpr int MAKE_TRIES = 8;

// A body name is a word of the language: a letter, then letters, digits
// and underscores; the language is case-insensitive.
int lower_body_name(const std::string &name, std::string *out) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return 0;
    out->clear();
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_') return 0;
        *out += static_cast<char>(std::tolower(u));
    }
    return 1;
}

// The library, model and body a specification line names, read by the
// plug-in's own scanner, for the tool to reach the same files. A line the
// scanner rejects keeps what it named before the fault: initialize
// rejects that line anyway, before it reads any file.
struct LineNames {
    std::string library, model, body;
    int accepted;
};

LineNames line_names(const std::string &line) {
    LoadLine scanned;
    load_line_reset(&scanned);
    const int ok = scan_load_line(line.c_str(), &scanned);
    LineNames names{scanned.library ? scanned.library : "", scanned.program ? scanned.program : "",
                    scanned.object ? scanned.object : "", load_line_problem(ok, &scanned) == nullptr};
    load_line_release(&scanned);
    return names;
}

// With --spec, relative names in the line are the user's, from the user's
// directory: each context links their first component there. 1, or 0
// with *error set for a name that climbs out of the directory.
int link_first_component(Workspace *ws, const std::string &name, Error *error) {
    if (name.empty() || name[0] == '/') return 1;
    std::string first = name.substr(0, name.find('/'));
    if (first == "..")
        return error_set(error, ERROR_USAGE,
                         "--spec: a relative file name cannot begin with ..; give the name from the current "
                         "directory down, or an absolute one");
    if (first == ".") first = name.substr(2, name.find('/', 2) - 2);
    if (!first.empty()) ws->links.push_back(first);
    return 1;
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
    if (from.empty()) return;
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// Removes what killed runs left in base, then makes a fresh directory
// there holding its lock; 1, or 0 with *error set.
int make_locked_directory(Workspace *ws, const std::string &base, Error *error) {
    std::vector<std::string> removed;
    sweep_workspaces(base, &removed);
    for (const std::string &path : removed) note_report(message_format(MSG_REMOVED_WORKSPACE, path.c_str()));
    for (int attempt = 0;; attempt++) {
        const std::string pattern = workspace_pattern(base);
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        cleanup_block();
        const char *made = mkdtemp(buffer.data());
        int why = errno;
        if (made) {
            cleanup_add_directory(made);
            cleanup_add_file(std::string(made) + "/" + WORKSPACE_LOCK_NAME);
        }
        cleanup_unblock();
        if (!made)
            return error_set(error, ERROR_SYSTEM,
                             message_format(MSG_CANNOT_MAKE_WORKSPACE, base.c_str(), std::strerror(why)));
        ws->root = made;
        if (locked_file_make(ws->root + "/" + WORKSPACE_LOCK_NAME, &ws->lock_fd)) return 1;
        why = errno;
        // A run sweeping base took the new directory for a leftover: it
        // removes it, and this run makes another.
        ws->root.clear();
        if (why != EEXIST || attempt + 1 == MAKE_TRIES) {
            remove_tree(made);
            cleanup_forget(made);
            return error_set(error, ERROR_SYSTEM,
                             message_format(MSG_CANNOT_MAKE_WORKSPACE, base.c_str(), std::strerror(why)));
        }
        cleanup_forget(made);
    }
}

}  // namespace

int workspace_create(Workspace *ws, const ModelRequest &request, Error *error) {
    char cwd[PATH_MAX];
    ws->cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::string model, library, body;
    if (request.spec.empty()) {
        if (!read_file(request.model_path, &model, error)) return 0;
        if (!request.library_path.empty() && !read_file(request.library_path, &library, error)) return 0;
        if (!lower_body_name(request.body, &body))
            return error_set(error, ERROR_USAGE,
                             "'" + request.body + "' is not a body name (a letter, then letters, digits or _)");
        for (int i = 0; i < 3; i++)
            if (request.xyz[i] < 1)
                return error_set(error, ERROR_USAGE, "--xyz takes three element numbers of x, each at least 1");
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (!make_locked_directory(ws, base, error)) return 0;
    ws->names.clear();
    ws->links.clear();
    ws->line_accepted = 1;
    if (!request.spec.empty()) {
        ws->spec_line = request.spec;
        const LineNames names = line_names(request.spec);
        ws->spec_library = names.library;
        ws->spec_model = names.model;
        ws->spec_body = names.body;
        ws->line_accepted = names.accepted;
        if (!link_first_component(ws, names.library, error) || !link_first_component(ws, names.model, error)) {
            workspace_remove(ws);
            return 0;
        }
        return 1;
    }
    cleanup_add_file(ws->root + "/" + MODEL_NAME);
    if (!request.library_path.empty()) cleanup_add_file(ws->root + "/" + LIBRARY_NAME);
    if (!write_file(ws->root + "/" + MODEL_NAME, model, error)) {
        workspace_remove(ws);
        return 0;
    }
    std::string line;
    if (!request.library_path.empty()) {
        if (!write_file(ws->root + "/" + LIBRARY_NAME, library, error)) {
            workspace_remove(ws);
            return 0;
        }
        line += std::string("kv_library=../") + LIBRARY_NAME + " ";
        ws->names.push_back({std::string("../") + LIBRARY_NAME, request.library_path});
    }
    line += std::string("kv_program=../") + MODEL_NAME + " kv_object=" + body;
    line += " x=" + std::to_string(request.xyz[0]) + " y=" + std::to_string(request.xyz[1]) +
            " z=" + std::to_string(request.xyz[2]);
    ws->names.push_back({std::string("../") + MODEL_NAME, request.model_path});
    ws->spec_line = line;
    return 1;
}

int workspace_context(Workspace *ws, std::string *path, Error *error) {
    *path = ws->root + "/context" + std::to_string(ws->contexts++);
    // What a context may hold is known before it exists: its report and
    // the links.
    cleanup_block();
    cleanup_add_directory(*path);
    cleanup_add_file(*path + "/" + KORVATEL_REPORT_FILE);
    for (const std::string &link : ws->links) cleanup_add_file(*path + "/" + link);
    cleanup_unblock();
    if (mkdir(path->c_str(), 0700) != 0)
        return error_set(error, ERROR_SYSTEM, message_format(MSG_CANNOT_CREATE, path->c_str(), std::strerror(errno)));
    for (const std::string &link : ws->links) {
        std::string from = *path + "/" + link;
        if (access(from.c_str(), F_OK) == 0) continue;
        if (symlink((ws->cwd + "/" + link).c_str(), from.c_str()) != 0)
            return error_set(error, ERROR_SYSTEM,
                             message_format(MSG_CANNOT_LINK, link.c_str(), path->c_str(), std::strerror(errno)));
    }
    return 1;
}

std::string workspace_report(const Workspace &ws, const std::string &context) {
    std::string text;
    Error ignored;
    if (!read_file(context + "/" + KORVATEL_REPORT_FILE, &text, &ignored)) return "";
    for (const auto &name : ws.names) replace_all(&text, name.first, name.second);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void workspace_remove(Workspace *ws) {
    if (ws->root.empty()) return;
    // The lock file goes last: a directory cut short in its removal keeps
    // its lock, for the next run to find.
    remove_tree(ws->root, WORKSPACE_LOCK_NAME);
    cleanup_forget(ws->root);
    if (ws->lock_fd >= 0) close(ws->lock_fd);
    ws->lock_fd = -1;
    ws->root.clear();
}
