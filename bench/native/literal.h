// Numeric literals as the modelling language reads them, so that the data of
// a native twin equals the constants of its model file bit for bit: the
// language accumulates digits (value * 10 + d, then d / 10^k for fraction
// digits) rather than rounding the decimal text correctly.
#pragma once

// The value of an unsigned literal such as "0.4678" or "1e10"; a leading
// "-" negates it, as a sign in an array initialisation does.
double kv_literal(const char *text);

// Fills values[0 .. n-1] from texts[0 .. n-1].
void kv_literals(const char *const *texts, int n, double *values);
