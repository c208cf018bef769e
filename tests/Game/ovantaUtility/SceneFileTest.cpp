// Scene files: chunk lists, the version and digest rules, and every loader
// with its limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Game/ovantaUtility/MMChankList.h"
#include "Game/ovantaUtility/RenderObjectScene.h"
#include "SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using kptest::ChunkBytes;
using kptest::kBoxScene;
using kptest::StrBytes;
using kptest::U32Bytes;

// The block holds AAAA at 0 (8 header bytes, 3 body bytes, 1 pad), BBBB at 12 and CCCC at 20. CCCC
// announces 8 body bytes, but the cut leaves 4, so the walk must drop it and still report success
// with the two chunks before it.
TEST(ChunkList, OddBodiesArePaddedAndAChunkPastTheBlockEndsTheWalk) {
  const std::string block = ChunkBytes("AAAA", "xyz") + ChunkBytes("BBBB", "") +
                            ChunkBytes("CCCC", "12345678").substr(0, 12);  // cut short
  CMMChankCheck list;
  ASSERT_EQ(
      list.Parse(reinterpret_cast<const BYTE*>(block.data()), static_cast<LONG>(block.size())), 0);
  const SChankNode* a = list.Find(MakeChunkTag("AAAA"));
  ASSERT_NE(a, nullptr);
  // totalSize counts the header and the body but not the pad byte, 8 + 3 = 11, so the next offset
  // can't be had by adding totalSize alone when a body is odd.
  EXPECT_EQ(a->totalSize, 11u);
  // FindNext goes on from the chunk that Find stopped at, so the order of these calls matters. Tag
  // 0 takes whatever chunk comes next, here BBBB although the search began with AAAA.
  const SChankNode* b = list.FindNext(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->offset, 12u);             // 8 + 3 + the pad byte
  EXPECT_EQ(list.FindNext(0), nullptr);  // CCCC claims more than is there
  EXPECT_EQ(std::memcmp(list.GetData(a), "xyz", 3), 0);

  EXPECT_EQ(list.Parse(nullptr, 4), -1);
  EXPECT_EQ(list.Parse(reinterpret_cast<const BYTE*>(block.data()), 0), -1);
}

TEST(ChunkList, ReadsARegionOfAFileAndSeeksIntoIt) {
  kptest::TempDir dir;
  const std::string bytes = "lead" + ChunkBytes("AAAA", "abc") + ChunkBytes("BBBB", "de") + "tail";
  dir.write("r.bin", bytes);
  kptest::OpenedFile file(dir.enginePath() + "r.bin");
  // Read starts at the file's present position, so the pointer has to stand behind "lead" before
  // the call.
  ASSERT_NE(SetFilePointer(file.handle(), 4, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  CMMChankList list;
  // The region is 30 - 8 = 22 bytes long: 12 for the padded AAAA and 10 for BBBB. "tail" lies
  // outside it, which the last Find confirms.
  ASSERT_EQ(list.Read(file.handle(), static_cast<LONG>(bytes.size() - 8)), 0);
  const SChankNode* b = list.Find(MakeChunkTag("BBBB"));
  ASSERT_NE(b, nullptr);
  // Skipping 8 bytes passes BBBB's header. The file then stands at 4 + 12 + 8 = 24, so the plain
  // ReadFile below gets the body; the offsets in the list count from the region's start, not the
  // file's.
  ASSERT_EQ(list.Seek(b, 8), file.handle());
  char body[2];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file.handle(), body, 2, &got, nullptr));
  EXPECT_EQ(std::string(body, 2), "de");
  EXPECT_EQ(list.Find(MakeChunkTag("tail")), nullptr);
  EXPECT_EQ(list.Seek(nullptr, 0), INVALID_HANDLE_VALUE);
}

