// Private working directories, safe names and the report.
#include "tools/workspace.h"

#include "tools/cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The names the model and its library get, as a context directory sees them.
constexpr char MODEL_NAME[] = "model.kv";
constexpr char LIBRARY_NAME[] = "library.kv";
constexpr char REPORT_NAME[] = "Korvatel.err";

// Returns 1 on success, or 0 with *error set. A failed write can leave a partial file behind;
// workspace_create then removes the whole working directory.
int write_file(const std::string &path, const std::string &text, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        if (f) std::fclose(f);
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return 0;
    }
    // The stream is buffered, so a full disk may show only when fclose flushes the last bytes;
    // without this test a truncated file would pass as written.
    if (std::fclose(f) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

// A body name is a word of the language: a letter, then letters, digits
// and underscores; the language is case-insensitive.
int lower_body_name(const std::string &name, std::string *out) {
    // The cast matters: isalpha takes the value of an unsigned char, and a plain char above 127
    // may be negative. "Shaft_2" comes out as "shaft_2"; "2shaft" and the empty name are refused.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return 0;
    out->clear();
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_') return 0;
        *out += static_cast<char>(std::tolower(u));
    }
    return 1;
}

// The values of kv_program, kv_library and kv_object in a specification
// line, read with the plug-in's token rules (separators space, comma and
// tab; everything lower-cased), for the tool to reach the same files.
std::vector<std::pair<std::string, std::string>> spec_values(const std::string &line) {
    auto token_char = [](char c) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' ||
               c == '\\' || c == '/';
    };
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
    std::vector<std::pair<std::string, std::string>> names;
    size_t i = 0;
    // Each turn reads one key, an equals sign and a value, with separators allowed around the
    // sign. The turn consumes at least that sign, so the loop ends even when key and value are
    // empty.
    while (i < line.size()) {
        while (i < line.size() && separator(line[i])) i++;
        std::string key;
        while (i < line.size() && token_char(line[i]))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i++])));
        while (i < line.size() && separator(line[i])) i++;
        // A word with no equals sign after it ends the reading, and what was found so far is kept:
        // "kv_program=a.kv foo kv_library=b.kv" gives only kv_program.
        if (i >= line.size() || line[i] != '=') break;
        i++;
        while (i < line.size() && separator(line[i])) i++;
        std::string value;
        while (i < line.size() && token_char(line[i]))
            value += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i++])));
        // A repeated key is added again, in line order, so in workspace_create the last kv_program
        // or kv_object is the one that stays in the Workspace.
        if (key == "kv_program" || key == "kv_library" || key == "kv_object") names.push_back({key, value});
    }
    return names;
}

// Depth first, since rmdir takes only empty directories. Failures are not reported: whatever
// cannot be deleted stays, and so do the directories above it.
void remove_tree(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (dir) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat st;
            // lstat, not stat: the contexts hold symbolic links to the user's own directories. A
            // link must be unlinked as a name; following it would delete the user's files.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern, such as "../model.kv" becoming "../../model.kv", is not replaced again.
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

}  // namespace

int read_file(const std::string &path, std::string *text, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st;
    // Opening a directory for reading can succeed, with only the later reads failing, so the type
    // is checked here to give a clear message.
    if (!f || fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        *error = "cannot read " + path + ": " + (f ? "it is a directory" : std::strerror(errno));
        if (f) std::fclose(f);
        return 0;
    }
    text->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // has to be asked before the stream is closed.
    int failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return 0;
    }
    return 1;
}

