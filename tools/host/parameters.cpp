// Reading the parameter annotations of a model file, and the values of a
// run from --param, --params and --set. The annotations are comments: the
// lexer gives them with their places, and the body headers they stand
// above, and the front end never sees them.
#include "host/parameters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "frontend/lexer.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/messages.h"
#include "host/numbers.h"

namespace {

// A parameter annotation begins with this word after the dashes.
constexpr char PARAM_WORD[] = "param";

std::string lower(const std::string &s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The reading of one annotation's text, the comment after its dashes.
struct Cursor {
    const std::string &text;
    size_t at;
    int32_t line, column;  // of text's first character
    std::string fault;     // the warning, once one is found
    int32_t fault_column = 0;
};

void skip_blanks(Cursor *c) {
    while (c->at < c->text.size() && (c->text[c->at] == ' ' || c->text[c->at] == '\t')) c->at++;
}

int32_t column_of(const Cursor &c) { return c.column + static_cast<int32_t>(c.at); }

int expected(Cursor *c, const char *what) {
    c->fault = message_format(PARAM_MALFORMED, what);
    c->fault_column = column_of(*c);
    return 0;
}

int is_name_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The punctuation s, after blanks.
int take(Cursor *c, const char *s) {
    skip_blanks(c);
    if (c->text.compare(c->at, std::strlen(s), s) != 0) return 0;
    c->at += std::strlen(s);
    return 1;
}

// The word w in any case, after blanks and followed by no name character.
int take_word(Cursor *c, const char *w) {
    skip_blanks(c);
    const size_t n = std::strlen(w);
    if (lower(c->text.substr(c->at, n)) != w) return 0;
    if (c->at + n < c->text.size() && is_name_char(c->text[c->at + n])) return 0;
    c->at += n;
    return 1;
}

// A number with an optional sign; a point followed by a point ends it, so
// that 6..40 is a range.
int take_number(Cursor *c, double *v) {
    skip_blanks(c);
    const std::string &s = c->text;
    size_t end = c->at;
    auto digits = [&] {
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) end++;
    };
    if (end < s.size() && (s[end] == '-' || s[end] == '+')) end++;
    digits();
    if (end < s.size() && s[end] == '.' && !(end + 1 < s.size() && s[end + 1] == '.')) {
        end++;
        digits();
    }
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < s.size() && (s[exponent] == '-' || s[exponent] == '+')) exponent++;
        if (exponent < s.size() && std::isdigit(static_cast<unsigned char>(s[exponent]))) {
            end = exponent;
            digits();
        }
    }
    std::string why;
    if (!parse_real(s.substr(c->at, end - c->at), v, &why)) return expected(c, "a number");
    c->at = end;
    return 1;
}

// A name as the language reads one: the lexer's identifier, no reserved
// word, in lower case.
int take_name(Cursor *c, std::string *name) {
    skip_blanks(c);
    size_t end = c->at;
    while (end < c->text.size() && is_name_char(c->text[end])) end++;
    const std::string word = c->text.substr(c->at, end - c->at);
    if (word.empty()) return expected(c, "a name");
    Token t;
    std::memset(&t, 0, sizeof t);
    t.next_line = 1;
    t.next_column = 1;
    if (lex_token(word.c_str(), &t) != TOK_IDENT || t.length != static_cast<int32_t>(word.size())) {
        c->fault = message_format(PARAM_BAD_NAME, word.c_str());
        c->fault_column = column_of(*c);
        return 0;
    }
    *name = t.text;
    c->at = end;
    return 1;
}

// param a[I] NAME [= DEFAULT] [, LO .. HI] [step S] [: DESCRIPTION]
int read_annotation(Cursor *c, ParameterInfo *p) {
    double index = 0.0;
    skip_blanks(c);
    p->index_column = column_of(*c);
    if (!take_word(c, "a") || !take(c, "[")) return expected(c, "a[I]");
    if (!take_number(c, &index)) return 0;
    if (!(index >= 1 && index <= 1e6 && index == static_cast<int32_t>(index)))
        return expected(c, "a whole number from 1 in a[I]");
    if (!take(c, "]")) return expected(c, "]");
    p->index = static_cast<int32_t>(index);
    skip_blanks(c);
    p->name_column = column_of(*c);
    if (!take_name(c, &p->name)) return 0;
    if (take(c, "=")) {
        skip_blanks(c);
        p->default_column = column_of(*c);
        if (!take_number(c, &p->value)) return 0;
        p->has_default = 1;
    }
    if (take(c, ",")) {
        if (!take_number(c, &p->lo)) return 0;
        if (!take(c, "..")) return expected(c, "..");
        if (!take_number(c, &p->hi)) return 0;
        p->has_range = 1;
    }
    if (take_word(c, "step")) {
        if (!take_number(c, &p->step)) return 0;
        p->has_step = 1;
    }
    if (take(c, ":")) {
        skip_blanks(c);
        p->description = c->text.substr(c->at);
        while (!p->description.empty() && std::isspace(static_cast<unsigned char>(p->description.back())))
            p->description.pop_back();
        c->at = c->text.size();
    }
    skip_blanks(c);
    if (c->at != c->text.size()) return expected(c, "= DEFAULT, ', LO .. HI', step S or ': DESCRIPTION'");
    return 1;
}

