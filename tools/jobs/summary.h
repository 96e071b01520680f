// A run's summary, its facts gathered in one record and written in one of
// three forms: by default one short line a person reads at a glance (what
// was written, how much of it, the time, the samples against the full
// grid's), with --verbose the line of every phase and every further fact,
// with --json one JSON object of all of it and the warnings, which scripts
// and tests read. mesh, render and merge fill the record; the forms are
// made here alone, so a new fact is one call where it is known.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SummaryOptions {
    bool verbose = false;  // --verbose: every fact
    bool json = false;     // --json: one JSON object on standard error
};

struct SummaryFact {
    std::string key;   // its JSON member's name
    std::string json;  // its value as JSON text
    std::string text;  // its words in the verbose line; empty: JSON only
};

struct RunSummary {
    std::string command;             // "mesh", "render", "merge": the lines' prefix and the object's "command"
    std::string brief;               // the short line's words
    std::string failures;            // ", N failed points", or empty
    std::string output;              // the name of what was written
    std::vector<SummaryFact> facts;  // in the verbose line's order
};

// Adds a fact: a count, a number, a text or a JSON value made by the caller.
void summary_count(RunSummary *s, const std::string &key, int64_t v, const std::string &text = "");
void summary_real(RunSummary *s, const std::string &key, double v, const std::string &text = "");
void summary_words(RunSummary *s, const std::string &key, const std::string &v, const std::string &text = "");
void summary_json(RunSummary *s, const std::string &key, const std::string &json, const std::string &text = "");

// Seconds as the lines give them: "0.04 s".
std::string seconds_text(double seconds);
// JSON text of a string, and of a list of values already JSON.
std::string json_string(const std::string &v);
std::string json_list(const std::vector<std::string> &values);

// Prints the summary in its form and the warnings on standard error; with
// quiet the warnings alone, unless --json asks for the object.
void summary_print(const RunSummary &s, const SummaryOptions &o, int quiet, const std::string &warnings);
// What the run prints on standard error: the summary in its form and the
// warnings (each line ended), or with --json one object holding both.
std::string summary_format(const RunSummary &s, const SummaryOptions &o, const std::string &warnings);
