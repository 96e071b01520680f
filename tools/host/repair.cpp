// Placing compile errors and finding those after them: each round compiles
// the text as repaired so far, shows its first error and repairs it (a
// missing token inserted, an operand put where one was expected, an
// unknown name or call replaced by 0), until the text compiles or an error
// has no repair; the front end's own recovery then gives the rest, less
// the unknown names that a statement it skipped would have assigned.
#include "host/repair.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "engine/code/messages.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "host/messages.h"
#include "host/status.h"

namespace {

// Rounds of repair at most, each one compile of the file, and the bytes
// they may compile in all: a long file gets fewer rounds, and the front
// end's own recovery gives the errors after them.
constexpr int MAX_ROUNDS = 50;
constexpr size_t ROUND_BYTES = size_t{8} << 20;

struct Place {
    int32_t line, column;
};
bool operator<(Place a, Place b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }
bool operator==(Place a, Place b) { return a.line == b.line && a.column == b.column; }

// One token of a text, with where the token before it ended.
struct Lexeme {
    int32_t kind;
    Place at, before;
    size_t begin, end;  // byte offsets
    std::string word;   // a name's text
};

// A text's tokens, its body headers (name "(" "x" at the outermost level
// of braces) and, for the user's text, where each name is assigned by a
// statement.
struct Scan {
    std::vector<Lexeme> lexed;
    std::vector<int> headers;                          // indices of their names, in order
    std::map<std::string, std::vector<int>> assigned;  // indices of "name =" that begin a statement
};

int kind_at(const Scan &s, int i) {
    return i >= 0 && static_cast<size_t>(i) < s.lexed.size() ? s.lexed[static_cast<size_t>(i)].kind : TOK_END;
}

bool header_at(const Scan &s, int i) {
    return kind_at(s, i) == TOK_IDENT && kind_at(s, i + 1) == TOK_LPAREN && kind_at(s, i + 2) == TOK_X;
}

bool begins_statement(const Scan &s, int i) {
    const int before = kind_at(s, i - 1);
    return before == TOK_SEMICOLON || before == TOK_LBRACE || before == TOK_THEN || before == TOK_ELSE ||
           before == TOK_LOOP;
}

Scan scan(const std::string &text) {
    Scan s;
    Token t;
    std::memset(&t, 0, sizeof t);
    t.next_line = 1;
    t.next_column = 1;
    for (int32_t kind = TOK_ERROR; kind != TOK_END;) {
        kind = next_token(text.c_str(), &t);
        const size_t end = static_cast<size_t>(t.pos);
        const size_t begin = end - static_cast<size_t>(t.next_column - t.column);
        s.lexed.push_back({kind,
                           {t.line, t.column},
                           {t.previous_end_line, t.previous_end_column},
                           begin,
                           end,
                           kind == TOK_IDENT ? t.text : ""});
    }
    int depth = 0;
    for (int k = 0; static_cast<size_t>(k) < s.lexed.size(); k++) {
        const int kind = s.lexed[static_cast<size_t>(k)].kind;
        if (kind == TOK_LBRACE) depth++;
        if (kind == TOK_RBRACE && depth > 0) depth--;
        if (depth == 0 && header_at(s, k)) s.headers.push_back(k);
        if (kind == TOK_IDENT && kind_at(s, k + 1) == TOK_EQUALS && begins_statement(s, k))
            s.assigned[s.lexed[static_cast<size_t>(k)].word].push_back(k);
    }
    return s;
}

// The lexeme that begins at a place, or -1.
int lexeme_at(const Scan &s, Place at) {
    const auto found = std::lower_bound(s.lexed.begin(), s.lexed.end(), at,
                                        [](const Lexeme &l, Place p) { return l.at < p; });
    return found != s.lexed.end() && found->at == at ? static_cast<int>(found - s.lexed.begin()) : -1;
}

// The header of the body that lexeme i lies in (the last one before it),
// or -1.
int enclosing_header(const Scan &s, int i) {
    const auto after = std::lower_bound(s.headers.begin(), s.headers.end(), i);
    return after == s.headers.begin() ? -1 : *(after - 1);
}

// Whether the unknown name at lexeme i is assigned by a statement above it
// in its body: one the front end skipped while recovering from an error.
bool assigned_above(const Scan &s, int i) {
    const auto found = s.assigned.find(s.lexed[static_cast<size_t>(i)].word);
    if (found == s.assigned.end()) return false;
    const auto after = std::lower_bound(found->second.begin(), found->second.end(), i);
    return after != found->second.begin() && *(after - 1) > enclosing_header(s, i);
}

// A missing token's message, and what the repair inserts for it.
struct MissingToken {
    const char *message;
    const char *insert;  // nullptr: no one token to insert
};

// clang-format off
constexpr MissingToken MISSING_TOKENS[] = {
    {MSG_SEMICOLON_EXPECTED,         ";"},
    {MSG_RIGHT_PARENTHESIS_EXPECTED, ")"},
    {MSG_RIGHT_BRACKET_EXPECTED,     "]"},
    {MSG_RIGHT_BRACE_EXPECTED,       "}"},
    {MSG_LEFT_PARENTHESIS_EXPECTED,  "("},
    {MSG_LEFT_BRACKET_EXPECTED,      "["},
    {MSG_LEFT_BRACE_EXPECTED,        "{"},
    {MSG_COMMA_EXPECTED,             ","},
    {MSG_ASSIGN_MARK_EXPECTED,       "="},
    {MSG_THEN_EXPECTED,              "then"},
    {MSG_LOOP_EXPECTED,              "loop"},
    {MSG_ELSE_OR_ENDIF_EXPECTED,     "endif;"},
    {MSG_ENDIF_EXPECTED,             "endif;"},
    {MSG_ENDLOOP_EXPECTED,           "endloop;"},
    {MSG_BRACKET_OR_ASSIGN_EXPECTED, nullptr},
};
// clang-format on

const MissingToken *missing_token(const char *message) {
    for (const MissingToken &m : MISSING_TOKENS)
        if (std::strcmp(m.message, message) == 0) return &m;
    return nullptr;
}

// Text inserted by a repair, where it went in the text before it.
struct Insertion {
    Place at;
    int32_t length;
};

// A place of the repaired text in the user's; *inside when it lies in an
// inserted text (which the user never wrote), and then its start.
Place user_place(const std::vector<Insertion> &insertions, Place p, bool *inside) {
    for (size_t k = insertions.size(); k-- > 0;) {
        const Insertion &in = insertions[k];
        if (p.line != in.at.line || p.column < in.at.column) continue;
        if (p.column < in.at.column + in.length) {
            *inside = true;
            p.column = in.at.column;
        } else {
            p.column -= in.length;
        }
    }
    return p;
}

// One error of a compile, in the compiled text's places.
struct Found {
    const char *message;
    Place token, after;
};

std::vector<Found> found_of(const ErrorList &errors) {
    std::vector<Found> found;
    for (const ErrorEntry *e = errors.head; e; e = e->next)
        found.push_back({e->message, {e->line, e->column}, {e->after_line, e->after_column}});
    return found;
}

// Compiles text; 1 with its errors, 0 when memory ran out.
int compile_round(const std::string &text, const BodyList *library, std::vector<Found> *found) {
    BodyList bodies;
    ErrorList errors;
    bodies_reset(&bodies);
    errors_reset(&errors);
    if (!parse_file(text.c_str(), &bodies, &errors, library)) return 0;
    *found = found_of(errors);
    bodies_release(&bodies);
    errors_release(&errors);
    return 1;
}

// An error as shown and what repairs it.
struct Repair {
    CompileError shown;         // in the compiled text's places
    bool placed_after = false;  // a missing token, shown after the token before it
    bool insert = false;        // insert text at `at`
    bool blank = false;         // replace bytes [begin, end) by 0 and blanks
    Place at{};
    std::string text;
    size_t begin = 0, end = 0;
};

// The end of the call or name at lexeme i: past its matching ")" when a
// "(" follows; 0 when that never closes.
size_t name_extent(const Scan &s, int i) {
    if (kind_at(s, i + 1) != TOK_LPAREN) return s.lexed[static_cast<size_t>(i)].end;
    int depth = 0;
    for (size_t k = static_cast<size_t>(i) + 1; k < s.lexed.size(); k++) {
        if (s.lexed[k].kind == TOK_LPAREN) depth++;
        if (s.lexed[k].kind == TOK_RPAREN && --depth == 0) return s.lexed[k].end;
        if (s.lexed[k].kind == TOK_SEMICOLON) return 0;
    }
    return 0;
}

// The body before lexeme i is not closed when i begins a header (or is the
// "(" of one) and the front end wanted "}", the final assignment or its
// "=": then the header's index, else -1.
int header_run_into(const Scan &s, int i, const char *message) {
    if (std::strcmp(message, MSG_RIGHT_BRACE_EXPECTED) != 0 && std::strcmp(message, MSG_BODY_NAME_EXPECTED) != 0 &&
        std::strcmp(message, MSG_ASSIGN_MARK_EXPECTED) != 0)
        return -1;
    const int header = header_at(s, i) ? i : kind_at(s, i) == TOK_LPAREN && header_at(s, i - 1) ? i - 1 : -1;
    return header >= 0 && enclosing_header(s, header) >= 0 ? header : -1;
}

// The body was not closed before the next header.
void body_not_closed(const Scan &s, int header, const char *message, Repair *r) {
    const Lexeme &next = s.lexed[static_cast<size_t>(header)];
    const std::string body = s.lexed[static_cast<size_t>(enclosing_header(s, header))].word;
    const bool brace_only = std::strcmp(message, MSG_RIGHT_BRACE_EXPECTED) == 0;
    r->shown.message = brace_only ? MSG_RIGHT_BRACE_EXPECTED : MSG_BODY_NAME_EXPECTED;
    r->shown.line = next.before.line;
    r->shown.column = next.before.column;
    r->shown.note = brace_only ? message_format(NOTE_BODY_NOT_CLOSED, body.c_str(), next.word.c_str())
                               : message_format(NOTE_BODY_NOT_FINISHED, body.c_str(), body.c_str(), next.word.c_str());
    r->placed_after = r->insert = true;
    r->at = next.before;
    r->text = brace_only ? " } " : " " + body + " = 0; } ";
}

Repair repair_of(const Scan &s, const Found &e) {
    Repair r;
    r.shown = {e.token.line, e.token.column, e.message, e.token.line, e.token.column, ""};
    r.at = e.token;
    const int i = lexeme_at(s, e.token);
    const int header = i >= 0 ? header_run_into(s, i, e.message) : -1;
    if (header >= 0) {
        body_not_closed(s, header, e.message, &r);
    } else if (const MissingToken *m = missing_token(e.message)) {
        r.shown.line = e.after.line;
        r.shown.column = e.after.column;
        r.placed_after = true;
        r.insert = m->insert != nullptr;
        r.at = e.after;
        if (m->insert) r.text = std::string(" ") + m->insert + " ";
    } else if (std::strcmp(e.message, MSG_EXPRESSION_EXPECTED) == 0) {
        r.insert = true;
        r.text = " 0 ";
    } else if (i >= 0 && kind_at(s, i) == TOK_IDENT && std::strcmp(e.message, MSG_UNASSIGNED_IDENTIFIER) == 0) {
        r.begin = s.lexed[static_cast<size_t>(i)].begin;
        r.end = name_extent(s, i);
        r.blank = r.end > r.begin;
    }
    return r;
}

// 1 when the text took the repair.
int apply(const Repair &r, std::string *text, std::vector<Insertion> *insertions) {
    if (r.blank) {
        for (size_t k = r.begin; k < r.end; k++)
            if ((*text)[k] != '\n') (*text)[k] = k == r.begin ? '0' : ' ';
        return 1;
    }
    size_t offset = 0;
    for (int32_t line = 1; line < r.at.line; line++) {
        offset = text->find('\n', offset);
        if (offset == std::string::npos) return 0;
        offset++;
    }
    offset += static_cast<size_t>(r.at.column - 1);
    if (offset > text->size()) return 0;
    text->insert(offset, r.text);
    insertions->push_back({r.at, static_cast<int32_t>(r.text.size())});
    return 1;
}

CompileError user_error(const CompileError &e, const std::vector<Insertion> &insertions, bool *inside) {
    CompileError out = e;
    bool ignored = false;
    const Place shown = user_place(insertions, {e.line, e.column}, &ignored);
    const Place token = user_place(insertions, {e.token_line, e.token_column}, inside);
    out.line = shown.line;
    out.column = shown.column;
    out.token_line = token.line;
    out.token_column = token.column;
    return out;
}

// Whether the first error of a round is news after those shown: at a later
// token, or another token missing at the end of a line before the same
// one (a ")" and a ";" before the next line's "}"). A second token missing
// before a token of the same line is rather that token's fault.
bool progress(const std::vector<CompileError> &errors, const CompileError &e, bool placed_after) {
    const CompileError &last = errors.back();
    const Place was{last.token_line, last.token_column}, now{e.token_line, e.token_column};
    if (was < now) return true;
    if (!(now == was) || !placed_after || e.token_line <= e.line) return false;
    for (const CompileError &o : errors)
        if (o.token_line == e.token_line && o.token_column == e.token_column && o.message == e.message) return false;
    return true;
}

}  // namespace

