// Writing and reading binary glTF through tinygltf.
#include "mesh/mesh_gltf.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// The buffer's two parts: the positions, then the indices.
void fill_buffer(const Mesh &mesh, std::vector<unsigned char> *data, double lo[3], double hi[3]) {
    const size_t vertices = mesh.positions.size() / 3;
    data->resize(12 * vertices + 4 * mesh.triangles.size());
    for (int k = 0; k < 3; k++) {
        lo[k] = std::numeric_limits<double>::infinity();
        hi[k] = -std::numeric_limits<double>::infinity();
    }
    for (size_t i = 0; i < 3 * vertices; i++) {
        const float f = static_cast<float>(mesh.positions[i]);
        std::memcpy(data->data() + 4 * i, &f, 4);
        lo[i % 3] = std::min(lo[i % 3], static_cast<double>(f));
        hi[i % 3] = std::max(hi[i % 3], static_cast<double>(f));
    }
    for (size_t i = 0; i < mesh.triangles.size(); i++) {
        const uint32_t v = static_cast<uint32_t>(mesh.triangles[i]);
        std::memcpy(data->data() + 12 * vertices + 4 * i, &v, 4);
    }
}

tinygltf::Accessor accessor(int view, int component, size_t count, int type) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = component;
    a.count = count;
    a.type = type;
    return a;
}

}  // namespace

int mesh_write_glb(FILE *file, const Mesh &mesh, std::string *why) {
    const size_t vertices = mesh.positions.size() / 3;
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "korvatel mesh";
    tinygltf::Buffer buffer;
    double lo[3], hi[3];
    fill_buffer(mesh, &buffer.data, lo, hi);
    model.buffers.push_back(buffer);
    int node_mesh = -1;
    if (vertices > 0 && !mesh.triangles.empty()) {
        tinygltf::BufferView positions, indices;
        positions.buffer = indices.buffer = 0;
        positions.byteLength = 12 * vertices;
        positions.target = TINYGLTF_TARGET_ARRAY_BUFFER;
        indices.byteOffset = positions.byteLength;
        indices.byteLength = 4 * mesh.triangles.size();
        indices.target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
        model.bufferViews = {positions, indices};
        tinygltf::Accessor p = accessor(0, TINYGLTF_COMPONENT_TYPE_FLOAT, vertices, TINYGLTF_TYPE_VEC3);
        p.minValues.assign(lo, lo + 3);
        p.maxValues.assign(hi, hi + 3);
        model.accessors = {p, accessor(1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, mesh.triangles.size(),
                                       TINYGLTF_TYPE_SCALAR)};
        tinygltf::Primitive primitive;
        primitive.attributes["POSITION"] = 0;
        primitive.indices = 1;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        tinygltf::Mesh m;
        m.name = "korvatel mesh";
        m.primitives.push_back(primitive);
        model.meshes.push_back(m);
        node_mesh = 0;
    } else {
        model.buffers.clear();  // glTF has no empty accessors: no mesh is a scene of nothing
    }
    tinygltf::Node node;
    node.mesh = node_mesh;
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    std::ostringstream out;
    tinygltf::TinyGLTF gltf;
    if (!gltf.WriteGltfSceneToStream(&model, out, false, true)) {
        *why = "tinygltf could not write the file";
        return 0;
    }
    const std::string bytes = out.str();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
        *why = "the write failed";
        return 0;
    }
    return 1;
}

int mesh_read_glb(const std::string &bytes, Mesh *mesh, std::string *why) {
    tinygltf::Model model;
    tinygltf::TinyGLTF gltf;
    std::string err, warn;
    if (!gltf.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char *>(bytes.data()),
                                   static_cast<unsigned int>(bytes.size()))) {
        *why = "tinygltf could not read the file: " + err;
        return 0;
    }
    mesh->positions.clear();
    mesh->triangles.clear();
    if (model.meshes.empty()) return 1;
    const tinygltf::Primitive &p = model.meshes[0].primitives.at(0);
    const auto position = p.attributes.find("POSITION");
    if (p.mode != TINYGLTF_MODE_TRIANGLES || position == p.attributes.end() || p.indices < 0) {
        *why = "the file's first primitive holds no indexed triangles";
        return 0;
    }
    const tinygltf::Accessor &pa = model.accessors.at(static_cast<size_t>(position->second));
    const tinygltf::Accessor &ia = model.accessors.at(static_cast<size_t>(p.indices));
    if (pa.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || pa.type != TINYGLTF_TYPE_VEC3 ||
        ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT || ia.type != TINYGLTF_TYPE_SCALAR) {
        *why = "the file's positions are not float triples or its indices not 32-bit";
        return 0;
    }
    // tinygltf has checked every view and accessor against its buffer.
    const tinygltf::BufferView &pv = model.bufferViews.at(static_cast<size_t>(pa.bufferView));
    const tinygltf::BufferView &iv = model.bufferViews.at(static_cast<size_t>(ia.bufferView));
    const unsigned char *pd = model.buffers.at(static_cast<size_t>(pv.buffer)).data.data() + pv.byteOffset +
                              pa.byteOffset;
    const unsigned char *id = model.buffers.at(static_cast<size_t>(iv.buffer)).data.data() + iv.byteOffset +
                              ia.byteOffset;
    mesh->positions.resize(3 * pa.count);
    for (size_t i = 0; i < 3 * pa.count; i++) {
        float f;
        std::memcpy(&f, pd + 4 * i, 4);
        mesh->positions[i] = f;
    }
    mesh->triangles.resize(ia.count);
    for (size_t i = 0; i < ia.count; i++) {
        uint32_t v;
        std::memcpy(&v, id + 4 * i, 4);
        if (v >= pa.count) {
            *why = "an index names a vertex that is not there";
            return 0;
        }
        mesh->triangles[i] = static_cast<int32_t>(v);
    }
    return 1;
}
