// The budget from the system's figures, and needs against it.
#include "host/memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/messages.h"
#include "host/numbers.h"
#include "host/printable.h"

namespace {

// What a thread maps beside what it holds: its stack and the arena the
// allocator may give it.
constexpr int64_t THREAD_MAPPED = int64_t{64} << 20;
// Parts of a need named in a message.
constexpr size_t PARTS_NAMED = 4;

// A field of /proc/self/status in kB, as bytes; 0 when it cannot be read.
int64_t status_bytes(const char *field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size()) * 1024;
    return 0;
}

// The first number of a file (a cgroup's limit or usage), or -1 (none, or
// "max").
int64_t file_number(const std::string &path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return -1;
    return std::atoll(word.c_str());
}

// The value of key in a file of "key value" lines (memory.stat), or 0.
int64_t keyed_number(const std::string &path, const std::string &key) {
    std::ifstream in(path);
    std::string k;
    int64_t v = 0;
    while (in >> k >> v)
        if (k == key) return v;
    return 0;
}

// MemAvailable, or -1.
int64_t memory_available() {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MemAvailable:", 0) == 0) return std::atoll(line.c_str() + 13) * 1024;
    return -1;
}

// The room left under this process's cgroup's memory limit (its page cache
// that can be dropped counting as room), or -1 where there is no limit.
int64_t cgroup_room() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // "0::/path" (version 2) or "N:memory:/path" (version 1).
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        const bool v2 = controllers.empty();
        if (!v2 && controllers != "memory") continue;
        // The cgroup as this namespace sees it, or its mount's root.
        const std::string base = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        for (const std::string &dir : {base + path, base}) {
            const int64_t limit = file_number(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
            const int64_t usage = file_number(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
            // Version 1 says "no limit" with the largest page-aligned number.
            if (limit < 0 || usage < 0 || limit >= (int64_t{1} << 62)) continue;
            const int64_t cache = keyed_number(dir + "/memory.stat", v2 ? "inactive_file" : "total_inactive_file");
            return std::max<int64_t>(0, limit - usage + cache);
        }
    }
    return -1;
}

int64_t tool_mapped(const MemoryBudget &b, const MemoryNeed &n) {
    return b.mapped_at_start + memory_parts(n) + THREAD_MAPPED * std::max(n.threads - 1, 0);
}

// The largest share of one process against the address space limit: the
// tool's, or a worker's, which maps all the tool maps and its own.
int64_t process_share(const MemoryBudget &b, const MemoryNeed &n) {
    return tool_mapped(b, n) + (n.workers > 0 ? n.per_worker : 0);
}

}  // namespace

int memory_within(const MemoryBudget &b, const MemoryNeed &n) {
    return (b.process < 0 || process_share(b, n) <= b.process) && (b.total < 0 || memory_total_bytes(b, n) <= b.total);
}

int memory_option(const std::string &text, int64_t *bytes, Error *error) {
    *bytes = -1;
    if (text.empty()) return 1;
    size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) end++;
    std::string unit;
    for (char c : text.substr(end)) unit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string units = "KMGT";
    double scale = 1.0;
    if (!unit.empty()) {
        const size_t power = units.find(unit[0]);
        const std::string rest = unit.substr(1);
        if (power == std::string::npos || !(rest.empty() || rest == "B" || rest == "IB"))
            return error_set(error, ERROR_USAGE, std::string(MSG_MEMORY_FORM) + ", not " + printable_quoted(text));
        scale = std::ldexp(1.0, 10 * static_cast<int>(power + 1));
    }
    double number = 0.0;
    std::string why;
    if (end == 0 || !parse_real(text.substr(0, end), &number, &why) || !(number * scale >= 1.0) ||
        number * scale > 9e18)
        return error_set(error, ERROR_USAGE, std::string(MSG_MEMORY_FORM) + ", not " + printable_quoted(text));
    *bytes = static_cast<int64_t>(number * scale);
    return 1;
}