int repaired_errors(const std::string &text, const BodyList *library, const ErrorList &first,
                    std::vector<CompileError> *errors) {
    errors->clear();
    std::vector<Found> found = found_of(first);
    std::string repaired = text;
    Scan repaired_scan = scan(repaired);
    std::vector<Insertion> insertions;
    size_t next = 0;  // the first error of the last compile not yet shown
    const size_t rounds = std::min<size_t>(MAX_ROUNDS, 1 + ROUND_BYTES / (text.size() + 1));
    for (size_t round = 0; round < rounds && !found.empty(); round++) {
        const Repair r = repair_of(repaired_scan, found[0]);
        bool inside = false;
        const CompileError shown = user_error(r.shown, insertions, &inside);
        if (inside || (!errors->empty() && !progress(*errors, shown, r.placed_after))) break;
        errors->push_back(shown);
        next = 1;
        if ((!r.insert && !r.blank) || !apply(r, &repaired, &insertions)) break;
        if (!compile_round(repaired, library, &found)) return 0;
        repaired_scan = scan(repaired);
        next = 0;
    }
    // Where no repair goes on, the front end's recovery gives the errors
    // after the last one shown, but for names a skipped statement assigns.
    const Scan user = repaired == text ? repaired_scan : scan(text);
    for (size_t k = next; k < found.size() && !errors->empty(); k++) {
        bool in_repair = false;
        const CompileError e = user_error(repair_of(repaired_scan, found[k]).shown, insertions, &in_repair);
        const CompileError &last = errors->back();
        if (in_repair || !(Place{last.token_line, last.token_column} < Place{e.token_line, e.token_column})) continue;
        const int at = lexeme_at(user, {e.token_line, e.token_column});
        if (e.message == MSG_UNASSIGNED_IDENTIFIER && at >= 0 && assigned_above(user, at)) continue;
        errors->push_back(e);
    }
    return 1;
}