// The whole scene, read as the renderer reads it (without a device).
struct LoadedScene {
  explicit LoadedScene(const std::string& path) : file(path) {
    opened = scene.Open(file.handle(), file.size());
    // A null device is enough to read the records. LoadMap runs after LoadScene and is skipped
    // when that fails; loaded stays false if the file didn't even open.
    if (opened) loaded = scene.LoadScene(nullptr) && scene.LoadMap();
  }
  // Declared before the scene, so it is built first and destroyed last: the handle given to Open
  // stays valid for as long as the scene exists.
  kptest::OpenedFile file;
  CRenderObjectScene scene;
  bool opened = false;
  bool loaded = false;
};

TEST(SceneFile, VersionsDecideThePrefixOfSceneAndMap) {
  kptest::TempDir dir;
  for (const char* version : {"none", "0x10001", "0x10002", "0"}) {
    const std::string path =
        kptest::BuildWed(dir, "v", std::string("version ") + version + "\n" + kBoxScene);
    // Each round rebuilds the same v.wed. The scene lives inside the loop body so that its handle
    // is closed before the next round writes the file again.
    LoadedScene s(path);
    ASSERT_TRUE(s.opened) << version;
    ASSERT_TRUE(s.loaded) << version;
    EXPECT_EQ(s.scene.elements.size(), 2u) << version;
    EXPECT_EQ(s.scene.points.size(), 1u) << version;
    ASSERT_EQ(s.scene.cameras.size(), 1u) << version;
    EXPECT_EQ(s.scene.cameras[0].firstCommands.size(), 1u);
    // The camera line carries two triples, 0 0 0 and 1 1 1; this is the last number of the second
    // one.
    EXPECT_FLOAT_EQ(s.scene.cameras[0].second[2], 1.0f);
    EXPECT_TRUE(s.scene.HasDigests());
  }
}

TEST(SceneFile, RepeatedTextureAndMaterialNamesAreStoredOnce) {
  kptest::TempDir dir;
  LoadedScene s(kptest::BuildWed(dir, "s", kBoxScene));
  ASSERT_TRUE(s.loaded);
  // The text names wood twice, then stone. The repeat uses up no image index, so stone gets 1
  // rather than 2.
  ASSERT_EQ(s.scene.textureNames.size(), 2u);
  EXPECT_EQ(s.scene.textureNames["wood"].imageIndex, 0);
  EXPECT_EQ(s.scene.textureNames["stone"].imageIndex, 1);
  ASSERT_EQ(s.scene.materials.size(), 2u);
  EXPECT_EQ(s.scene.materials["box"].flags, 0x100u);  // the first "box" stays
  EXPECT_EQ(s.scene.materials["box"].textureNames[0], "wood");
  // Objects are bound and listed by priority.
  ASSERT_NE(s.scene.renderList, nullptr);
  ASSERT_NE(s.scene.renderList->next, nullptr);
  // The text lists box before floor, but floor has priority 0 and box 1. The walk starts at the
  // head's next, not at the head itself.
  EXPECT_EQ(s.scene.renderList->next->object->name, "floor");
  EXPECT_EQ(s.scene.renderList->next->next->object->element->name, "box");
  // A box has six faces of two triangles each, which makes 12.
  EXPECT_EQ(s.scene.elements[0]->subsets[0].triangles, 12u);
  // The subset points at the entry inside the scene's material table, not at a copy, so that entry
  // must stay in place while subsets refer to it.
  EXPECT_EQ(s.scene.elements[0]->subsets[0].material, &s.scene.materials["box"]);
}

TEST(SceneFile, NodeLinesAreKeptUpToEight) {
  kptest::TempDir dir;
  LoadedScene s(kptest::BuildWed(dir, "n", kBoxScene));
  ASSERT_TRUE(s.loaded);
  ASSERT_EQ(s.scene.nodes.size(), 2u);
  // Both nodes are written with count 12. Twelve stored lines bring the count down to 8, while the
  // node with five lines keeps 12, so stat[3] may be larger than the number of lines filled.
  EXPECT_EQ(s.scene.nodes[0].stat[3], 8u);
  EXPECT_NE(s.scene.nodes[0].lines[7][0], 0);
  EXPECT_EQ(s.scene.nodes[1].stat[3], 12u);
  EXPECT_NE(s.scene.nodes[1].lines[4][0], 0);
  EXPECT_EQ(s.scene.nodes[1].lines[5][0], 0);
}

