// A structure-aware generator of model files for the evaluator's fuzz
// target: fuzzer bytes become a file of one to four bodies that always
// compiles, so the fuzzer spends its time at run time, in the operators,
// the built-ins and the primitives, instead of in syntax errors. Every
// choice is drawn from a FuzzedDataProvider; when the bytes run out every
// choice is the first, simplest one, so generation always ends.
//
// The grammar's traps are avoided here, not hoped away: tokens are
// separated by blanks (so "-" "-" never makes a comment), literals follow
// the lexer's rules, a relation's operand never begins with "(" (it would
// be read as a parenthesised condition), built-in arguments follow the
// table's kinds, body calls pass arrays of the callee's sizes, and nesting
// stays far below the compiler's bound.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/code/calling.h"

namespace fuzz {

class ModelGenerator {
public:
    explicit ModelGenerator(FuzzedDataProvider *in) : in_(in) {}

    std::string file() {
        std::string out;
        const int32_t bodies = in_->ConsumeIntegralInRange<int32_t>(1, 4);
        for (int32_t i = 0; i < bodies; i++) out += body(i);
        return out;
    }

    // The name of the body the file's last body is: the one to evaluate.
    std::string last_name() const { return "b" + std::to_string(headers_.size() - 1); }

private:
    struct Array {
        std::string name;
        int32_t size;
    };
    struct Header {
        int32_t x_size;
        int32_t a_size;
    };

    FuzzedDataProvider *in_;
    std::vector<Header> headers_;  // bodies generated so far
    std::vector<Array> arrays_;    // of the body being generated: x, a, then locals
    std::vector<std::string> scalars_;
    int32_t assigned_scalars_ = 0;  // scalars_[0 .. assigned_scalars_ - 1] are surely assigned
    int32_t loops_ = 0;
    static constexpr size_t MAX_ARRAYS = 14;  // x, a and a dozen locals

    int32_t pick(int32_t n) { return in_->ConsumeIntegralInRange<int32_t>(0, n - 1); }
    bool rarely() { return pick(8) == 7; }

    std::string literal() {
        static const char *const values[] = {"1",   "0",     "2",   "0.5",   "3",    "0.25",  "1.5",
                                             "10",  "4",     "100", "1e-7",  "1e10", "1e300", "1e-300",
                                             "2.5", "1e400", "7",   "0.001", "1e-6", "6",     "12"};
        return values[pick(sizeof values / sizeof values[0])];
    }

    std::string body(int32_t index) {
        static const int32_t x_sizes[] = {3, 3, 3, 1, 4, 6, 0, 9, 2, 12};
        static const int32_t a_sizes[] = {0, 1, 3, 2, 4, 6, 9, 12, 8};
        const Header header{x_sizes[pick(10)], a_sizes[pick(9)]};
        const std::string name = "b" + std::to_string(index);
        arrays_ = {{"x", header.x_size}, {"a", header.a_size}};
        scalars_.clear();
        assigned_scalars_ = 0;
        loops_ = 0;
        const int32_t first_locals = pick(3);
        for (int32_t i = 0; i < first_locals; i++) new_local();
        // Statements first: calls declare the arrays they need on the way.
        std::string code = statements(0, 1 + pick(6));
        code += name + " = " + expression(0) + " ;\n}\n";

        std::string out = name + " ( x [ " + std::to_string(header.x_size) + " ] , a [ " +
                          std::to_string(header.a_size) + " ] ) {\n";
        if (arrays_.size() > 2) {
            out += "array ";
            for (size_t i = 2; i < arrays_.size(); i++)
                out += (i > 2 ? " , " : "") + arrays_[i].name + " [ " + std::to_string(arrays_[i].size) + " ]";
            out += " ;\n";
        }
        // Whole-array values for most locals, so primitives see them assigned.
        for (size_t i = 2; i < arrays_.size(); i++)
            if (!rarely()) out += array_values(arrays_[i]);
        headers_.push_back(header);
        return out + code;
    }

    // A new local array of a size that primitives take: a point, a list of
    // points, strengths, a box, a grid of control values.
    Array new_local() {
        static const int32_t sizes[] = {3, 1, 9, 3, 6, 12, 27, 2, 4, 8, 18, 64, 16, 5, 1, 3};
        arrays_.push_back({"c" + std::to_string(arrays_.size() - 2), sizes[pick(16)]});
        return arrays_.back();
    }

    std::string array_values(const Array &c) {
        std::string out = c.name + " = [ ";
        for (int32_t k = 0; k < c.size; k++)
            out += std::string(k ? " , " : "") + (pick(4) == 3 ? "- " : "") + literal();
        return out + " ] ;\n";
    }

    std::string statements(int32_t depth, int32_t count) {
        std::string out;
        for (int32_t i = 0; i < count; i++) out += statement(depth);
        return out;
    }

    std::string new_or_known_scalar(bool top_level) {
        if (scalars_.empty() || pick(3) == 0) {
            scalars_.push_back("s" + std::to_string(scalars_.size()));
            if (top_level && assigned_scalars_ == static_cast<int32_t>(scalars_.size()) - 1) assigned_scalars_++;
            return scalars_.back();
        }
        return scalars_[pick(static_cast<int32_t>(scalars_.size()))];
    }

