// The progress lines and the messages of the commands the viewer runs.
#include "view/command_text.h"

#include <cctype>

#include "host/messages.h"
#include "view/messages.h"

namespace {

// The pieces between carriage returns and newlines, each passed to take.
template <class Take>
void pieces(const std::string &text, Take take) {
    std::string line;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        take(line);
        line.clear();
    }
    // The text after the last terminator counts too, even when empty: "a\r\nb" yields "a", "" and
    // "b", so callers must expect empty pieces.
    take(line);
}

// The line of --bounds auto, which the builder reads for the box.
const std::string FOUND_BOUNDS = view_text::MESH_BOUNDS_FOUND;

// "korvatel: removed PATH, ...": what another run left behind, removed,
// which is nothing the model did.
int leftover_note(const std::string &line) {
    const std::string start = "korvatel: ";
    if (line.compare(0, start.size(), start) != 0) return 0;
    for (const char *form : {MSG_REMOVED_TEMPORARY, MSG_REMOVED_WORKSPACE}) {
        // Cuts the message's pattern at its %s, leaving the fixed words before and after the path
        // to compare with.
        const std::string f = form, head = f.substr(0, f.find("%s")), tail = f.substr(f.find("%s") + 2);
        // The length test comes first so that head and tail can't match overlapping text and the
        // subtraction below can't wrap around.
        if (line.size() >= start.size() + head.size() + tail.size() &&
            line.compare(start.size(), head.size(), head) == 0 &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return 1;
    }
    return 0;
}

int blank(const std::string &line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return 0;
    return 1;
}

}  // namespace

int progress_line(const std::string &line, ProgressLine *out) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    size_t end = start;
    while (end < line.size() && std::islower(static_cast<unsigned char>(line[end]))) end++;
    // The label must be lowercase letters followed by a space, so a message starting "korvatel:"
    // stops at its colon and is not taken for progress.
    if (end == start || end == line.size() || line[end] != ' ') return 0;
    const size_t rest = line.find_first_not_of(' ', end);
    if (rest == std::string::npos) return 0;
    int percent = -1;
    // A phase without a count keeps percent at -1, and only blanks may follow the dots.
    if (line.compare(rest, 3, "...") == 0) {
        if (!blank(line.substr(rest + 3))) return 0;
    } else if (line[rest] == '[') {
        const size_t close = line.find(']', rest);
        if (close == std::string::npos) return 0;
        size_t at = line.find_first_not_of(' ', close + 1);
        if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at]))) return 0;
        percent = 0;
        // Stops once the value passes 100, so a long run of digits can't overflow: "1000%" reaches
        // 1000 and is refused, while "42%" gives 42.
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && percent <= 100)
            percent = 10 * percent + (line[at++] - '0');
        if (at == line.size() || line[at] != '%' || percent > 100) return 0;
    } else {
        return 0;
    }
    // Written only after every check has passed, so a refused line leaves *out as it was.
    out->label = line.substr(start, end - start);
    out->percent = percent;
    return 1;
}

std::string messages_of(const std::string &err) {
    std::string out;
    ProgressLine progress;
    // A redrawn bar arrives as many pieces split by carriage returns; each is dropped by itself,
    // and messages between them are kept in order.
    pieces(err, [&](const std::string &line) {
        if (!blank(line) && !progress_line(line, &progress)) out += line + "\n";
    });
    return out;
}

MeshReport mesh_report(const std::string &err) {
    MeshReport report;
    const std::string own = view_text::MESH_SUMMARY;
    pieces(messages_of(err), [&](const std::string &line) {
        // messages_of ends its text with a newline, so the last piece here is empty.
        if (line.empty() || leftover_note(line)) return;
        // The command's own lines: the box it found, and its summary.
        if (line.compare(0, own.size(), own) != 0) {
            report.warnings += line + "\n";
        } else if (report.summary.empty() && line.compare(0, FOUND_BOUNDS.size(), FOUND_BOUNDS) != 0) {
            // Only the first of the command's own lines that isn't the found box becomes the
            // summary; later ones are dropped and don't count as warnings.
            report.summary = line;
            // Searches from the end, so an earlier arrow in the line stays: "a -> b -> fine.ply"
            // becomes "a -> b".
            const size_t arrow = report.summary.rfind(" -> ");
            if (arrow != std::string::npos) report.summary.erase(arrow);
        }
    });
    return report;
}