// Whether a comment's text is an annotation: the word param first.
int is_annotation(const std::string &text) {
    Cursor c{text, 0, 0, 0, "", 0};
    return take_word(&c, PARAM_WORD);
}

// A description goes on in the comment lines right below its annotation
// that begin with two blanks or more.
int continues_description(const std::string &text) { return text.size() > 2 && text[0] == ' ' && text[1] == ' '; }

struct Annotation {
    ParameterInfo info;
    int depth;         // of the block it stands in: 0 outside every body
    std::string body;  // the body whose block holds it, at depth > 0
};

// Every well-formed annotation of the text, in order, and the body headers
// each is followed by; malformed ones go to warnings.
struct Scan {
    std::vector<Annotation> annotations;
    std::vector<std::string> owner;  // per annotation: the next header's body, or empty
};

Scan scan_text(const std::string &text, std::vector<ParameterWarning> *warnings) {
    Scan scan;
    Token t;
    std::memset(&t, 0, sizeof t);
    t.next_line = 1;
    t.next_column = 1;
    HeaderScan headers;
    std::string current;     // the body whose block the scan is in, or was last
    size_t waiting = 0;      // the first annotation not yet given a body
    int32_t last_line = -1;  // of the last annotation or its description's line
    for (int32_t kind = lex_token(text.c_str(), &t); kind != TOK_END && kind != TOK_ERROR;
         kind = lex_token(text.c_str(), &t)) {
        if (kind == TOK_COMMENT) {
            const std::string comment(t.text, static_cast<size_t>(t.length));
            if (!scan.annotations.empty() && t.line == last_line + 1 && continues_description(comment)) {
                std::string &d = scan.annotations.back().info.description;
                d += (d.empty() ? "" : " ") + comment.substr(comment.find_first_not_of(' '));
                last_line = t.line;
                continue;
            }
            last_line = -1;
            if (!is_annotation(comment)) continue;
            Cursor c{comment, 0, t.line, t.column + 2, "", 0};
            take_word(&c, PARAM_WORD);
            Annotation a{ParameterInfo{}, headers.depth, current};
            a.info.line = t.line;
            a.info.column = t.column;
            if (!read_annotation(&c, &a.info)) {
                warnings->push_back({t.line, c.fault_column, c.fault});
                continue;
            }
            scan.annotations.push_back(a);
            scan.owner.push_back("");
            last_line = t.line;
            continue;
        }
        last_line = -1;
        if (headers.step(kind, t)) {
            current = headers.name;
            for (; waiting < scan.annotations.size(); waiting++) scan.owner[waiting] = headers.name;
        }
    }
    return scan;
}

const BodyInfo *body_info(const CompiledFile &file, const std::string &name) {
    for (const BodyInfo &b : file.bodies)
        if (b.name == name) return &b;
    return nullptr;
}

BodyParameters *body_entry(std::vector<BodyParameters> *all, const std::string &body) {
    for (BodyParameters &b : *all)
        if (b.body == body) return &b;
    all->push_back({body, {}});
    return &all->back();
}

// The fault of one annotation against its body and the annotations
// before it, at the place it is about; an empty message when it holds.
ParameterWarning annotation_fault(const ParameterInfo &p, const BodyParameters &before, const BodyInfo *body,
                                  const std::string &body_name) {
    if (body && p.index > body->a_size)
        return {p.line, p.index_column, message_format(PARAM_INDEX_OUTSIDE, p.index, body_name.c_str(), body->a_size)};
    for (const ParameterInfo &q : before.parameters) {
        if (q.name == p.name)
            return {p.line, p.name_column, message_format(PARAM_NAME_TWICE, p.name.c_str(), body_name.c_str(), q.line)};
        if (q.index == p.index)
            return {p.line, p.index_column, message_format(PARAM_INDEX_TWICE, p.index, body_name.c_str(), q.line)};
    }
    if (p.has_range && p.lo > p.hi)
        return {p.line, p.name_column,
                message_format(PARAM_RANGE_EMPTY, shortest(p.lo).c_str(), shortest(p.hi).c_str(), p.name.c_str())};
    if (p.has_step && !(p.step > 0.0))
        return {p.line, p.name_column,
                message_format(PARAM_STEP_NOT_POSITIVE, shortest(p.step).c_str(), p.name.c_str())};
    if (p.has_default && p.has_range && (p.value < p.lo || p.value > p.hi))
        return {p.line, p.default_column,
                message_format(PARAM_DEFAULT_OUTSIDE, shortest(p.value).c_str(), p.name.c_str(), shortest(p.lo).c_str(),
                               shortest(p.hi).c_str())};
    return {p.line, p.column, ""};
}

}  // namespace

