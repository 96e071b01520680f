// The fixed message texts of the front end and of the evaluator: compile
// errors (lexical and syntax) and run-time errors. Code refers to them by
// name only; error records keep the pointer, never a copy.
#pragma once

// Lexical errors, by the lexer's error code 0 to 4.
inline constexpr char MSG_SECOND_QUOTATION_MARK[] = "Second quotation mark expected";
inline constexpr char MSG_WRONG_NUMBER_FORMAT[] = "Wrong format of number";
inline constexpr char MSG_UNKNOWN_LEXEM[] = "Unknown lexem found";
inline constexpr char MSG_LEXEM_TOO_LONG[] = "Lexem is very long";
inline constexpr char MSG_IDENTIFIER_TOO_LONG[] = "Very long identifier";

// Syntax errors.
inline constexpr char MSG_BODY_NAME_EXPECTED[] = "Body name expected";
inline constexpr char MSG_BODY_NAME_NOT_UNIQUE[] = "Body name is not unique";
inline constexpr char MSG_ASSIGN_MARK_EXPECTED[] = "Assign mark expected";
inline constexpr char MSG_SEMICOLON_EXPECTED[] = "Semicolon expected";
inline constexpr char MSG_RIGHT_BRACE_EXPECTED[] = "Right brace expected";
inline constexpr char MSG_LEFT_PARENTHESIS_EXPECTED[] = "Left parenthes expected";
inline constexpr char MSG_X_EXPECTED[] = "\"X\" expected";
inline constexpr char MSG_A_EXPECTED[] = "\"A\" expected";
inline constexpr char MSG_LEFT_BRACKET_EXPECTED[] = "Left bracket expected";
inline constexpr char MSG_REAL_NUMBER_EXPECTED[] = "Real number expected";
inline constexpr char MSG_RIGHT_BRACKET_EXPECTED[] = "Right bracket expected";
inline constexpr char MSG_COMMA_EXPECTED[] = "Comma expected";
inline constexpr char MSG_RIGHT_PARENTHESIS_EXPECTED[] = "Right parenthes expected";
inline constexpr char MSG_LEFT_BRACE_EXPECTED[] = "Left brace expected";
inline constexpr char MSG_IDENTIFIER_EXPECTED[] = "Identifier expected";
inline constexpr char MSG_ARRAY_SIZE_NOT_POSITIVE[] = "Array size must be greater zero";
inline constexpr char MSG_BRACKET_OR_ASSIGN_EXPECTED[] = "Left bracket or assign mark expected";
inline constexpr char MSG_THEN_EXPECTED[] = "Reserved word \"then\" expected";
inline constexpr char MSG_ELSE_OR_ENDIF_EXPECTED[] = "Reserved words \"else\" or \"endif\" expected";
inline constexpr char MSG_ENDIF_EXPECTED[] = "Reserved word \"endif\" expected";
inline constexpr char MSG_LOOP_EXPECTED[] = "Reserved word \"loop\" expected";
inline constexpr char MSG_ENDLOOP_EXPECTED[] = "Reserved word \"endloop\" expected";
inline constexpr char MSG_EXPRESSION_EXPECTED[] = "Expression expected";
inline constexpr char MSG_ERROR_IN_ARGUMENT[] = "Error in argument in function call";
inline constexpr char MSG_ONLY_ARRAY_NAME[] = "Only array name expected";
inline constexpr char MSG_WRONG_ITEM_COUNT[] = "Wrong number of items in array";
// Limits that keep a hostile or mistaken model from exhausting the host's
// stack or memory.
inline constexpr char MSG_TOO_DEEPLY_NESTED[] = "Expression is too deeply nested";
inline constexpr char MSG_ARRAY_TOO_LARGE[] = "Array size is too large";

// Shared by the compiler (an unknown name) and the evaluator (an array
// element read before it was assigned).
inline constexpr char MSG_UNASSIGNED_IDENTIFIER[] = "Unassigned identificator used in expression";

// Run-time errors.
inline constexpr char MSG_NOT_INITIALIZED[] = "Not initialized variable";
inline constexpr char MSG_ARRAY_ITEMS_UNASSIGNED[] = "Some items of array are unassigned";
inline constexpr char MSG_INDEX_OUT_OF_RANGE[] = "Array index out of range";
inline constexpr char MSG_DIVISION_BY_ZERO[] = "Division by zero";
inline constexpr char MSG_NEGATIVE_POWER_BASE[] = "Negative value for power";
inline constexpr char MSG_ZERO_POWER_BASE[] = "Zero value in negative or zero power";
inline constexpr char MSG_NEGATIVE_SQRT[] = "Negative value for square root";
inline constexpr char MSG_NEGATIVE_LOG[] = "Negative for log function";
inline constexpr char MSG_TAN_UNDEFINED[] = "Cannot compute tan for this argument";
inline constexpr char MSG_ARGUMENT_RANGE[] = "Argument must be in range -1.0 .. +1.0";
inline constexpr char MSG_NOT_IMPLEMENTED[] = "Function not implemented yet";
inline constexpr char MSG_BAD_CODE[] = "Bad code is generated for body";
// Only where a test harness bounds the work of a run (see work_budget).
inline constexpr char MSG_WORK_BUDGET_EXHAUSTED[] = "Work budget exhausted";
