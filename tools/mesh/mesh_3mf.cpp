// Writing and reading 3MF files through lib3mf's plain C interface. Every
// handle the library gives is released by the Handles record, whichever
// call fails.
#include "mesh/mesh_3mf.h"

#include <cstdint>
#include <vector>

#include <Model/COM/NMR_DLLInterfaces.h>

namespace {

using namespace NMR;

// The handles of one write or read, released in the reverse order.
struct Handles {
    std::vector<PLib3MFBase *> held;
    template <typename T>
    T *keep(T *handle) {
        if (handle) held.push_back(handle);
        return handle;
    }
    ~Handles() {
        for (size_t i = held.size(); i-- > 0;) lib3mf_release(held[i]);
    }
};

// The library's units, in the order of MeshUnit.
constexpr DWORD UNITS[] = {MODELUNIT_MICROMETER, MODELUNIT_MILLIMETER, MODELUNIT_CENTIMETER,
                           MODELUNIT_INCH,       MODELUNIT_FOOT,       MODELUNIT_METER};

int failed(std::string *why, const char *what, HRESULT result) {
    char text[160];
    std::snprintf(text, sizeof text, "lib3mf could not %s (error 0x%08x)", what, static_cast<unsigned>(result));
    *why = text;
    return 0;
}

// FNV-1a over the mesh, for identifiers that follow the mesh.
uint64_t mesh_hash(const Mesh &mesh, uint64_t salt) {
    uint64_t h = 14695981039346656037ull ^ salt;
    auto add = [&h](const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    };
    add(mesh.positions.data(), mesh.positions.size() * sizeof(double));
    add(mesh.triangles.data(), mesh.triangles.size() * sizeof(int32_t));
    return h;
}

// A version 4 UUID's form made from the mesh: the 3MF production
// extension wants one per object, build and item, and the library would
// draw them at random.
std::string mesh_uuid(const Mesh &mesh, uint64_t salt) {
    const uint64_t a = mesh_hash(mesh, salt), b = mesh_hash(mesh, ~salt);
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

// The mesh as the model's one object and build item.
int add_object(PLib3MFModel *model, const Mesh &mesh, std::vector<MODELMESHVERTEX> &v,
               std::vector<MODELMESHTRIANGLE> &t, Handles *handles, std::string *why) {
    Handles &h = *handles;
    PLib3MFModelMeshObject *object = nullptr;
    PLib3MFModelBuildItem *item = nullptr;
    HRESULT r;
    if ((r = lib3mf_model_addmeshobject(model, &object)) != LIB3MF_OK || !h.keep(object))
        return failed(why, "add the mesh", r);
    lib3mf_object_setnameutf8(object, "korvatel mesh");
    r = lib3mf_meshobject_setgeometry(object, v.data(), static_cast<DWORD>(v.size()), t.data(),
                                      static_cast<DWORD>(t.size()));
    if (r != LIB3MF_OK) return failed(why, "take the mesh's vertices and triangles", r);
    if ((r = lib3mf_model_addbuilditem(model, object, nullptr, &item)) != LIB3MF_OK || !h.keep(item))
        return failed(why, "add the build item", r);
    if (lib3mf_object_setuuidutf8(object, mesh_uuid(mesh, 1).c_str()) != LIB3MF_OK ||
        lib3mf_builditem_setuuidutf8(item, mesh_uuid(mesh, 2).c_str()) != LIB3MF_OK)
        return failed(why, "name the mesh", LIB3MF_FAIL);
    return 1;
}

}  // namespace

int mesh_write_3mf(FILE *file, const Mesh &mesh, MeshUnit unit, std::string *why) {
    const size_t vertices = mesh.positions.size() / 3, triangles = mesh.triangles.size() / 3;
    std::vector<MODELMESHVERTEX> v(vertices);
    for (size_t i = 0; i < vertices; i++)
        for (int k = 0; k < 3; k++) v[i].m_fPosition[k] = static_cast<float>(mesh.positions[3 * i + k]);
    std::vector<MODELMESHTRIANGLE> t(triangles);
    for (size_t i = 0; i < triangles; i++)
        for (int k = 0; k < 3; k++) t[i].m_nIndices[k] = static_cast<DWORD>(mesh.triangles[3 * i + k]);
    Handles h;
    PLib3MFModel *model = nullptr;
    PLib3MFModelWriter *writer = nullptr;
    HRESULT r = lib3mf_createmodel(&model);
    if (r != LIB3MF_OK || !h.keep(model)) return failed(why, "make a model", r);
    if ((r = lib3mf_model_setunit(model, UNITS[unit])) != LIB3MF_OK) return failed(why, "set the unit", r);
    // A mesh of nothing (bounds that miss the solid) is a file whose build
    // holds nothing: a 3MF object has triangles.
    if (triangles > 0 && !add_object(model, mesh, v, t, &h, why)) return 0;
    if (lib3mf_model_setbuilduuidutf8(model, mesh_uuid(mesh, 3).c_str()) != LIB3MF_OK)
        return failed(why, "name the build", LIB3MF_FAIL);
    if ((r = lib3mf_model_querywriter(model, "3mf", &writer)) != LIB3MF_OK || !h.keep(writer))
        return failed(why, "make a writer", r);
    // Into memory first: the package is a zip file, written with seeks,
    // and the output may be a pipe.
    ULONG64 size = 0;
    if ((r = lib3mf_writer_getstreamsize(writer, &size)) != LIB3MF_OK) return failed(why, "measure the file", r);
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    if ((r = lib3mf_writer_writetobuffer(writer, bytes.data(), size)) != LIB3MF_OK)
        return failed(why, "write the file", r);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
        *why = "the write failed";
        return 0;
    }
    return 1;
}