std::vector<BodyParameters> parameters_read(const CompiledFile &file, std::vector<ParameterWarning> *warnings) {
    std::vector<BodyParameters> all;
    const Scan scan = scan_text(file.text, warnings);
    for (size_t i = 0; i < scan.annotations.size(); i++) {
        const Annotation &a = scan.annotations[i];
        const ParameterInfo &p = a.info;
        if (a.depth > 0) {
            warnings->push_back({p.line, p.column, message_format(PARAM_INSIDE_BODY, a.body.c_str())});
            continue;
        }
        if (scan.owner[i].empty()) {
            warnings->push_back({p.line, p.column, PARAM_NO_BODY_BELOW});
            continue;
        }
        BodyParameters *entry = body_entry(&all, scan.owner[i]);
        const ParameterWarning fault = annotation_fault(p, *entry, body_info(file, scan.owner[i]), scan.owner[i]);
        if (!fault.message.empty()) {
            warnings->push_back(fault);
            continue;
        }
        entry->parameters.push_back(p);
    }
    std::stable_sort(warnings->begin(), warnings->end(), [](const ParameterWarning &a, const ParameterWarning &b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    std::vector<BodyParameters> annotated;
    for (BodyParameters &b : all)
        if (!b.parameters.empty()) annotated.push_back(std::move(b));
    return annotated;
}

const BodyParameters *parameters_of(const std::vector<BodyParameters> &all, const std::string &body) {
    for (const BodyParameters &b : all)
        if (b.body == body) return &b;
    return nullptr;
}

std::string parameter_warnings_text(const CompiledFile &file, const std::vector<ParameterWarning> &warnings) {
    std::string out;
    for (const ParameterWarning &w : warnings) {
        out += file.path + ":" + std::to_string(w.line) + ":" + std::to_string(w.column) + ": warning: " + w.message +
               "\n";
        out += source_caret(file.text, w.line, w.column);
    }
    return out;
}

namespace {

// The values given so far, and where each came from, for "given twice".
struct Given {
    std::vector<double> *values;
    std::vector<std::string> from;  // per value: "" not given, else where
};

std::string name_note(const BodyParameters *annotated, int32_t index) {
    if (annotated)
        for (const ParameterInfo &p : annotated->parameters)
            if (p.index == index) return " (" + p.name + ")";
    return "";
}

int give(Given *g, const BodyParameters *annotated, int32_t index, double value, const std::string &from,
         Error *error) {
    const size_t i = static_cast<size_t>(index - 1);
    if (g->from.size() <= i) g->from.resize(i + 1);
    if (g->values->size() <= i) g->values->resize(i + 1, 0.0);
    if (!g->from[i].empty())
        return error_set(error, ERROR_USAGE,
                         message_format(PARAM_GIVEN_TWICE, index, name_note(annotated, index).c_str(),
                                        (g->from[i] + " and " + from).c_str()));
    g->from[i] = from;
    (*g->values)[i] = value;
    return 1;
}

// The annotated parameter called name (any case); null with *error set.
const ParameterInfo *named(const BodyParameters *annotated, const std::string &name, const std::string &item,
                           const std::string &body, Error *error) {
    const std::string key = lower(name);
    std::vector<std::string> names;
    if (annotated)
        for (const ParameterInfo &p : annotated->parameters) {
            if (p.name == key) return &p;
            names.push_back(p.name);
        }
    std::string text = message_format(PARAM_UNKNOWN_NAME, item.c_str(), body.c_str(), name.c_str());
    if (names.empty()) {
        text += PARAM_NONE_NAMED;
    } else {
        const std::string near = did_you_mean(key, names);
        std::string list;
        for (const std::string &n : names) list += (list.empty() ? "" : ", ") + n;
        text += near.empty() ? message_format(PARAM_ITS_NAMES, list.c_str()) : near;
    }
    error_set(error, ERROR_USAGE, text);
    return nullptr;
}

std::string set_names(const nlohmann::json &sets) {
    std::string list;
    for (auto it = sets.begin(); it != sets.end(); ++it) list += (list.empty() ? "" : ", ") + it.key();
    return list;
}

// The chosen set of the parameter file, its values given by name.
int give_set(const ParameterRequest &r, const BodyParameters *annotated, const std::string &body, Given *g,
             Error *error) {
    if (r.file.empty()) return r.set.empty() ? 1 : error_set(error, ERROR_USAGE, PARAM_SET_WITHOUT_FILE);
    std::string text;
    if (!read_file(r.file, &text, error)) return 0;
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    const char *fault = parsed.is_discarded()                                   ? "it is not JSON"
                        : !parsed.is_object() || !parsed.contains("sets")       ? "it has no \"sets\""
                        : !parsed["sets"].is_object() || parsed["sets"].empty() ? "\"sets\" holds no named set"
                                                                                : nullptr;
    if (fault) return error_set(error, ERROR_USAGE, message_format(PARAM_FILE_FORM, r.file.c_str(), fault));
    const nlohmann::json &sets = parsed["sets"];
    if (r.set.empty() && sets.size() > 1)
        return error_set(error, ERROR_USAGE, message_format(PARAM_CHOOSE_SET, r.file.c_str(), set_names(sets).c_str()));
    const std::string chosen = r.set.empty() ? sets.begin().key() : r.set;
    if (!sets.contains(chosen) || !sets[chosen].is_object())
        return error_set(error, ERROR_USAGE,
                         message_format(PARAM_NO_SUCH_SET, r.file.c_str(), chosen.c_str(), set_names(sets).c_str()));
    for (auto it = sets[chosen].begin(); it != sets[chosen].end(); ++it) {
        double value = 0.0;
        std::string why;
        const int number = it->is_number()   ? (value = it->get<double>(), 1)
                           : it->is_string() ? parse_real(it->get<std::string>(), &value, &why)
                                             : 0;
        if (!number)
            return error_set(error, ERROR_USAGE,
                             message_format(PARAM_SET_VALUE, r.file.c_str(), chosen.c_str(), it.key().c_str()));
        const std::string item = "(--params " + r.file + ", set " + chosen + ") " + it.key();
        const ParameterInfo *p = named(annotated, it.key(), item, body, error);
        if (!p || !give(g, annotated, p->index, value, "set " + chosen, error)) return 0;
    }
    return 1;
}

// The pieces of the --param items, one value or NAME=VALUE each, with
// the item each stands in.
std::vector<std::pair<std::string, std::string>> param_pieces(const std::vector<std::string> &items) {
    std::vector<std::pair<std::string, std::string>> pieces;
    for (const std::string &item : items) {
        size_t from = 0;
        for (;;) {
            const size_t comma = item.find(',', from);
            pieces.push_back({item.substr(from, comma == std::string::npos ? std::string::npos : comma - from), item});
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return pieces;
}

}  // namespace

int parameters_resolve(const ParameterRequest &r, const BodyParameters *annotated, int32_t a_size,
                       const std::string &body, std::vector<double> *values, Error *error) {
    values->assign(a_size > 0 ? static_cast<size_t>(a_size) : 0, 0.0);
    if (annotated)
        for (const ParameterInfo &p : annotated->parameters)
            if (p.has_default && static_cast<size_t>(p.index) <= values->size())
                (*values)[static_cast<size_t>(p.index - 1)] = p.value;
    // The set's values stand under those of --param.
    std::vector<double> set_values = *values;
    Given set{&set_values, {}};
    if (!give_set(r, annotated, body, &set, error)) return 0;
    Given given{values, {}};
    int32_t positional = 0;
    for (const auto &[piece, item] : param_pieces(r.items)) {
        const size_t equals = piece.find('=');
        double value = 0.0;
        std::string why;
        if (!parse_real(equals == std::string::npos ? piece : piece.substr(equals + 1), &value, &why))
            return error_set(error, ERROR_USAGE,
                             "--param: " + why + (piece == item ? std::string() : " (in '" + item + "')"));
        if (equals == std::string::npos) {
            positional++;
            if (a_size >= 0 && positional > a_size) continue;  // counted below
            if (!give(&given, annotated, positional, value, "--param " + piece, error)) return 0;
            continue;
        }
        if (a_size < 0) return error_set(error, ERROR_USAGE, message_format(PARAM_NAMED_NEEDS_BODY, piece.c_str()));
        const ParameterInfo *p = named(annotated, piece.substr(0, equals), piece, body, error);
        if (!p || !give(&given, annotated, p->index, value, "--param " + piece, error)) return 0;
    }
    if (a_size >= 0 && positional > a_size)
        return error_set(error, ERROR_USAGE,
                         std::string(MSG_TOO_MANY_PARAMETERS) + ": " + std::to_string(positional) +
                             " given, and body " + body + " has a[" + std::to_string(a_size) + "]");
    for (size_t i = 0; i < set.from.size() && i < values->size(); i++)
        if (!set.from[i].empty() && (i >= given.from.size() || given.from[i].empty())) (*values)[i] = set_values[i];
    return 1;
}