TEST(SceneFile, AShortProjectionLeavesTheRestZero) {
  kptest::TempDir dir;
  LoadedScene s(
      kptest::BuildWed(dir, "p", "info\n  proj fov 30 near 2 far 500 fog 1 bytes 8\nend\n"));
  // With "bytes 8" the projection holds two 4-byte values, fov and near. Far and fog are given in
  // the text but fall beyond the cut, and they must read as zero, not as leftovers.
  ASSERT_TRUE(s.loaded);
  EXPECT_TRUE(s.scene.projectionLoaded);
  EXPECT_FLOAT_EQ(s.scene.projection.fov, 30.0f);
  EXPECT_FLOAT_EQ(s.scene.projection.nearZ, 2.0f);
  EXPECT_FLOAT_EQ(s.scene.projection.farZ, 0.0f);
  EXPECT_EQ(s.scene.projection.fogSwitch, 0u);

  LoadedScene none(kptest::BuildWed(dir, "q", "info\nend\n"));
  ASSERT_TRUE(none.loaded);
  const SSceneProjection zero{};
  EXPECT_EQ(std::memcmp(&none.scene.projection, &zero, sizeof zero), 0);
}

TEST(SceneFile, OpeningNeedsASceneChunkButNotDigests) {
  kptest::TempDir dir;
  // The text has no scene content beyond the digest switch, yet the file opens: absent digests are
  // reported by HasDigests and are no reason to refuse it.
  LoadedScene unsigned_(kptest::BuildWed(dir, "u", "digests none\n"));
  EXPECT_TRUE(unsigned_.opened);
  EXPECT_FALSE(unsigned_.scene.HasDigests());

  dir.write("x.wed", ChunkBytes("VERA", U32Bytes(0x10002)));
  LoadedScene noScene(dir.enginePath() + "x.wed");
  EXPECT_FALSE(noScene.opened);
  // An old version whose SCEN is shorter than its prefix.
  dir.write("y.wed", ChunkBytes("VERA", U32Bytes(0)) + ChunkBytes("SCEN", "short"));
  LoadedScene shortScene(dir.enginePath() + "y.wed");
  EXPECT_FALSE(shortScene.opened);
}

TEST(SceneFile, DigestsAreReadIntoTheirSlots) {
  kptest::TempDir dir;
  LoadedScene s(kptest::BuildWed(dir, "d", kBoxScene));
  ASSERT_TRUE(s.opened);
  // A digest is returned as 32 characters, so the buffer needs one more for the terminator.
  char text[33];
  for (DWORD slot : {SCENE_DIGEST_VERA, SCENE_DIGEST_SCEN, SCENE_DIGEST_ELEM, SCENE_DIGEST_OBJ,
                     SCENE_DIGEST_SURF, SCENE_DIGEST_TXTR, SCENE_DIGEST_MAP, SCENE_DIGEST_INFO}) {
    ASSERT_TRUE(s.scene.GetDigest(slot, text)) << slot;
    EXPECT_EQ(std::strlen(text), 32u);
  }
  // Slot 8 lies outside the eight slots read above and must be refused, not read.
  EXPECT_FALSE(s.scene.GetDigest(8, text));
}

// Loads one chunk body with a loader; true when the loader accepted it.
template <class Load>
bool LoadBody(const char* tag, const std::string& body, Load load) {
  const std::string bytes = ChunkBytes(tag, body);
  CMMChankCheck check;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(
      check.Parse(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<LONG>(bytes.size())), 0);
  // Every call gets a new scene, so records taken from one case can't influence the next. The
  // loader's callback must look at the scene itself, since it is gone when this returns.
  CRenderObjectScene scene;
  return load(scene, check);
}

