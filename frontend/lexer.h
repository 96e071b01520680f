// The lexer of Korvatel text: one token per call, with its source position,
// lower-cased words classified as keywords, the arrays x and a, built-in
// names or plain names, numeric literals converted to reals, strings and
// comments; lexical errors come back as TOK_ERROR tokens. Also the one
// function through which the front end appends a compile error.
// The parser itself is in parser.h.
#pragma once
#include <cstdint>

#include "engine/code/containers.h"

// Token kinds; the numbers are fixed.
enum TokenKind : int32_t {
    TOK_ERROR = 0,
    TOK_ARRAY = 1,
    TOK_IF = 2,
    TOK_THEN = 3,
    TOK_ELSE = 4,
    TOK_ENDIF = 5,
    TOK_WHILE = 6,
    TOK_LOOP = 7,
    TOK_ENDLOOP = 8,
    TOK_EQUALS = 9,
    TOK_LPAREN = 10,
    TOK_RPAREN = 11,
    TOK_LBRACKET = 12,
    TOK_RBRACKET = 13,
    TOK_LBRACE = 14,
    TOK_RBRACE = 15,
    TOK_AND = 16,
    TOK_NOT = 17,
    TOK_OR = 18,
    TOK_XOR = 19,
    TOK_NOT_EQUAL = 20,
    TOK_LESS = 21,
    TOK_LESS_EQUAL = 22,
    TOK_GREATER = 23,
    TOK_GREATER_EQUAL = 24,
    TOK_CARET = 25,
    TOK_PLUS = 26,
    TOK_MINUS = 27,
    TOK_TILDE = 28,
    TOK_SLASH = 29,
    TOK_STAR = 30,
    TOK_AMPERSAND = 31,
    TOK_BAR = 32,
    TOK_BACKSLASH = 33,
    TOK_AT = 34,
    TOK_COMMA = 35,
    TOK_SEMICOLON = 36,
    TOK_NUMBER = 37,
    TOK_STRING = 38,
    TOK_COMMENT = 39,
    TOK_X = 40,
    TOK_A = 41,
    TOK_BUILTIN = 42,
    TOK_IDENT = 43,
    TOK_END = 44,
};

// Longest word, string or comment text a token holds.
constexpr int32_t TOKEN_TEXT_MAX = 256;

// Lexical error codes of TOK_ERROR tokens.
enum LexicalError : int32_t {
    LEX_UNCLOSED_STRING = 0,
    LEX_BAD_NUMBER = 1,
    LEX_UNKNOWN_BYTE = 2,
    LEX_LONG_COMMENT = 3,
    LEX_LONG_WORD = 4,
};

// The current token and the scanning position: with the text, the whole
// state of a scan. Before the first call: pos 0, next_line 1, next_column 1.
struct Token {
    int32_t kind;                   // a TokenKind
    char text[TOKEN_TEXT_MAX + 1];  // word (lower case), string contents or comment text
    int32_t length;                 // characters in text
    int32_t builtin_index;          // BuiltinTable row, for TOK_BUILTIN only
    double value;                   // a numeric literal's value
    int32_t column;                 // where the current token begins
    int32_t next_column;            // where scanning goes on
    int32_t line;
    int32_t next_line;
    int32_t pos;         // byte index of the scanning position
    int32_t error_code;  // a LexicalError, for TOK_ERROR only
    // Just past the last character of the token before this one (comments
    // skipped; 1:1 before the first): where a missing ";" or ")" belongs.
    int32_t previous_end_line;
    int32_t previous_end_column;
};

// Scans one token from token->pos; returns its kind (also left in kind).
// Comments come back as TOK_COMMENT.
int32_t lex_token(const char *text, Token *token);

// The next token that is not a comment; the parser reads only through this.
// It also notes where the token before it ended.
int32_t next_token(const char *text, Token *token);

// The message of a lexical error code.
const char *lexical_message(int32_t error_code);

// Appends one compile error; 1, or 0 when memory ran out.
int record_error(ErrorList *errors, const char *message, int32_t line, int32_t column);
