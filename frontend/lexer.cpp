// The lexer: white space, one- and two-character operators, words,
// numbers, strings and comments. It allocates nothing; the whole scan lives
// in the Token record.
#include "frontend/lexer.h"

#include <cmath>
#include <cstring>

#include "engine/code/builtin_list.h"
#include "engine/code/messages.h"

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Moves the scanning position over n bytes of the current line.
void advance(Token *token, int32_t n) {
    token->pos += n;
    token->next_column += n;
}

int32_t finish(Token *token, int32_t kind) {
    token->kind = kind;
    return kind;
}

int32_t lexical_error(Token *token, int32_t code) {
    token->error_code = code;
    return finish(token, TOK_ERROR);
}

struct Keyword {
    const char *word;
    int32_t kind;
};

// Reserved words, compared in this order.
constexpr Keyword KEYWORDS[] = {
    {"and", TOK_AND},     {"or", TOK_OR},       {"not", TOK_NOT},   {"xor", TOK_XOR},
    {"array", TOK_ARRAY}, {"if", TOK_IF},       {"then", TOK_THEN}, {"else", TOK_ELSE},
    {"endif", TOK_ENDIF}, {"while", TOK_WHILE}, {"loop", TOK_LOOP}, {"endloop", TOK_ENDLOOP},
};

// A word's first character is compared before the whole word: the scans
// stay in table order, so the first equal entry is still the one found,
// but most entries cost one comparison (initialize reads every word).
int32_t classify_word(Token *token) {
    const char *word = token->text;
    if (std::strcmp(word, "a") == 0) return finish(token, TOK_A);
    if (std::strcmp(word, "x") == 0) return finish(token, TOK_X);
    for (const Keyword &keyword : KEYWORDS)
        if (word[0] == keyword.word[0] && std::strcmp(word, keyword.word) == 0) return finish(token, keyword.kind);
    for (int32_t i = 0; BuiltinTable[i].name; i++)
        if (word[0] == BuiltinTable[i].name[0] && std::strcmp(word, BuiltinTable[i].name) == 0) {
            token->builtin_index = i;
            return finish(token, TOK_BUILTIN);
        }
    return finish(token, TOK_IDENT);
}

// A letter and the word characters after it, lower-cased.
int32_t lex_word(const char *text, Token *token) {
    int32_t n = 0;
    while (is_word_char(text[token->pos])) {
        if (n == TOKEN_TEXT_MAX) {
            token->text[n] = '\0';
            return lexical_error(token, LEX_LONG_WORD);
        }
        token->text[n++] = lower(text[token->pos]);
        advance(token, 1);
    }
    token->text[n] = '\0';
    token->length = n;
    return classify_word(token);
}

// An unsigned literal: digits, an optional fraction, an optional exponent.
// Scanning stops at the byte where a fault is found.
int32_t lex_number(const char *text, Token *token) {
    token->value = 0.0;
    double value = 0.0;
    bool integer_part = false;
    if (is_digit(text[token->pos])) {
        integer_part = true;
        const bool leading_zero = text[token->pos] == '0';
        value = text[token->pos] - '0';
        advance(token, 1);
        if (leading_zero && is_digit(text[token->pos])) return lexical_error(token, LEX_BAD_NUMBER);
        while (is_digit(text[token->pos])) {
            value = value * 10 + (text[token->pos] - '0');
            advance(token, 1);
        }
    }
    if (text[token->pos] == '.') {
        advance(token, 1);
        if (!is_digit(text[token->pos]) && !integer_part) return lexical_error(token, LEX_BAD_NUMBER);
        double p = 10;
        while (is_digit(text[token->pos])) {
            value += (text[token->pos] - '0') / p;
            p *= 10;
            advance(token, 1);
        }
    }
    if (text[token->pos] == 'e' || text[token->pos] == 'E') {
        advance(token, 1);
        double sign = 1;
        if (text[token->pos] == '+' || text[token->pos] == '-') {
            if (text[token->pos] == '-') sign = -1;
            advance(token, 1);
        }
        if (!is_digit(text[token->pos]) || text[token->pos] == '0') return lexical_error(token, LEX_BAD_NUMBER);
        double exponent = 0;
        while (is_digit(text[token->pos])) {
            exponent = exponent * 10 + (text[token->pos] - '0');
            advance(token, 1);
        }
        // A zero mantissa stays zero, whatever an overflowing power of ten.
        if (value != 0) value *= std::pow(10.0, sign * exponent);
    }
    token->value = value;
    return finish(token, TOK_NUMBER);
}

