// Compile and run-time errors with their source lines, carets and notes.
#include "host/diagnostics.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/code/calling.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "frontend/lexer.h"
#include "host/files.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "primitives/builtins.h"

namespace {

// Sibling model files looked at for a body the model calls: a few, and
// only small ones, so that a large directory costs nothing noticeable.
constexpr int MAX_SIBLING_FILES = 64;
// Turns a message and a line and column into text with the source line, a caret and a hint.
// Compile errors go from compile_diagnostics, which asks compile_note for a hint, to
// compile_errors_text. Run-time errors carry no file, so runtime_error_text first has
// runtime_error_place find the body that could have raised them. Hints come from scanning the text
// again with the lexer, which also works on a file that did not parse. Lines and columns count
// from 1, and columns count bytes.
constexpr off_t MAX_SIBLING_BYTES = off_t{1} << 20;

// The byte offset of line:column in text, or npos.
size_t offset_of(const std::string &text, int32_t line, int32_t column) {
    if (line < 1 || column < 1) return std::string::npos;
    size_t at = 0;
    for (int32_t l = 1; l < line; l++) {
        at = text.find('\n', at);
        if (at == std::string::npos) return std::string::npos;
        at++;
    }
    // On the last line find returns npos, the largest size_t, so min falls back to the end of the
    // text.
    const size_t end = std::min(text.find('\n', at), text.size());
    if (at + static_cast<size_t>(column - 1) > end) return std::string::npos;
    return at + static_cast<size_t>(column - 1);
}

// Prepares a token from which next_token goes on scanning at offset, with its line and column
// counters in step. Offset 0 at 1:1 starts a whole file.
Token token_at(size_t offset, int32_t line, int32_t column) {
    Token t;
    std::memset(&t, 0, sizeof t);
    t.pos = static_cast<int32_t>(offset);
    t.next_line = line;
    t.next_column = column;
    return t;
}

// The word the token at line:column is, and whether a "(" follows it;
// 0 when the token there is not a plain name.
int name_at(const CompiledFile &file, int32_t line, int32_t column, std::string *word, int *call) {
    const size_t offset = offset_of(file.text, line, column);
    if (offset == std::string::npos) return 0;
    Token t = token_at(offset, line, column);
    // The lexer may skip blanks and return a later token, so its position must match the one asked
    // for. The word is copied before the second next_token call overwrites t.
    if (next_token(file.text.c_str(), &t) != TOK_IDENT || t.line != line || t.column != column) return 0;
    *word = t.text;
    *call = next_token(file.text.c_str(), &t) == TOK_LPAREN;
    return 1;
}

// The position is that of the body's name, which is what calls are compared with.
struct Header {
    std::string name;
    int32_t line, column;
};

// Every body header of a text, found by the lexer alone.
std::vector<Header> body_headers(const std::string &text) {
    // A lexer error ends the scan, and the headers found up to there are still returned.
    std::vector<Header> headers;
    Token t = token_at(0, 1, 1);
    HeaderScan scan;
    for (int32_t kind = next_token(text.c_str(), &t); kind != TOK_END && kind != TOK_ERROR;
         kind = next_token(text.c_str(), &t))
        if (scan.step(kind, t)) headers.push_back({scan.name, scan.line, scan.column});
    return headers;
}

// Every distinct plain name of a text, in order of first use.
std::vector<std::string> plain_names(const std::string &text) {
    // The order matters to nearest_name, which keeps the first of several equally near names.
    std::vector<std::string> names;
    Token t = token_at(0, 1, 1);
    for (int32_t kind = next_token(text.c_str(), &t); kind != TOK_END && kind != TOK_ERROR;
         kind = next_token(text.c_str(), &t))
        if (kind == TOK_IDENT && std::find(names.begin(), names.end(), t.text) == names.end()) names.push_back(t.text);
    return names;
}

std::string lower(const std::string &s) {
    std::string out;
    // The cast is needed because tolower is undefined for negative char values.
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Optimal string alignment distance: insertions, deletions,
// substitutions and swaps of neighbours, each 1.
size_t edit_distance(const std::string &a, const std::string &b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b, so the first
    // row and column are plain insertions and deletions.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1, 0));
    for (size_t i = 0; i <= n; i++) d[i][0] = i;
    for (size_t j = 0; j <= m; j++) d[0][j] = j;
    for (size_t i = 1; i <= n; i++)
        for (size_t j = 1; j <= m; j++) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbouring letters in swapped order cost one edit instead of two: "form" and
            // "from" are at distance 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The directory part of a path as the user wrote it, with its slash; empty
// for a bare name.
std::string directory_of(const std::string &path) {
    // "models/a.kv" gives "models/", and "a.kv" gives an empty string, so a file name can be
    // appended directly.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int has_kv_extension(const std::string &name) {
    // The size test refuses a file named just ".kv" and keeps substr within range; "A.KV" is
    // accepted.
    return name.size() > 3 && lower(name.substr(name.size() - 3)) == ".kv";
}

// A model file beside the model that defines a body called name, as the
// user would name it; empty when none of the few looked at does.
std::string sibling_defining(const CompiledFile &model, const std::string &name) {
    // Scans the directory's model files with the lexer, in name order, and returns the first with
    // a matching header. Files that cannot be examined or read are passed over, as this only
    // serves a hint.
    const std::string dir = directory_of(model.path);
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::vector<std::string> files;
    while (dirent *e = readdir(d))
        if (has_kv_extension(e->d_name)) files.push_back(e->d_name);
    closedir(d);
    // Sorting before the cut makes the choice of files independent of the order readdir returns
    // them in.
    std::sort(files.begin(), files.end());
    if (files.size() > static_cast<size_t>(MAX_SIBLING_FILES)) files.resize(MAX_SIBLING_FILES);
    struct stat own;
    const int have_own = stat(model.path.c_str(), &own) == 0;
    for (const std::string &f : files) {
        const std::string path = dir + f;
        struct stat st;
        // Checked before reading, so that directories, pipes and large files are not opened.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_SIBLING_BYTES) continue;
        // Device and inode identify the model itself even when it is reached through a link or
        // another spelling of its path.
        if (have_own && st.st_dev == own.st_dev && st.st_ino == own.st_ino) continue;
        std::string text;
        Error ignored;
        if (!read_file(path, &text, &ignored)) continue;
        for (const Header &h : body_headers(normalize_line_ends(text)))
            if (h.name == name) return path;
    }
    return "";
}

std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    // The table ends with an entry whose name is null.
    for (int32_t i = 0; BuiltinTable[i].name; i++) names.push_back(BuiltinTable[i].name);
    return names;
}

// "s[1] = 2;" with no array s: the name became a scalar, and "[" stands
// where its "=" belongs.
std::string undeclared_array_note(const CompiledFile &file, const CompileError &e) {
    // The front end stopped at "[", but the name to report is the token before it. The text is
    // therefore scanned from the start, remembering the previous token until the error's position
    // is reached.
    const size_t offset = offset_of(file.text, e.token_line, e.token_column);
    if (offset == std::string::npos || file.text[offset] != '[') return "";
    Token t = token_at(0, 1, 1);
    std::string previous;
    for (int32_t kind = next_token(file.text.c_str(), &t); kind != TOK_END; kind = next_token(file.text.c_str(), &t)) {
        if (t.line == e.token_line && t.column == e.token_column)
            return previous.empty() ? "" : "'" + previous + "' " + message_format(NOTE_NOT_AN_ARRAY, previous.c_str());
        // Anything but a plain name clears previous, so a "[" after a closing parenthesis gets no
        // note.
        previous = kind == TOK_IDENT ? t.text : "";
    }
    return "";
}

// The tool's note on a compile error, or empty: an unknown name is named,
// with the nearest names that exist, and a call of a body that is not
// there suggests where it may be.
std::string compile_note(const CompiledFile &file, const CompiledFile &library, const CompiledFile &model,
                         const CompileError &e) {
    // Only two messages lead to a note; the rest return an empty string.
    if (e.message == MSG_ASSIGN_MARK_EXPECTED) return undeclared_array_note(file, e);
    if (e.message != MSG_UNASSIGNED_IDENTIFIER) return "";
    std::string word;
    int call = 0;
    if (!name_at(file, e.token_line, e.token_column, &word, &call)) return "";
    // Without a "(" the word is a variable, so the suggestions come from the names used in the
    // same file. The word itself is removed, as it is in the text too.
    if (!call) {
        std::vector<std::string> names = plain_names(file.text);
        names.erase(std::remove(names.begin(), names.end(), word), names.end());
        return "'" + word + "' " + NOTE_NO_VALUE + did_you_mean(word, names);
    }
    // A call: of a built-in or of a body above this one or in the library.
    const std::vector<Header> headers = body_headers(file.text);
    for (const Header &h : headers)
        if (h.name == word) {
            const int32_t line = e.token_line, column = e.token_column;
            // Positions are compared by line and then column, so a header and a call on one line
            // are ordered correctly.
            const int below = h.line > line || (h.line == line && h.column > column);
            int inside = !below;
            for (const Header &other : headers)
                if ((other.line > h.line || (other.line == h.line && other.column > h.column)) &&
                    (other.line < line || (other.line == line && other.column < column)))
                    inside = 0;
            if (below) return "'" + word + "' " + NOTE_BODY_BELOW;
            if (inside) return "'" + word + "' " + NOTE_BODY_CALLS_ITSELF;
        }
    // A call may mean a built-in or a body of either file, so all of these are candidates for a
    // misspelling.
    std::vector<std::string> names = builtin_names();
    for (const CompiledFile *f : {&library, &model})
        if (!f->path.empty())
            for (const Header &h : body_headers(f->text))
                if (h.name != word) names.push_back(h.name);
    std::string note = "'" + word + "' " + NOTE_UNKNOWN_CALL;
    // A near name is tried first; the directory is read only when there is none.
    const std::string nearest = nearest_name(word, names);
    if (!nearest.empty()) return note + " (did you mean '" + nearest + "'?)";
    const std::string sibling = sibling_defining(model, word);
    // The library already in use is not suggested again. The paths are compared as text.
    if (!sibling.empty() && sibling != library.path)
        return note + "; " + sibling + " " + NOTE_DEFINES_IT + " --library " + sibling;
    if (library.path.empty()) return note + "; " + NOTE_LIBRARY_BODIES;
    return note;
}

// The array an index error is about: the name before the nearest "["
// left of line:column, where the index begins.
int indexed_array(const CompiledFile &file, int32_t line, int32_t column, std::string *word) {
    // Works on the characters of one line instead of tokens. In "b[j + 1]" with the position at j,
    // the nearest "[" to the left is found and the name before it is b.
    const size_t offset = offset_of(file.text, line, column);
    if (offset == std::string::npos) return 0;
    const size_t start = file.text.rfind('\n', offset) == std::string::npos ? 0 : file.text.rfind('\n', offset) + 1;
    size_t bracket = file.text.rfind('[', offset);
    // A "[" found before the line's start belongs to an earlier line and does not count.
    if (bracket == std::string::npos || bracket < start) return 0;
    size_t end = bracket;
    while (end > start && (file.text[end - 1] == ' ' || file.text[end - 1] == '\t')) end--;
    // Walks back over letters, digits and underscores. If there are none, as in "(a)[1]", no array
    // can be named.
    size_t begin = end;
    while (begin > start &&
           (std::isalnum(static_cast<unsigned char>(file.text[begin - 1])) || file.text[begin - 1] == '_'))
        begin--;
    if (begin == end) return 0;
    *word = lower(file.text.substr(begin, end - begin));
    return 1;
}

// A note on a run-time error that is about a variable: the variable named.
std::string runtime_note(const CompiledFile &file, const char *message, int32_t line, int32_t column) {
    std::string word;
    int call = 0;
    // Handled first because its position is that of the index, not of a name, so name_at would
    // look in the wrong place.
    if (std::strcmp(message, MSG_INDEX_OUT_OF_RANGE) == 0)
        return indexed_array(file, line, column, &word) ? "'" + word + "' " + NOTE_INDEX_OUT_OF_RANGE : "";
    if (!name_at(file, line, column, &word, &call)) return "";
    const char *note = std::strcmp(message, MSG_NOT_INITIALIZED) == 0          ? NOTE_NOT_INITIALIZED
                       : std::strcmp(message, MSG_UNASSIGNED_IDENTIFIER) == 0  ? NOTE_ELEMENT_UNASSIGNED
                       : std::strcmp(message, MSG_ARRAY_ITEMS_UNASSIGNED) == 0 ? NOTE_ITEMS_UNASSIGNED
                                                                               : nullptr;
    // A message outside the three known ones leaves note null and gives no text.
    return note ? "'" + word + "' " + note : "";
}

std::string position_text(const CompiledFile &f, int32_t line, int32_t column) {
    return f.path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

std::string source_caret(const std::string &text, int32_t line, int32_t column) {
    // Returns the line and a caret line below it, or nothing when the text has no such line.
    if (line < 1) return "";
    size_t at = 0;
    for (int32_t l = 1; l < line; l++) {
        at = text.find('\n', at);
        if (at == std::string::npos) return "";
        at++;
    }
    // A position at the very end, after the last line feed, has no source to show.
    if (at >= text.size() && column <= 1) return "";
    const size_t end = text.find('\n', at);
    const std::string source = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Columns count bytes and a tab as one: keep the tabs so the caret
    // lines up.
    std::string caret;
    // The padding stops at the line's end, so a column beyond it puts the caret just after the
    // last character: "ab" with column 9 gets two blanks.
    for (int32_t c = 1; c < column && static_cast<size_t>(c - 1) < source.size(); c++)
        caret += source[static_cast<size_t>(c - 1)] == '\t' ? '\t' : ' ';
    return source + "\n" + caret + "^\n";
}

std::string nearest_name(const std::string &word, const std::vector<std::string> &names) {
    const std::string w = lower(word);
    // Near enough: one edit in a short word, two in a longer one, three in
    // a long one; never as many edits as the word has letters.
    const size_t allowed = w.size() <= 4 ? 1 : w.size() <= 8 ? 2 : 3;
    std::string best;
    // One more than allowed, so the strict comparison below accepts distances up to the limit and
    // keeps the first name among equals.
    size_t best_distance = allowed + 1;
    for (const std::string &name : names) {
        const size_t d = edit_distance(w, lower(name));
        // Distance 0 is the word itself, perhaps in other case, and is no suggestion. The last
        // condition means a one-letter word gets none. "radus" has five letters, so two edits are
        // allowed and "radius", at one, is found.
        if (d > 0 && d < best_distance && d < w.size()) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &names) {
    const std::string nearest = nearest_name(word, names);
    // The text begins with a blank because callers append it to a finished phrase.
    return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

// The library's errors come before the model's. A Diagnostic keeps a pointer to its file, so
// library and model must outlive the result.
std::vector<Diagnostic> compile_diagnostics(const CompiledFile &library, const CompiledFile &model) {
    std::vector<Diagnostic> out;
    for (const CompiledFile *f : {&library, &model})
        for (const CompileError &e : f->errors) {
            Diagnostic d{f, e.line, e.column, e.message, {}};
            // The note from placing the error precedes the one worked out here, and empty ones are
            // dropped.
            for (const std::string &note : {e.note, compile_note(*f, library, model, e)})
                if (!note.empty()) d.notes.push_back(note);
            out.push_back(d);
        }
    return out;
}

std::string compile_errors_text(const CompiledFile &library, const CompiledFile &model) {
    const std::vector<Diagnostic> diagnostics = compile_diagnostics(library, model);
    // Empty text means there were no errors, without a count line.
    if (diagnostics.empty()) return "";
    std::string out;
    for (const Diagnostic &d : diagnostics) {
        const std::string at = position_text(*d.file, d.line, d.column);
        out += at + ": error: " + d.message + "\n" + source_caret(d.file->text, d.line, d.column);
        for (const std::string &note : d.notes) out += at + ": note: " + note + "\n";
    }
    // Explains why the model shows no errors of its own: it is not compiled when the library has
    // some.
    if (!library.errors.empty()) out += model.path + " " + NOTE_NOT_COMPILED_LIBRARY + "\n";
    const size_t count = diagnostics.size();
    return out + std::to_string(count) + (count == 1 ? " error\n" : " errors\n");
}

// Fed one token at a time, recognises a body header as a name, "(" and x outside braces. State 1
// follows a name and state 2 its "(". The kind is checked against the old state before that is
// reset, so "ball(x" reports ball, with the position of its name, at the third token.
int HeaderScan::step(int32_t kind, const Token &t) {
    if (kind == TOK_LBRACE) depth++;
    // A stray "}" does not take the depth below zero, so later headers are still recognised.
    if (kind == TOK_RBRACE && depth > 0) depth--;
    int found = 0;
    if (state == 2 && kind == TOK_X) {
        name = candidate;
        line = candidate_line;
        column = candidate_column;
        found = 1;
    }
    if (state == 1 && kind == TOK_LPAREN) {
        state = 2;
        return 0;
    }
    state = 0;
    // Names within braces do not become candidates, which keeps a call such as "ball(x" in a body
    // from looking like a header.
    if (depth == 0 && kind == TOK_IDENT) {
        candidate = t.text;
        candidate_line = t.line;
        candidate_column = t.column;
        state = 1;
    }
    return found;
}

std::vector<std::string> body_names(const CompiledFile &file) {
    std::vector<std::string> names;
    // Taken from the text and not from the compiled bodies, so bodies with errors are listed too.
    for (const Header &h : body_headers(file.text)) names.push_back(h.name);
    return names;
}

std::string defined_bodies(const std::vector<std::string> &names) {
    if (names.empty()) return MSG_NO_BODIES;
    std::string text = names.size() == 1 ? MSG_ITS_BODY : MSG_ITS_BODIES;
    for (size_t i = 0; i < names.size(); i++) text += (i ? ", " : "") + names[i];
    return text;
}

// Looks for code words at this position that could raise this very message. If two different
// bodies match, an empty place is returned, because naming one would be a guess.
ErrorPlace runtime_error_place(const CompiledFile &library, const CompiledFile &model, const char *message,
                               int32_t line, int32_t column) {
    ErrorPlace place;
    int found = 0;
    for (const CompiledFile *f : {&model, &library})
        for (const BodyInfo &b : f->bodies)
            for (size_t w = 0; w < b.positions.size(); w++)
                if (b.positions[w].first == line && b.positions[w].second == column && w < b.code.size() &&
                    word_can_raise(b.code[w], message, BuiltinHandlers)) {
                    // Matches in a model body and a library body at the same 3:7, for example, end
                    // the search here without an answer.
                    if (found && (place.file != f || place.body != b.name)) return ErrorPlace{};
                    place.file = f;
                    place.body = b.name;
                    found = 1;
                    // One match per body is enough; further words at the same position add
                    // nothing.
                    break;
                }
    return place;
}

// The text depends on how much is known: the message and point alone without a line, the bare
// position when no single body fits, or the file, body, source line and any note.
std::string runtime_error_text(const CompiledFile &library, const CompiledFile &model, const char *message,
                               int32_t line, int32_t column, const double point[3]) {
    const std::string what = std::string("error: ") + message + " (at the point " + point_text(point) + ")\n";
    if (line <= 0) return what;
    const ErrorPlace place = runtime_error_place(library, model, message, line, column);
    // No source line is shown, since it is not known which file the position belongs to.
    if (!place.file) return std::to_string(line) + ":" + std::to_string(column) + ": " + what;
    const std::string at = position_text(*place.file, line, column);
    std::string out = at + ": in body " + place.body + ": " + what + source_caret(place.file->text, line, column);
    const std::string note = runtime_note(*place.file, message, line, column);
    if (!note.empty()) out += at + ": note: " + note + "\n";
    return out;
}
