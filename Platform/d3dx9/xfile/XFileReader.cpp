// The X-file module (libplatform_xfile.so): X files read with Assimp into the
// plain scene the platform layer builds its frames from (d3dx9/XFileScene.h).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <cstring>
#include <exception>
#include <utility>

#include "d3dx9/XFileScene.h"

namespace kp::xfile {

namespace {

// Assimp's matrices act on column vectors, the scene's on row vectors.
Matrix MatrixOf(const aiMatrix4x4& m) {
  // Writing the source column by column transposes it, so the translation (a4, b4, c4) lands in
  // elements 12 to 14, the last row.
  return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
          m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

// The AI_MATKEY macros expand to the three arguments key, type and index. A colour the material
// lacks stays at the opaque black set here.
Colour ColourOf(const aiMaterial* material, const char* key, unsigned type, unsigned index) {
  aiColor4D c(0, 0, 0, 1);
  material->Get(key, type, index, c);
  return Colour{c.r, c.g, c.b, c.a};
}

Material MaterialOf(const aiMaterial* source) {
  Material material;
  // The material Assimp makes for meshes of a file without materials has no
  // name (materials of the file always have one, made up for unnamed ones).
  aiString name;
  material.made = source->Get(AI_MATKEY_NAME, name) != AI_SUCCESS ||
                  std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
  material.diffuse = ColourOf(source, AI_MATKEY_COLOR_DIFFUSE);
  material.specular = ColourOf(source, AI_MATKEY_COLOR_SPECULAR);
  material.emissive = ColourOf(source, AI_MATKEY_COLOR_EMISSIVE);
  // The result is not checked: without a shininess entry, power keeps its initial 0.
  source->Get(AI_MATKEY_SHININESS, material.power);
  aiString texture;
  if (source->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0)
    material.texture = texture.C_Str();
  return material;
}

// Vertices are copied in their order and none are dropped, so the indices in triangles and in the
// bone weights stay valid without remapping. Normals and texture coordinates stay empty when the
// source has none.
Mesh MeshOf(const aiMesh* source) {
  Mesh mesh;
  mesh.name = source->mName.C_Str();
  mesh.material = source->mMaterialIndex;
  const unsigned count = source->mNumVertices;
  mesh.positions.reserve(count);
  for (unsigned v = 0; v < count; ++v) {
    const aiVector3D& p = source->mVertices[v];
    mesh.positions.push_back({p.x, p.y, p.z});
  }
  if (source->HasNormals())
    for (unsigned v = 0; v < count; ++v) {
      const aiVector3D& n = source->mNormals[v];
      mesh.normals.push_back({n.x, n.y, n.z});
    }
  if (source->HasTextureCoords(0))
    for (unsigned v = 0; v < count; ++v) {
      const aiVector3D& t = source->mTextureCoords[0][v];
      // Assimp's texture coordinates have three components; the third is dropped.
      mesh.texture.push_back({t.x, t.y});
    }
  for (unsigned f = 0; f < source->mNumFaces; ++f) {
    const aiFace& face = source->mFaces[f];
    // Triangulation splits larger polygons but leaves points and lines, with one or two indices.
    // Skipping them keeps the list's length a multiple of three.
    if (face.mNumIndices == 3)
      mesh.triangles.insert(mesh.triangles.end(), face.mIndices, face.mIndices + 3);
  }
  for (unsigned b = 0; b < source->mNumBones; ++b) {
    const aiBone* from = source->mBones[b];
    // The offset goes through the same transposition as the node transforms, so both can be
    // multiplied in row-vector order.
    Bone bone{from->mName.C_Str(), MatrixOf(from->mOffsetMatrix), {}};
    bone.weights.reserve(from->mNumWeights);
    for (unsigned w = 0; w < from->mNumWeights; ++w)
      bone.weights.push_back({from->mWeights[w].mVertexId, from->mWeights[w].mWeight});
    mesh.bones.push_back(std::move(bone));
  }
  return mesh;
}

// Key times and duration stay in ticks, unscaled; a reader needs ticksPerSecond, which may be 0,
// to turn them into seconds. The three key lists of a channel are independent and may differ in
// length and times.
Animation AnimationOf(const aiAnimation* source) {
  Animation animation;
  animation.name = source->mName.C_Str();
  animation.ticksPerSecond = source->mTicksPerSecond;
  animation.duration = source->mDuration;
  for (unsigned c = 0; c < source->mNumChannels; ++c) {
    const aiNodeAnim* from = source->mChannels[c];
    Channel channel;
    channel.node = from->mNodeName.C_Str();
    for (unsigned k = 0; k < from->mNumScalingKeys; ++k) {
      const aiVectorKey& key = from->mScalingKeys[k];
      channel.scales.push_back({key.mTime, {key.mValue.x, key.mValue.y, key.mValue.z}});
    }
    for (unsigned k = 0; k < from->mNumRotationKeys; ++k) {
      const aiQuatKey& key = from->mRotationKeys[k];
      // aiQuaternion keeps w first, the scene keeps it last, so the components are named one by
      // one rather than copied as a block.
      channel.rotations.push_back(
          {key.mTime, {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w}});
    }
    for (unsigned k = 0; k < from->mNumPositionKeys; ++k) {
      const aiVectorKey& key = from->mPositionKeys[k];
      channel.positions.push_back({key.mTime, {key.mValue.x, key.mValue.y, key.mValue.z}});
    }
    animation.channels.push_back(std::move(channel));
  }
  return animation;
}

// The nodes under the root, the root first; a node's children follow it in
// the list once it is made (no recursion: the depth is the file's).
void CopyNodes(const aiNode* root, std::vector<Node>* nodes) {
  // Each entry pairs a source node with the slot already reserved for it in the list; the root's
  // slot is 0, so the list must be empty on entry.
  std::vector<std::pair<const aiNode*, size_t>> pending{{root, 0}};
  nodes->emplace_back();
  while (!pending.empty()) {
    // Taken by value, since pop_back destroys the entry.
    const auto [source, at] = pending.back();
    pending.pop_back();
    // This reference holds only until the child loop: emplace_back there can move the list's
    // storage, which is why the loop indexes the parent afresh.
    Node& node = (*nodes)[at];
    node.name = source->mName.C_Str();
    node.transform = MatrixOf(source->mTransformation);
    node.meshes.assign(source->mMeshes, source->mMeshes + source->mNumMeshes);
    for (unsigned i = 0; i < source->mNumChildren; ++i) {
      (*nodes)[at].children.push_back(unsigned(nodes->size()));
      // The size before emplace_back is the child's slot. A root with two children gives them
      // slots 1 and 2; slot 2 is then popped first, and its own children start at 3. A parent's
      // slot is thus lower than its children's.
      pending.emplace_back(source->mChildren[i], nodes->size());
      nodes->emplace_back();
    }
  }
}

// The scene must arrive empty, as results are appended and the root goes to slot 0. When the file
// is refused, the scene is left untouched.
bool Read(const void* memory, size_t size, Scene* scene, std::string* error) {
  Assimp::Importer importer;
  // Has to be set before the read, because the weight-limiting step runs inside it.
  importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
  const aiScene* source = nullptr;
  try {
    // Memory has no file name, so the "x" hint tells Assimp which format to expect. The importer
    // owns the returned scene and frees it on leaving this function, hence the deep copy below.
    source = importer.ReadFileFromMemory(memory, size,
                                         aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                             aiProcess_LimitBoneWeights |
                                             aiProcess_JoinIdenticalVertices,
                                         "x");
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  if (!source || !source->mRootNode) {
    *error = importer.GetErrorString();
    return false;
  }
  // Meshes and materials are copied in source order without gaps, so the nodes' mesh indices and
  // the meshes' material indices carry over unchanged.
  CopyNodes(source->mRootNode, &scene->nodes);
  for (unsigned i = 0; i < source->mNumMeshes; ++i)
    scene->meshes.push_back(MeshOf(source->mMeshes[i]));
  for (unsigned i = 0; i < source->mNumMaterials; ++i)
    scene->materials.push_back(MaterialOf(source->mMaterials[i]));
  for (unsigned i = 0; i < source->mNumAnimations; ++i)
    scene->animations.push_back(AnimationOf(source->mAnimations[i]));
  return true;
}

}  // namespace

}  // namespace kp::xfile

extern "C" const KpXFileTable* KpXFileModuleTable() {
  // Static storage keeps the returned pointer valid for as long as the module stays loaded.
  static constexpr KpXFileTable kTable{sizeof(KpXFileTable), &kp::xfile::Read};
  return &kTable;
}
