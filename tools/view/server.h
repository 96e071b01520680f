// The viewer's HTTP server: 127.0.0.1 only, every request checked for its
// Host (127.0.0.1:PORT or localhost:PORT) and for the token as the first
// part of its path, answering 403 otherwise; it serves the page and its
// fixed list of assets, the state, the pushes (Server-Sent Events), the
// current mesh, the settings and a download, and nothing else.
#pragma once
#include <memory>
#include <string>

struct View;
struct ViewServer;

// The asset files the page needs, by the name it asks for.
struct AssetFile {
    const char *name;  // as requested under assets/
    const char *path;  // inside the assets directory
    const char *type;  // Content-Type
};
extern const AssetFile ASSET_FILES[];
extern const int ASSET_FILE_COUNT;

// Binds 127.0.0.1:port (0: any free port); the server or null, with *bound
// set to the port.
ViewServer *server_bind(View *v, const std::string &token, int port, int *bound);
void server_run(ViewServer *s);   // returns when server_stop is called
void server_stop(ViewServer *s);  // from another thread
void server_free(ViewServer *s);
