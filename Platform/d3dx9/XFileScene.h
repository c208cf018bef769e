// An X file's scene as the reader gives it, in plain types: the frames'
// nodes, their meshes with materials and bones, and the animations. The
// platform layer builds the caller's frames, mesh containers, skins and
// animation sets from it (D3DX9Mesh.cpp).
//
// The files are read with Assimp, whose library (and the libraries behind
// it) cost the dynamic loader a good part of a program's start. The reading
// lives in a module of its own, libplatform_xfile.so beside libplatform.so,
// loaded the first time an X file is read. Without the module (or when it
// cannot be loaded) every X file is one the reader refuses
// (D3DXERR_INVALIDDATA); one line with the loader's reason is logged, once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The module's file name (in the folder of libplatform.so) and the one
// function it exports, which hands back its table.
#define KP_XFILE_MODULE_FILE "libplatform_xfile.so"
#define KP_XFILE_MODULE_ENTRY "KpXFileModuleTable"

namespace kp::xfile {

// A matrix that acts on row vectors, row by row (D3DXMATRIX's order).
using Matrix = std::array<float, 16>;
using Vector3 = std::array<float, 3>;
// x, y, z, w.
using Quaternion = std::array<float, 4>;

struct Colour {
  float r, g, b, a;
};

struct Material {
  // Made by the reader for meshes of a file that names no materials.
  bool made = false;
  Colour diffuse{0, 0, 0, 1}, specular{0, 0, 0, 1}, emissive{0, 0, 0, 1};
  float power = 0.0f;
  std::string texture;  // the first diffuse texture; empty without
};

struct Weight {
  unsigned vertex;
  float weight;
};

struct Bone {
  std::string name;
  Matrix offset;
  std::vector<Weight> weights;
};

struct Mesh {
  std::string name;
  unsigned material = 0;
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;               // one a vertex, or none
  std::vector<std::array<float, 2>> texture;  // the first set, one a vertex, or none
  // Three vertex indices a triangle (faces of other sizes are left out).
  std::vector<unsigned> triangles;
  std::vector<Bone> bones;
};

struct Node {
  std::string name;
  Matrix transform;
  std::vector<unsigned> meshes;    // into Scene::meshes
  std::vector<unsigned> children;  // into Scene::nodes
};

template <class Value>
struct Key {
  double time;  // in ticks
  Value value;
};

struct Channel {
  std::string node;  // the frame it moves
  std::vector<Key<Vector3>> scales, positions;
  // The reader's rotation, whose w is the negation of the one the file holds.
  std::vector<Key<Quaternion>> rotations;
};

struct Animation {
  std::string name;
  double ticksPerSecond = 0.0;  // 0: the file does not say
  double duration = 0.0;        // in ticks
  std::vector<Channel> channels;
};

struct Scene {
  std::vector<Node> nodes;  // the root first
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Animation> animations;
};

}  // namespace kp::xfile

// What the module does.
struct KpXFileTable {
  uint32_t size;  // sizeof(KpXFileTable) of the module's build
  // Reads the X file in memory into *scene (left-handed, triangulated, at
  // most four weights a vertex, identical vertices joined). False with the
  // reader's reason in *error when it refuses the file; throws std::bad_alloc
  // when memory runs out on the copy into *scene.
  bool (*read)(const void* memory, size_t size, kp::xfile::Scene* scene, std::string* error);
};

extern "C" const KpXFileTable* KpXFileModuleTable();

namespace kp::xfile {

// For tests: while it lives, the platform layer looks for the X-file module
// under a file name that does not exist, as if it were missing (the real
// module, when loaded, stays loaded but unused).
class ScopedMissingXFileModule {
 public:
  ScopedMissingXFileModule();
  ~ScopedMissingXFileModule();
  ScopedMissingXFileModule(const ScopedMissingXFileModule&) = delete;
  ScopedMissingXFileModule& operator=(const ScopedMissingXFileModule&) = delete;
};

}  // namespace kp::xfile