// A double-quoted string on one line, at most 255 characters, no escapes.
int32_t lex_string(const char *text, Token *token) {
    advance(token, 1);
    int32_t n = 0;
    while (n < TOKEN_TEXT_MAX) {
        char c = text[token->pos];
        if (c == '"' || c == '\0' || c == '\n') break;
        token->text[n++] = c;
        advance(token, 1);
    }
    token->text[n] = '\0';
    token->length = n;
    if (n == TOKEN_TEXT_MAX || text[token->pos] != '"') return lexical_error(token, LEX_UNCLOSED_STRING);
    advance(token, 1);
    return finish(token, TOK_STRING);
}

// "--" to the end of the line; the line feed is left for the white space.
int32_t lex_comment(const char *text, Token *token) {
    advance(token, 2);
    int32_t n = 0;
    while (text[token->pos] != '\n' && text[token->pos] != '\0') {
        if (n == TOKEN_TEXT_MAX) {
            token->text[n] = '\0';
            return lexical_error(token, LEX_LONG_COMMENT);
        }
        token->text[n++] = text[token->pos];
        advance(token, 1);
    }
    token->text[n] = '\0';
    token->length = n;
    return finish(token, TOK_COMMENT);
}

// The kind of a one-character token, or TOK_ERROR for a byte of no token.
int32_t single_character_kind(char c) {
    switch (c) {
        case '(': return TOK_LPAREN;
        case ')': return TOK_RPAREN;
        case '[': return TOK_LBRACKET;
        case ']': return TOK_RBRACKET;
        case '{': return TOK_LBRACE;
        case '}': return TOK_RBRACE;
        case '=': return TOK_EQUALS;
        case '^': return TOK_CARET;
        case '+': return TOK_PLUS;
        case '~': return TOK_TILDE;
        case '*': return TOK_STAR;
        case '&': return TOK_AMPERSAND;
        case '|': return TOK_BAR;
        case '\\': return TOK_BACKSLASH;
        case '@': return TOK_AT;
        case ',': return TOK_COMMA;
        case ';': return TOK_SEMICOLON;
        default: return TOK_ERROR;
    }
}

// "/", "<" or ">", or the same followed by "=".
int32_t lex_with_equals(const char *text, Token *token, int32_t alone, int32_t with_equals) {
    advance(token, 1);
    if (text[token->pos] != '=') return finish(token, alone);
    advance(token, 1);
    return finish(token, with_equals);
}

}  // namespace

int32_t lex_token(const char *text, Token *token) {
    for (;;) {
        char c = text[token->pos];
        if (c == ' ' || c == '\t') {
            advance(token, 1);
        } else if (c == '\n') {
            token->pos++;
            token->next_line++;
            token->next_column = 1;
        } else {
            break;
        }
    }
    token->line = token->next_line;
    token->column = token->next_column;
    const char c = text[token->pos];
    if (c == '\0') return finish(token, TOK_END);
    if (c == '/') return lex_with_equals(text, token, TOK_SLASH, TOK_NOT_EQUAL);
    if (c == '<') return lex_with_equals(text, token, TOK_LESS, TOK_LESS_EQUAL);
    if (c == '>') return lex_with_equals(text, token, TOK_GREATER, TOK_GREATER_EQUAL);
    if (c == '-') {
        if (text[token->pos + 1] == '-') return lex_comment(text, token);
        advance(token, 1);
        return finish(token, TOK_MINUS);
    }
    if (c == '"') return lex_string(text, token);
    if (is_digit(c) || c == '.') return lex_number(text, token);
    if (is_letter(c)) return lex_word(text, token);
    advance(token, 1);
    const int32_t kind = single_character_kind(c);
    if (kind == TOK_ERROR) return lexical_error(token, LEX_UNKNOWN_BYTE);
    return finish(token, kind);
}

int32_t next_token(const char *text, Token *token) {
    token->previous_end_line = token->next_line;
    token->previous_end_column = token->next_column;
    int32_t kind = lex_token(text, token);
    while (kind == TOK_COMMENT) kind = lex_token(text, token);
    return kind;
}

const char *lexical_message(int32_t error_code) {
    switch (static_cast<LexicalError>(error_code)) {
        case LEX_UNCLOSED_STRING: return MSG_SECOND_QUOTATION_MARK;
        case LEX_BAD_NUMBER: return MSG_WRONG_NUMBER_FORMAT;
        case LEX_UNKNOWN_BYTE: return MSG_UNKNOWN_LEXEM;
        case LEX_LONG_COMMENT: return MSG_LEXEM_TOO_LONG;
        case LEX_LONG_WORD: return MSG_IDENTIFIER_TOO_LONG;
    }
    return MSG_UNKNOWN_LEXEM;
}

int record_error(ErrorList *errors, const char *message, int32_t line, int32_t column) {
    return errors_append(errors, message, line, column);
}
