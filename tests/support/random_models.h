// Random models from a fixed seed, shared by the tests that compare an
// evaluator with the reference executor over many models: the fast
// executor, the interval evaluator.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

// The seed of the random models every comparison uses.
constexpr uint32_t RANDOM_MODEL_SEED = 20261230;

// Random models from a fixed seed: nested expressions over every operator,
// element reads by constant and computed index, solids, transformations of
// x and of local arrays, mathematical built-ins, body calls, branches and
// loops, with scalars assigned in some branches only.
class ModelMaker {
public:
    explicit ModelMaker(uint32_t seed) : random_(seed) {}

    std::string model() {
        std::string body = "s = " + pick({"x[1]", "1", "c[1]", "d[2]"}) + "; if x[3] > 0.2 then t = " + expression(1) +
                           "; endif; if x[2] < 0.3 then u = 2; endif; ";
        if (chance(0.9)) body += "c = [0.5, 1, -1]; ";
        if (chance(0.9)) body += "d = [1, 2, 3, 4]; ";
        if (chance(0.9)) body += "e = [0.5, 0.25]; ";
        body += statements(0, 1 + below(5));
        return "g(x[3], a[2]) { t = kvshift3d(x, 0.5, 0, 0); g = x[1] * a[1] + a[2]; }\n"
               "f(x[3], a[2]) { array c[3], d[4], e[2]; " +
               body + " f = " + expression(0) + "; }\n";
    }

private:
    std::mt19937 random_;

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    std::string pick(std::initializer_list<const char *> options) {
        return *(options.begin() + below(static_cast<int>(options.size())));
    }

    std::string leaf(int depth) {
        const int r = below(20);
        if (r < 5) return pick({"0", "1", "2", "0.5", "3", "0.0000001", "1.5"});
        if (r < 9) return pick({"x[1]", "x[2]", "x[3]", "a[1]", "a[2]"});
        if (r < 13) return pick({"s", "t", "u"});
        if (r < 17)
            return std::string(pick({"c", "d"})) + "[" + (chance(0.6) ? pick({"1", "2", "3"}) : expression(depth + 1)) +
                   "]";
        return "x[1]";
    }
    std::string call(int depth) {
        const int r = below(20);
        if (r < 6) return "kvsphere(x, c, " + expression(depth + 1) + ")";
        if (r < 9) return std::string("kvshift3d(") + pick({"x", "c", "d"}) + ", " + expression(depth + 1) + ", 0, 0)";
        if (r < 11) return std::string("kvtwistz(") + pick({"x", "c"}) + ", 0, 1, 0, " + expression(depth + 1) + ")";
        if (r < 13) return std::string("g(x, ") + pick({"a", "e"}) + ")";
        if (r < 15) return "kvblock(x, d, 1, " + expression(depth + 1) + ", 2)";
        if (r < 17)
            return std::string(pick({"mod", "max", "min", "atan2"})) + "(" + expression(depth + 1) + ", " +
                   expression(depth + 1) + ")";
        return std::string(pick({"sqrt", "exp", "log", "sin", "cos", "tan", "asin", "abs", "sign", "atan"})) + "(" +
               expression(depth + 1) + ")";
    }
    std::string expression(int depth) {
        if (depth > 3 || chance(0.3)) return leaf(depth);
        const int r = below(10);
        if (r < 6)
            return "(" + expression(depth + 1) + " " + pick({"+", "-", "*", "/", "^", "&", "|", "\\", "@"}) + " " +
                   expression(depth + 1) + ")";
        if (r < 7) return std::string(pick({"- ", "+", "~"})) + leaf(depth);
        return call(depth);
    }
    std::string condition(int depth) {
        const int r = below(10);
        if (r < 6) return expression(1) + " " + pick({"<", ">", "<=", ">=", "=", "/="}) + " " + expression(1);
        if (r < 8)
            return "(" + (depth < 2 ? condition(depth + 1) : "x[1] > 0") + ") " + pick({"and", "or"}) + " (" +
                   (depth < 2 ? condition(depth + 1) : "x[2] < 0") + ")";
        if (r < 9) return "not " + expression(1);
        return expression(1);
    }
    std::string statements(int depth, int n) {
        std::string out;
        for (int k = 0; k < n; k++) {
            const int r = below(20);
            if (r < 7)
                out += std::string(pick({"s", "t", "u"})) + " = " + expression(0) + "; ";
            else if (r < 10)
                out += std::string(pick({"c", "d"})) + "[" + (chance(0.5) ? pick({"1", "2"}) : expression(1)) +
                       "] = " + expression(0) + "; ";
            else if (r < 11)
                out += "c = [0, 1, -1]; ";
            else if (r < 15 && depth < 2)
                out += "if " + condition(0) + " then " + statements(depth + 1, 1 + below(3)) +
                       (chance(0.5) ? "else " + statements(depth + 1, 1 + below(3)) : "") + "endif; ";
            else if (r < 17 && depth < 2)
                out += std::string("i = 0; while i < ") + pick({"2", "3", "x[1] + 2"}) + " and " + condition(0) +
                       " loop " + statements(depth + 1, 1 + below(3)) + "i = i + 1; endloop; ";
            else
                out += std::string(pick({"s", "t", "u"})) + " = " + expression(0) + "; ";
        }
        return out;
    }
};
