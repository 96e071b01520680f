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
// x and of local arrays, convolution surfaces and spline volumes on local
// arrays (coincident points, zero and negative strengths, equal control
// values and zero weights among their data, some of it following the
// point), mathematical built-ins, body calls, branches and loops, with
// scalars assigned in some branches only.
//
// The data that give those primitives NaN (zero strengths and tube sizes,
// degenerate triangles, a box without extent) come only where asked for:
// past an R-function the machine code's NaN keeps a sign the reference's
// loses, so the executors' comparison leaves them out.
class ModelMaker {
public:
    explicit ModelMaker(uint32_t seed, bool nan_data = false) : random_(seed), nan_data_(nan_data) {}

    std::string model() {
        std::string body = "s = " + pick({"x[1]", "1", "c[1]", "d[2]"}) + "; if x[3] > 0.2 then t = " + expression(1) +
                           "; endif; if x[2] < 0.3 then u = 2; endif; ";
        if (chance(0.9)) body += "c = [0.5, 1, -1]; ";
        if (chance(0.9)) body += "d = [1, 2, 3, 4]; ";
        if (chance(0.9)) body += "e = [0.5, 0.25]; ";
        body += statements(0, 1 + below(5));
        return "g(x[3], a[2]) { t = kvshift3d(x, 0.5, 0, 0); g = x[1] * a[1] + a[2]; }\n"
               "f(x[3], a[2]) { array c[3], d[4], e[2], " +
               std::string(ELEMENT_ARRAYS) + "; " + elements() + body + " f = " + expression(0) + "; }\n";
    }

private:
    std::mt19937 random_;
    bool nan_data_;

    // The skeletons' and spline volumes' data: two points k and two m, three
    // tr, strengths or radii w, one strength o, sweeps sw, angles an, a
    // face fc, a box bx and 27 control values v.
    static constexpr const char *ELEMENT_ARRAYS = "k[6], m[6], tr[9], w[2], o[1], sw[2], an[2], fc[3], bx[6], v[27]";
    std::string elements() {
        std::string out = std::string("k = ") +
                          pick(
                              {"[0.5, 0, 0, -0.5, 0.2, 0.1]", "[0.3, 0.3, 0.3, 0.3, 0.3, 0.3]", "[0, 0, 0, 1, 0, 0]"}) +
                          "; m = " + pick({"[-0.5, 0.4, 0, 0.6, -0.2, 0.3]", "[0, 0, 1, 0, 0, 1]"}) + "; tr = ";
        if (nan_data_)
            out += std::string(pick({"[0, 0, 0, 1, 0, 0, 0, 1, 0]", "[0, 0, 0, 1, 1, 1, 2, 2, 2]",
                                     "[0.2, 0.1, 0, 0.2, 0.1, 0, 0.2, 0.1, 0]"})) +
                   "; w = " + pick({"[4, 3]", "[0, 2]", "[-2, 5]", "[0.8, 0.5]"}) +
                   "; o = " + pick({"[3]", "[0]", "[-1]"}) + "; fc = " + pick({"[1, 2, 3]", "[1, 1, 2]", "[1, 2, 4]"}) +
                   "; bx = " + pick({"[-1, -1, -1, 1, 1, 1]", "[-1, -0.5, 0, 1, 0.5, 0]", "[0.5, -1, -1, -0.5, 1, 1]"});
        else
            out += std::string(pick({"[0, 0, 0, 1, 0, 0, 0, 1, 0]", "[0.5, 0.5, 0.5, 0, 1, 0, 0.2, 0.1, -1]"})) +
                   "; w = " + pick({"[4, 3]", "[-2, 5]", "[0.8, 0.5]"}) + "; o = " + pick({"[3]", "[-1]"}) +
                   "; fc = " + pick({"[1, 2, 3]", "[1, 2, 4]"}) +
                   "; bx = " + pick({"[-1, -1, -1, 1, 1, 1]", "[0.5, -1, -1, -0.5, 1, 1]"});
        out += std::string("; sw = ") + pick({"[360, 90]", "[200, -30]", "[0, 720]"}) + "; an = [0, 45]; v = [";
        const bool equal = chance(0.2);
        for (int i = 0; i < 27; i++)
            out += std::string(i ? ", " : "") + (equal ? "0.5" : pick({"-1", "0", "0.5", "2", "-0.25", "1"}));
        out += "]; ";
        if (chance(0.3))
            out += std::string(nan_data_ ? pick({"w[1]", "k[2]", "v[14]", "bx[4]"}) : pick({"k[2]", "v[14]"})) + " = " +
                   expression(1) + "; ";
        return out;
    }
    std::string element_call(int depth) {
        const std::string e = expression(depth + 1);
        switch (below(11)) {
            case 0: return "kvconvpoint(x, k, w, " + e + ")";
            case 1: return "kvconvline(x, k, m, w, " + e + ")";
            case 2: return "kvconvarc(x, k, w, sw, m, an, w, " + e + ")";
            case 3: return "kvconvtriangle(x, tr, o, " + e + ")";
            case 4: return "kvconvliner(x, k, m, " + (nan_data_ ? e : pick({"0.3", "2"})) + ")";
            case 5: return "kvconvcurve(x, tr, w, " + e + ")";
            case 6: return "kvconvmesh(x, tr, fc, o, " + e + ")";
            case 7: return "kvbeziervolume(x, 3, 3, 3, bx, v) - " + e;
            case 8: return "kvbezierpatch(x, 3, " + pick({"3", "9", "2.5"}) + ", bx, v) - " + e;
            case 9: return std::string("kvbsplinevolume(x, 3, 3, 3, ") + pick({"2, 2, 2", "3, 1, 2"}) + ", bx, v)";
        }
        return "kvnurbsvolume(x, 3, 3, 3, 2, 2, 2, bx, v, v)";
    }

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
        if (r < 16 && chance(0.5)) return element_call(depth);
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