void memory_budget(int64_t option, MemoryBudget *b) {
    *b = MemoryBudget{};
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        b->process = static_cast<int64_t>(limit.rlim_cur);
    b->mapped_at_start = status_bytes("VmSize:");
    b->resident_at_start = status_bytes("VmRSS:");
    if (option >= 0) {
        b->total = option;
        b->total_from = MSG_MEMORY_FROM_OPTION;
        return;
    }
    const int64_t available = memory_available(), room = cgroup_room();
    if (available >= 0) {
        b->total = available;
        b->total_from = MSG_MEMORY_FROM_AVAILABLE;
    }
    if (room >= 0 && (b->total < 0 || room < b->total)) {
        b->total = room;
        b->total_from = MSG_MEMORY_FROM_CGROUP;
    }
}

int64_t memory_parts(const MemoryNeed &n) {
    int64_t sum = 0;
    for (const MemoryPart &p : n.parts) sum += p.bytes;
    return sum;
}

int64_t memory_tool_bytes(const MemoryBudget &b, const MemoryNeed &n) { return b.resident_at_start + memory_parts(n); }

int64_t memory_total_bytes(const MemoryBudget &b, const MemoryNeed &n) {
    return memory_tool_bytes(b, n) + static_cast<int64_t>(n.workers) * n.per_worker;
}

int memory_fits(const MemoryBudget &b, const MemoryNeed &n, const std::string &ways, Error *error) {
    if (memory_within(b, n)) return 1;
    // The largest parts, for what the need is made of.
    std::vector<MemoryPart> parts = n.parts;
    if (n.workers > 0 && n.per_worker > 0)
        parts.push_back({std::to_string(n.workers) + (n.workers == 1 ? " worker's model" : " workers' models"),
                         static_cast<int64_t>(n.workers) * n.per_worker});
    std::stable_sort(parts.begin(), parts.end(),
                     [](const MemoryPart &x, const MemoryPart &y) { return x.bytes > y.bytes; });
    std::string of;
    for (size_t i = 0; i < parts.size() && i < PARTS_NAMED; i++)
        if (parts[i].bytes > 0) of += (of.empty() ? "" : ", ") + parts[i].what + " " + memory_text(parts[i].bytes);
    const bool process = b.process >= 0 && process_share(b, n) > b.process;
    const std::string against = process
                                    ? message_format(MSG_MEMORY_PROCESS, memory_text(process_share(b, n)).c_str(),
                                                     memory_text(b.process).c_str())
                                    : message_format(MSG_MEMORY_TOTAL, memory_text(memory_total_bytes(b, n)).c_str(),
                                                     memory_text(b.total).c_str(), b.total_from.c_str());
    error_set(error, ERROR_SYSTEM, against + (of.empty() ? "" : " (" + of + ")"));
    error->hint = ways;
    return 0;
}

int memory_threads_fitting(const MemoryBudget &b, const MemoryNeed &n, int count, int64_t bytes) {
    int fitting = 0;
    MemoryNeed more = n;
    more.parts.push_back({"", 0});
    for (int k = 1; k <= count; k++) {
        more.parts.back().bytes = bytes * k;
        more.threads = std::max(n.threads, k);
        if (!memory_within(b, more)) break;
        fitting = k;
    }
    return fitting;
}

int memory_workers_fitting(const MemoryBudget &b, const MemoryNeed &n, int count) {
    int fitting = 0;
    MemoryNeed more = n;
    for (int k = 1; k <= count; k++) {
        more.workers = k;
        if (!memory_within(b, more)) break;
        fitting = k;
    }
    return fitting;
}

int64_t memory_held_bytes() {
    const struct mallinfo2 m = mallinfo2();
    const int64_t heap = static_cast<int64_t>(m.uordblks + m.hblkhd);
    return heap > 0 ? heap : status_bytes("VmRSS:");
}

std::string memory_text(int64_t bytes) {
    char b[32];
    const double v = static_cast<double>(bytes);
    if (v >= 0x1p30)
        std::snprintf(b, sizeof b, "%.1f GiB", v / 0x1p30);
    else if (v >= 0x1p20)
        std::snprintf(b, sizeof b, "%.0f MiB", v / 0x1p20);
    else
        std::snprintf(b, sizeof b, "%.0f KiB", v / 0x1p10);
    return b;
}