    std::string statement(int32_t depth) {
        const int32_t kind = depth >= 3 ? pick(3) : pick(7);
        switch (kind) {
            case 0:
            case 1: {  // scalar assignment; the value is generated before the name is known
                const std::string value = expression(0);
                return new_or_known_scalar(depth == 0) + " = " + value + " ;\n";
            }
            case 2: {  // element assignment, or whole-array values
                if (arrays_.size() <= 2) return new_or_known_scalar(depth == 0) + " = " + expression(0) + " ;\n";
                const Array c = arrays_[2 + pick(static_cast<int32_t>(arrays_.size()) - 2)];
                if (rarely()) return array_values(c);
                return c.name + " [ " + index(c, 0) + " ] = " + expression(0) + " ;\n";
            }
            case 3:
            case 4: {
                // One piece after the other: a branch may create a scalar
                // that only later text may read.
                std::string out = "if " + condition(0) + " then\n";
                out += statements(depth + 1, pick(3));
                if (in_->ConsumeBool()) out += "else\n" + statements(depth + 1, pick(3));
                return out + "endif ;\n";
            }
            case 5: {  // a counted loop, mostly: the counter is assigned first
                const std::string counter = "k" + std::to_string(loops_++);
                std::string out = counter + " = 0 ;\nwhile " + counter + " < " + literal() + " loop\n";
                out += statements(depth + 1, pick(3));
                if (!rarely()) out += counter + " = " + counter + " + 1 ;\n";
                scalars_.push_back(counter);
                return out + "endloop ;\n";
            }
            default: {  // a free loop: whatever its condition says
                std::string out = "while " + condition(0) + " loop\n";
                out += statements(depth + 1, pick(3));
                return out + "endloop ;\n";
            }
        }
    }

    // An index: mostly a literal within the array, sometimes any expression
    // one level deeper, never deeper than an expression may go.
    std::string index(const Array &c, int32_t depth) {
        if (c.size > 0 && (depth >= 5 || pick(4) != 3)) return std::to_string(1 + pick(c.size));
        if (depth >= 5) return literal();
        return expression(depth + 1);
    }

    std::string condition(int32_t depth) {
        static const char *const relations[] = {"<", ">", "=", "/=", "<=", ">="};
        const int32_t kind = depth >= 2 ? 0 : pick(5);
        switch (kind) {
            case 1: return condition(depth + 1) + (in_->ConsumeBool() ? " and " : " or ") + condition(depth + 1);
            case 2: return "not " + condition_operand(depth + 1);
            case 3: return "( " + condition(depth + 1) + " )";
            default:
                return condition_operand(depth + 1) + " " + relations[pick(6)] + " " + condition_operand(depth + 1);
        }
    }

    // An expression as the operand of a relation: one that begins with "("
    // gets a leading "+", which keeps the value and makes it an expression.
    std::string condition_operand(int32_t depth) {
        const std::string e = expression(depth + 1);
        return e[0] == '(' ? "+ " + e : e;
    }

    std::string expression(int32_t depth) {
        static const char *const binary[] = {"+", "-", "*", "/", "^", "&", "|", "\\", "@"};
        static const char *const unary[] = {"-", "+", "~"};
        const int32_t kind = depth >= 5 ? pick(3) : pick(9);
        switch (kind) {
            case 0: return literal();
            case 1: return element(depth);
            case 2: return scalar();
            case 3:
            case 4: return expression(depth + 1) + " " + binary[pick(9)] + " " + expression(depth + 1);
            case 5: return std::string(unary[pick(3)]) + " " + expression(depth + 1);
            case 6: return "( " + expression(depth + 1) + " )";
            case 7: return builtin_call(depth);
            default: return body_call(depth);
        }
    }

    std::string element(int32_t depth) {
        std::vector<const Array *> usable;
        for (const Array &c : arrays_)
            if (c.size > 0) usable.push_back(&c);
        if (usable.empty()) return literal();
        const Array c = *usable[pick(static_cast<int32_t>(usable.size()))];
        return c.name + " [ " + index(c, depth) + " ]";
    }

    std::string scalar() {
        if (scalars_.empty()) return literal();
        // Mostly one surely assigned; sometimes any, which may fail at run time.
        if (assigned_scalars_ > 0 && !rarely()) return scalars_[pick(assigned_scalars_)];
        return scalars_[pick(static_cast<int32_t>(scalars_.size()))];
    }

    // An array argument: x, any array, or a new local one of a useful size.
    std::string array_argument() {
        const int32_t kind = pick(4);
        if (kind == 0) return "x";
        if (kind == 1 || arrays_.size() >= MAX_ARRAYS) return arrays_[pick(static_cast<int32_t>(arrays_.size()))].name;
        return new_local().name;
    }

    std::string builtin_call(int32_t depth) {
        const BuiltinEntry &entry = BuiltinTable[pick(BUILTIN_COUNT)];
        std::string out = std::string(entry.name) + " (";
        for (int32_t k = 0; k < entry.arg_count; k++) {
            out += k ? " , " : " ";
            out += entry.arg_kinds[k] == ARG_ARRAY ? array_argument() : expression(depth + 1);
        }
        return out + " )";
    }

    // A call of an earlier body with arrays of its sizes; a literal when
    // there is no such body or no such arrays.
    std::string body_call(int32_t depth) {
        if (headers_.empty()) return builtin_call(depth);
        const int32_t callee = pick(static_cast<int32_t>(headers_.size()));
        const std::string first = array_of_size(headers_[callee].x_size);
        const std::string second = array_of_size(headers_[callee].a_size);
        if (first.empty() || second.empty()) return literal();
        return "b" + std::to_string(callee) + " ( " + first + " , " + second + " )";
    }

    std::string array_of_size(int32_t size) {
        std::vector<const Array *> fitting;
        for (const Array &c : arrays_)
            if (c.size == size) fitting.push_back(&c);
        if (fitting.empty()) return std::string();
        return fitting[pick(static_cast<int32_t>(fitting.size()))]->name;
    }
};

}  // namespace fuzz