int mesh_read_3mf(const std::string &bytes, Read3mf *out, std::string *why) {
    Handles h;
    PLib3MFModel *model = nullptr;
    PLib3MFModelReader *reader = nullptr;
    PLib3MFModelResourceIterator *objects = nullptr;
    PLib3MFModelBuildItemIterator *items = nullptr;
    HRESULT r = lib3mf_createmodel(&model);
    if (r != LIB3MF_OK || !h.keep(model)) return failed(why, "make a model", r);
    if ((r = lib3mf_model_queryreader(model, "3mf", &reader)) != LIB3MF_OK || !h.keep(reader))
        return failed(why, "make a reader", r);
    std::vector<BYTE> data(bytes.begin(), bytes.end());
    if ((r = lib3mf_reader_readfrombuffer(reader, data.data(), data.size())) != LIB3MF_OK)
        return failed(why, "read the file", r);
    DWORD unit = 0;
    lib3mf_model_getunit(model, &unit);
    for (size_t i = 0; i < sizeof UNITS / sizeof UNITS[0]; i++)
        if (UNITS[i] == unit) out->unit = static_cast<MeshUnit>(i);
    if ((r = lib3mf_model_getmeshobjects(model, &objects)) != LIB3MF_OK || !h.keep(objects))
        return failed(why, "list the mesh objects", r);
    BOOL more = 0;
    while (lib3mf_resourceiterator_movenext(objects, &more) == LIB3MF_OK && more) {
        PLib3MFModelResource *resource = nullptr;
        if (lib3mf_resourceiterator_getcurrent(objects, &resource) != LIB3MF_OK || !h.keep(resource)) continue;
        if (out->objects++ > 0) continue;
        DWORD vertices = 0, triangles = 0;
        lib3mf_meshobject_getvertexcount(resource, &vertices);
        lib3mf_meshobject_gettrianglecount(resource, &triangles);
        std::vector<MODELMESHVERTEX> v(vertices);
        std::vector<MODELMESHTRIANGLE> t(triangles);
        if (lib3mf_meshobject_getvertices(resource, v.data(), vertices, nullptr) != LIB3MF_OK ||
            lib3mf_meshobject_gettriangleindices(resource, t.data(), triangles, nullptr) != LIB3MF_OK)
            return failed(why, "read the mesh", LIB3MF_FAIL);
        for (const MODELMESHVERTEX &p : v)
            for (float c : p.m_fPosition) out->mesh.positions.push_back(c);
        for (const MODELMESHTRIANGLE &k : t)
            for (DWORD i : k.m_nIndices) out->mesh.triangles.push_back(static_cast<int32_t>(i));
        BOOL good = 0;
        lib3mf_meshobject_ismanifoldandoriented(resource, &good);
        out->oriented_manifold = good != 0;
    }
    if (lib3mf_model_getbuilditems(model, &items) == LIB3MF_OK && h.keep(items))
        while (lib3mf_builditemiterator_movenext(items, &more) == LIB3MF_OK && more) out->build_items++;
    return 1;
}
