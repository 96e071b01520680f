#include "bench/native/literal.h"

#include <cmath>

double kv_literal(const char *text) {
    double sign = 1.0;
    if (*text == '-') {
        sign = -1.0;
        text++;
    }
    double value = 0.0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    if (*text == '.') {
        text++;
        double p = 10;
        while (*text >= '0' && *text <= '9') {
            value = value + (*text++ - '0') / p;
            p = p * 10;
        }
    }
    if (*text == 'e' || *text == 'E') {
        text++;
        int exponent_sign = 1;
        if (*text == '+' || *text == '-') exponent_sign = *text++ == '-' ? -1 : 1;
        int exponent = 0;
        while (*text >= '0' && *text <= '9') exponent = exponent * 10 + (*text++ - '0');
        value = value * std::pow(10.0, exponent_sign * exponent);
    }
    return sign * value;
}

void kv_literals(const char *const *texts, int n, double *values) {
    for (int i = 0; i < n; i++) values[i] = kv_literal(texts[i]);
}