int workspace_create(Workspace *ws, const ModelRequest &request, std::string *error) {
    char cwd[PATH_MAX];
    ws->cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::string model, library, object;
    // Without a specification line, the inputs are read and checked before any directory is made,
    // so a bad request returns with nothing to remove. With one, the files it names are not opened
    // here.
    if (request.spec.empty()) {
        if (!read_file(request.model_path, &model, error)) return 0;
        if (!request.library_path.empty() && !read_file(request.library_path, &library, error)) return 0;
        if (!lower_body_name(request.object, &object)) {
            *error = "'" + request.object + "' is not a body name (a letter, then letters, digits or _)";
            return 0;
        }
        for (int i = 0; i < 3; i++)
            if (request.xyz[i] < 1) {
                *error = "--xyz takes three element numbers of x, each at least 1";
                return 0;
            }
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/korvatel.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy ending in a null
    // character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        *error = "cannot create a working directory in " + base + ": " + std::strerror(errno);
        return 0;
    }
    ws->root = buffer.data();
    cleanup_directory(ws->root);
    ws->names.clear();
    ws->links.clear();
    if (!request.spec.empty()) {
        ws->spec_line = request.spec;
        // Relative names in the line are the user's, from the user's
        // directory: each context links their first component there.
        for (const auto &[key, name] : spec_values(request.spec)) {
            if (key == "kv_object") {
                ws->spec_object = name;
                continue;
            }
            (key == "kv_program" ? ws->spec_program : ws->spec_library) = name;
            if (name.empty() || name[0] == '/') continue;
            // For "parts/gear.kv" this is "parts"; with no slash, find gives npos and the whole
            // name is taken. Linking the first component is enough to reach everything below it.
            std::string first = name.substr(0, name.find('/'));
            if (first == "..") {
                *error = "--spec: a relative file name cannot begin with ..; give the name from the current "
                         "directory down, or an absolute one";
                workspace_remove(ws);
                return 0;
            }
            if (first == ".") first = name.substr(2, name.find('/', 2) - 2);
            if (!first.empty()) ws->links.push_back(first);
        }
        return 1;
    }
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
        // The name starts with ../ because the line is read from a context directory, one level
        // below the root where the copies lie.
        line += std::string("kv_library=../") + LIBRARY_NAME + " ";
        ws->names.push_back({std::string("../") + LIBRARY_NAME, request.library_path});
    }
    // With a library, object Shaft and elements 1, 2, 3 the line is "kv_library=../library.kv
    // kv_program=../model.kv kv_object=shaft x=1 y=2 z=3".
    line += std::string("kv_program=../") + MODEL_NAME + " kv_object=" + object;
    line += " x=" + std::to_string(request.xyz[0]) + " y=" + std::to_string(request.xyz[1]) +
            " z=" + std::to_string(request.xyz[2]);
    // Pairs the copy's name with the path the user gave, so that workspace_report can turn one
    // back into the other. A request with its own specification line leaves names empty, and its
    // report keeps its file names.
    ws->names.push_back({std::string("../") + MODEL_NAME, request.model_path});
    ws->spec_line = line;
    return 1;
}

// Needs the root made by workspace_create. The counter goes up even when mkdir fails, so a number
// is not used twice.
int workspace_context(Workspace *ws, std::string *path, std::string *error) {
    *path = ws->root + "/context" + std::to_string(ws->contexts++);
    if (mkdir(path->c_str(), 0700) != 0) {
        *error = "cannot create " + *path + ": " + std::strerror(errno);
        return 0;
    }
    for (const std::string &link : ws->links) {
        std::string from = *path + "/" + link;
        // Two files under one directory, as in parts/a.kv and parts/b.kv, list "parts" twice; when
        // that directory exists, the second turn finds the link in place and passes on.
        if (access(from.c_str(), F_OK) == 0) continue;
        // symlink does not look at its target, so a file missing from the user's directory is no
        // error at this point.
        if (symlink((ws->cwd + "/" + link).c_str(), from.c_str()) != 0) {
            *error = "cannot link " + link + " into " + *path + ": " + std::strerror(errno);
            return 0;
        }
    }
    return 1;
}

// An absent or unreadable report and an empty one both give "", so the caller cannot tell them
// apart from the result.
std::string workspace_report(const Workspace &ws, const std::string &context) {
    std::string text, ignored;
    if (!read_file(context + "/" + REPORT_NAME, &text, &ignored)) return "";
    for (const auto &name : ws.names) replace_all(&text, name.first, name.second);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Can be called again, or before a root exists: the root is cleared last, after both tests have
// read it, and an empty root makes the call do nothing.
void workspace_remove(Workspace *ws) {
    if (!ws->root.empty()) remove_tree(ws->root);
    if (!ws->root.empty()) cleanup_directory("");
    ws->root.clear();
}
