// The three forms of a run's summary.
#include "jobs/summary.h"

#include <cmath>
#include <cstdio>

#include "host/numbers.h"

// Facts keep their call order, which sets the order of both the JSON members and the verbose
// words; a repeated key is not merged.
void summary_count(RunSummary *s, const std::string &key, int64_t v, const std::string &text) {
    s->facts.push_back({key, std::to_string(v), text});
}

void summary_real(RunSummary *s, const std::string &key, double v, const std::string &text) {
    // JSON has no infinities or NaN.
    s->facts.push_back({key, std::isfinite(v) ? shortest(v) : "null", text});
}

void summary_words(RunSummary *s, const std::string &key, const std::string &v, const std::string &text) {
    s->facts.push_back({key, json_string(v), text});
}

// The value goes into the object unescaped, so it must already be valid JSON.
void summary_json(RunSummary *s, const std::string &key, const std::string &json, const std::string &text) {
    s->facts.push_back({key, json, text});
}

std::string seconds_text(double seconds) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", seconds);
    return b;
}

std::string json_string(const std::string &v) {
    std::string out = "\"";
    for (const char ch : v) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass the test
        // below 0x20; unsigned, it is copied unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string json_list(const std::vector<std::string> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); i++) out += (i ? "," : "") + values[i];
    return out + "]";
}

void summary_print(const RunSummary &s, const SummaryOptions &o, int quiet, const std::string &warnings) {
    // The temporary string lives until fputs returns, so its c_str() stays valid.
    std::fputs((quiet && !o.json ? warnings : summary_format(s, o, warnings)).c_str(), stderr);
}

std::string summary_format(const RunSummary &s, const SummaryOptions &o, const std::string &warnings) {
    if (o.json) {
        std::string out = "{\"command\":" + json_string(s.command) + ",\"output\":" + json_string(s.output);
        for (const SummaryFact &f : s.facts) out += "," + json_string(f.key) + ":" + f.json;
        std::vector<std::string> lines;
        // Each line becomes one entry: "a\nb\n" gives "a" and "b", as at then equals the size and
        // no empty entry follows. A last line without a newline is still taken.
        for (size_t at = 0; at < warnings.size();) {
            const size_t end = warnings.find('\n', at);
            lines.push_back(json_string(warnings.substr(at, end == std::string::npos ? end : end - at)));
            at = end == std::string::npos ? warnings.size() : end + 1;
        }
        return out + ",\"warnings\":" + json_list(lines) + "}\n";
    }
    std::string line = s.command + ": ";
    if (o.verbose) {
        // Empty until a fact is written, so facts skipped for having no words leave no stray
        // comma.
        std::string sep;
        for (const SummaryFact &f : s.facts) {
            if (f.text.empty()) continue;
            line += sep + f.text;
            sep = ", ";
        }
    } else {
        line += s.brief;
    }
    // failures brings its own leading comma, so it joins directly.
    return line + s.failures + " -> " + s.output + "\n" + warnings;
}