// Builds a MESH record whose vertex data is as long as it claims, filled with zeros. The subset
// count is written as given and not checked against indx, so a caller has to keep the two in step.
std::string Mesh(const std::string& name, uint32_t fvf, uint32_t vertexBytes, uint32_t subsets,
                 const std::string& indx) {
  return ChunkBytes("MESH", StrBytes(name) + U32Bytes(fvf) + U32Bytes(vertexBytes) +
                                std::string(vertexBytes, '\0') + U32Bytes(subsets) + indx);
}
// The size field counts bytes, not indices: one triangle of three 16-bit indices is written as 6.
std::string Indx(const std::string& material, const std::string& indices,
                 const std::string& scripts = "") {
  return ChunkBytes("INDX", StrBytes(material) + U32Bytes(static_cast<uint32_t>(indices.size())) +
                                indices + scripts);
}
// The announced count and the number of 40-byte records are separate, so that a test can claim
// more records than it supplies.
std::string Script(uint32_t count, size_t records) {
  return ChunkBytes("SCPT", U32Bytes(count) + std::string(records * 40, '\0'));
}

TEST(SceneFile, MalformedRecordsAreRefused) {
  const uint32_t uv2 = D3DFVF_XYZ | D3DFVF_TEX2;       // 28 bytes
  const uint32_t plain = D3DFVF_XYZ | D3DFVF_DIFFUSE;  // 16 bytes
  // Indices 0, 1 and 2 in little-endian order. The explicit length is needed because the string
  // would otherwise end at its first zero byte.
  const std::string tri = std::string("\0\0\1\0\2\0", 6);
  auto elem = [](const std::string& meshes) { return U32Bytes(1) + meshes; };
  auto loadElem = [](CRenderObjectScene& s, CMMChankCheck& c) {
    return s.LoadElement(&c, nullptr);
  };
  struct Case {
    const char* what;
    const char* tag;
    std::string body;
    bool accepted;
  };
  // Each refused body breaks one rule and keeps the rest sound. 30 vertex bytes are no multiple of
  // 28; two vertices allow indices 0 and 1 while the triangle uses 2; the format without a
  // position still has a matching size of 4, so size can't be the cause. Script(2, 1) announces 80
  // bytes of records and holds 40.
  const Case cases[] = {
      {"a sound element", "ELEM", elem(Mesh("m", uv2, 3 * 28, 1, Indx("x", tri, Script(1, 1)))),
       true},
      {"a name of 260 bytes", "ELEM", elem(Mesh(std::string(260, 'm'), uv2, 28, 0, "")), false},
      {"a name of 259 bytes", "ELEM", elem(Mesh(std::string(259, 'm'), uv2, 28, 0, "")), true},
      {"vertex bytes not of the format's size", "ELEM", elem(Mesh("m", uv2, 30, 0, "")), false},
      {"a format without a position", "ELEM", elem(Mesh("m", D3DFVF_DIFFUSE, 4, 0, "")), false},
      {"index bytes not of 6", "ELEM", elem(Mesh("m", uv2, 3 * 28, 1, Indx("x", tri.substr(0, 4)))),
       false},
      {"an index past the vertices", "ELEM", elem(Mesh("m", uv2, 2 * 28, 1, Indx("x", tri))),
       false},
      {"a material name of 256 bytes", "ELEM",
       elem(Mesh("m", uv2, 3 * 28, 1, Indx(std::string(256, 'x'), tri))), false},
      {"texture scripts without two coordinate pairs", "ELEM",
       elem(Mesh("m", plain, 3 * 16, 1, Indx("x", tri, Script(1, 1)))), false},
      {"an empty texture script without coordinate pairs", "ELEM",
       elem(Mesh("m", plain, 3 * 16, 1, Indx("x", tri, Script(0, 0)))), true},
      {"a script count beyond its chunk", "ELEM",
       elem(Mesh("m", uv2, 3 * 28, 1, Indx("x", tri, Script(2, 1)))), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadBody(c.tag, c.body, loadElem), c.accepted) << c.what;

  auto loadTxtr = [](CRenderObjectScene& s, CMMChankCheck& c) { return s.LoadTexture(&c); };
  // An IMG chunk is the bare name without a length field, so the chunk size alone sets the limit:
  // 511 bytes pass and 512 don't.
  EXPECT_TRUE(LoadBody("TXTR", U32Bytes(1) + ChunkBytes("IMG ", std::string(511, 'i')), loadTxtr));
  EXPECT_FALSE(LoadBody("TXTR", U32Bytes(1) + ChunkBytes("IMG ", std::string(512, 'i')), loadTxtr));
  auto loadSurf = [](CRenderObjectScene& s, CMMChankCheck& c) { return s.LoadMaterial(&c); };
  // The fixed part between a material's name and its two texture names. An empty second texture
  // name is accepted.
  const std::string material = U32Bytes(0) + std::string(68, '\0');
  EXPECT_TRUE(
      LoadBody("SURF",
               U32Bytes(1) + ChunkBytes("MTRL", StrBytes("m") + material +
                                                    StrBytes(std::string(259, 't')) + StrBytes("")),
               loadSurf));
  EXPECT_FALSE(
      LoadBody("SURF",
               U32Bytes(1) + ChunkBytes("MTRL", StrBytes("m") + material +
                                                    StrBytes(std::string(260, 't')) + StrBytes("")),
               loadSurf));
  EXPECT_FALSE(
      LoadBody("SURF",
               U32Bytes(1) + ChunkBytes("MTRL", StrBytes(std::string(512, 'm')) + material +
                                                    StrBytes("") + StrBytes("")),
               loadSurf));
  auto loadObj = [](CRenderObjectScene& s, CMMChankCheck& c) { return s.LoadObject(&c); };
  // The fixed part after an object's name is 4 + 4 + 36 = 44 bytes. Cutting it to 20 ends the
  // record in the middle, and Script(3, 2) claims 120 bytes of records where 80 follow.
  const std::string objs = U32Bytes(0) + U32Bytes(1) + std::string(36, '\0');
  EXPECT_TRUE(LoadBody(
      "OBJ ", U32Bytes(1) + ChunkBytes("OBJS", StrBytes("o") + objs + Script(1, 1)), loadObj));
  EXPECT_FALSE(LoadBody(
      "OBJ ", U32Bytes(1) + ChunkBytes("OBJS", StrBytes("o") + objs + Script(3, 2)), loadObj));
  EXPECT_FALSE(LoadBody(
      "OBJ ", U32Bytes(1) + ChunkBytes("OBJS", StrBytes("o") + objs.substr(0, 20)), loadObj));
}

TEST(SceneFile, CountsOfZeroSkipTheirContainers) {
  const std::string junk = "not a container";
  // Bytes that are no chunk at all must not matter when the count is 0. The emptiness check sits
  // in the callback because the scene exists only during the call.
  EXPECT_TRUE(LoadBody("ELEM", U32Bytes(0) + junk, [](CRenderObjectScene& s, CMMChankCheck& c) {
    return s.LoadElement(&c, nullptr) && s.elements.empty();
  }));
  // Here a well-formed IMG follows, and it still isn't stored: the count decides, not the chunks
  // present.
  EXPECT_TRUE(LoadBody("TXTR", U32Bytes(0) + ChunkBytes("IMG ", "a"),
                       [](CRenderObjectScene& s, CMMChankCheck& c) {
                         return s.LoadTexture(&c) && s.textureNames.empty();
                       }));
}

}  // namespace
