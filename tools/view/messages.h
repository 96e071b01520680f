// The fixed texts of korvatel view, one table: the command's own messages
// (the commands it runs speak for themselves).
#pragma once

namespace view_text {

constexpr const char *VIEW_ANGLES = "--view takes two numbers AZIMUTH,ELEVATION in degrees";
constexpr const char *PORT = "--port takes a port number from 0 (any free port) to 65535";
constexpr const char *SELF = "cannot find the korvatel program itself (/proc/self/exe)";
constexpr const char *NO_PAGE =
    "the viewer's page is missing (looked in %s): build korvatel (cmake --build) or install it (cmake --install)";
constexpr const char *NO_THREE =
    "the viewer's three.js is missing from %s: run 'npm ci' in tools/view (bash .ci/setup does it), then build again";
constexpr const char *BIND = "cannot listen on 127.0.0.1 port %d (in use?)";
constexpr const char *WATCH = "cannot watch %s";
constexpr const char *LISTENING = "korvatel view: %s (Ctrl-C stops)\n";
constexpr const char *OPENED = "korvatel view: opening the page through %s\n";
constexpr const char *NO_OPENER = "korvatel view: could not start xdg-open; open the URL above in a browser\n";
constexpr const char *STOPPED = "korvatel view: stopped\n";
constexpr const char *POLLING = "korvatel view: inotify is not available: watching %s by polling\n";

// Shown in the page.
constexpr const char *NO_RESULT = "korvatel %s ended without a result (exit status %d)";
constexpr const char *BAD_MESH = "korvatel mesh wrote an unreadable mesh: %s";
constexpr const char *SPAWN = "cannot start korvatel: %s";
constexpr const char *SETTINGS =
    "bounds take six numbers, each lower bound below its upper bound; parameters are numbers";
constexpr const char *DOWNLOAD = "format is stl, obj, ply, 3mf or glb; resolution from 2 to 1024";
constexpr const char *PAGE_PARAMS = "the body has a[%d]: %zu parameter values are too many";
constexpr const char *DOWNLOAD_BUSY = "a download is being made: one at a time, try again when it is done";

// The server's refusals of what a client sent, before any of it is read
// further; the limits fill them in.
constexpr const char *REFUSE_TIMEOUT = "the request did not arrive within %d ms";
constexpr const char *REFUSE_LENGTH = "a request with a body needs a Content-Length";
constexpr const char *REFUSE_MALFORMED = "a request's Content-Length must be one number";
constexpr const char *REFUSE_BODY = "a request body may hold at most %zu bytes";
constexpr const char *REFUSE_LINE = "the request line may be at most %zu bytes long";
constexpr const char *REFUSE_HEADERS = "at most %d header lines of at most %zu bytes each, %zu bytes in all";
constexpr const char *REFUSE_BUSY = "too many connections: at most %d at once";
constexpr const char *REFUSE_STREAMS = "too many pages open: at most %d at once";

// The mesh command's own texts, as the viewer reads and repeats them.
constexpr const char *MESH_SUMMARY = "mesh: ";  // how its summary line starts, and its other lines
constexpr const char *MESH_BOUNDS_FOUND = "mesh: --bounds auto found --bounds ";  // then the box
// Extra --param values, refused at the start as the mesh command refuses
// them: MSG_TOO_MANY_PARAMETERS, the count given, the body, its a size.
constexpr const char *TOO_MANY_PARAMS = "%s: %zu given, and body %s has a[%d]";

}  // namespace view_text
