// The saved scene: the "AdvM" chunk and its scene block, byte by byte, the
// round trip through a fresh manager, damaged data, and the stored scene.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/AdvObject/PresetModuleSet.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Lib/app/Crc16.h"
#include "SceneTestSupport.h"

namespace {

using namespace scenetest;
using AdvObject::CObject;
using Bytes = std::vector<BYTE>;

// Damaged data gets this answer. E_FAIL is kept for other failures, such as a changed "AdvO" tag,
// a module chunk that ends early or an unregistered module type.
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
// A running manager answers this when asked to clear a stored scene.
constexpr HRESULT kNotReady = MAKE_HRESULT_VALUE(0x80040203);
// Each header is ten bytes: a four byte tag, a four byte count and a CRC-16.
constexpr size_t kBlockHeaders = 20;  // "AdPr" and "AdvO" headers
// 135 bytes of fields, the "OBJC" tag among them, and the two bytes of their CRC.
constexpr size_t kRecord = 137;

// The empty scene as an "AdvM" chunk, written out by hand.
const Bytes kEmptyChunk = {0x41, 0x64, 0x76, 0x4D, 0x14, 0x00, 0x00, 0x00, 0xEA, 0xE6, 0x41,
                           0x64, 0x50, 0x72, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x4E, 0x41, 0x64,
                           0x76, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x33, 0x1B, 0x5A};

// Little-endian. Each byte is widened to DWORD before its shift, as a byte shifted by 24 as an int
// could run into the sign bit.
DWORD U32(const Bytes& b, size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}
WORD U16(const Bytes& b, size_t at) { return static_cast<WORD>(b[at] | b[at + 1] << 8); }
// The length is given, so zero bytes inside a field stay part of the text and padding can be
// compared.
std::string Text(const Bytes& b, size_t at, size_t length) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), length);
}
// The CRC-16 stored high byte first at the end of a section.
WORD StoredCrc(const Bytes& b, size_t at) { return static_cast<WORD>(b[at] << 8 | b[at + 1]); }
WORD CrcOf(const Bytes& b, size_t at, size_t length) {
  WORD crc = 0;
  return Crc16Update(b.data() + at, length, &crc);
}
void PutU32(Bytes* b, size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<BYTE>(value >> (8 * i));
}
// Changes a section in place and closes it with a fresh CRC.
void Patch(Bytes* b, size_t at, size_t length, const std::function<void(Bytes*)>& change) {
  // The change runs first because the CRC is taken over the finished bytes. With a matching CRC, a
  // refusal can only come from the check a test is after, not from the checksum. The two CRC bytes
  // go right behind the section, high byte first, unlike the other numbers.
  change(b);
  const WORD crc = CrcOf(*b, at, length);
  (*b)[at + length] = static_cast<BYTE>(crc >> 8);
  (*b)[at + length + 1] = static_cast<BYTE>(crc);
}

// Saves are made from the running manager of the base fixture. The second manager is not started
// here: a test starts it to restore a live scene, or leaves it unstarted so that it only stores
// the bytes.
class SceneSaveTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(
        MakeContainer("bg0000.4ag", {Flat(16, 16, 0xFF000001u), Flat(640, 400, 0xFF3080C0u)}));
    ASSERT_NO_FATAL_FAILURE(MakeContainer("bu0000.4ag", {Flat(300, 500, 0xFF2040E0u)}));
  }

  Bytes Save(CManager* source) {
    Bytes bytes;
    EXPECT_EQ(source->SaveState(&bytes), S_OK);
    return bytes;
  }
  Bytes ChunkOf(CManager* source) {
    HANDLE file = Open("chunk.bin", true);
    EXPECT_EQ(source->WriteChunk(file), S_OK);
    // The file is opened without sharing, so it has to be closed before it can be read back.
    CloseHandle(file);
    const std::string text = folder.read("chunk.bin");
    return Bytes(text.begin(), text.end());
  }
  // Hands the result back unchecked, since many callers expect the chunk to be refused.
  HRESULT ReadChunkFrom(CManager* target, const Bytes& bytes) {
    folder.write("read.bin", std::string(bytes.begin(), bytes.end()));
    HANDLE file = Open("read.bin", false);
    const HRESULT hr = target->ReadChunk(file);
    CloseHandle(file);
    return hr;
  }
  HANDLE Open(const std::string& name, bool write) {
    const std::string path = folder.enginePath() + name;
    // CREATE_ALWAYS empties an earlier file of the same name, so a short chunk does not keep the
    // tail of a longer one.
    HANDLE file = write ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)
                        : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    return file;
  }

  // A scene of the kinds the game has: a background, a character picture with
  // a module, an empty saved plane; and two objects that are not saved.
  void BuildScene() {
    CObject* bg = manager.CreateObject(1, 0, 0, "背景");
    // Entry 1 is 640 pixels wide, more than one 512 pixel cell, so the saved scene also has a
    // picture that does not fit a single cell.
    bg->SetImage(10000001, false);
    bg->SetValuePair(-8, 4);
    CObject* face = manager.CreateObject(11, 3, 0x10, "face");
    face->SetImage(20000000, false);
    // The values from here on are chosen away from the defaults, so that a field lost in the round
    // trip shows up in the comparison.
    face->SetModeBits(0x1 | 0x8);
    face->SetValuePair(512, 576);
    face->SetScale(90, 110);
    face->SetRotation(-450);
    face->SetOpacity(200);
    face->SetBlendMode(1);
    face->SetColour(0x123456);
    face->SetCell(2);
    ASSERT_NE(AddModule(face, 11, 0xAABBCCDDu), nullptr);
    // 31 bytes is the longest name that is saved whole.
    CObject* plane = manager.CreateObject(121, 5, 0x30, std::string(31, 'p').c_str());
    plane->SetSize(64, 32);
    plane->SetImage(60000000, false);
    // The flag 0x400 keeps this object out of the save although its picture could be saved; the
    // next object is left out for its picture id 0.
    manager.CreateObject(40, 0, 0x400, "not saved")->SetImage(60000000, false);
    CObject* empty = manager.CreateObject(41, 0, 0, "category 0");
    empty->SetSize(10, 10);
    empty->SetImage(0, false);
    // The objects' tasks take their first step in the second frame: the
    // planes take their places in the picture buffer there and the pictures
    // are asked for. The worker is held meanwhile, so that no picture comes
    // in that frame before a plane's turn, then each load is waited for and
    // the third frame places the pictures in the objects' order: what the
    // scene saves does not hang on the machine's speed.
    g_ThreadWorker.Pause();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    for (CObject* object : manager.GetObjects()) WaitForLoad(object);
    ASSERT_TRUE(Frame());
    // The width comes from the file, so this proves that the picture was applied before the test
    // saves.
    ASSERT_EQ(bg->GetWidth(), 640);
  }
};

TEST_F(SceneSaveTest, TheEmptySceneIsThirtyTwoBytes) {
  EXPECT_EQ(ChunkOf(&manager), kEmptyChunk);
  CManager stored;
  // The running manager has no stored scene to clear, while the unstarted one gets the block of an
  // empty scene.
  EXPECT_EQ(manager.ClearStoredImage(), kNotReady);
  ASSERT_EQ(stored.ClearStoredImage(), S_OK);
  // The chunk is a ten byte header, the block and two closing bytes, 10 + 20 + 2 = 32; the stored
  // scene is the block alone.
  EXPECT_EQ(stored.GetStoredScene(), Bytes(kEmptyChunk.begin() + 10, kEmptyChunk.end() - 2));
  EXPECT_EQ(ChunkOf(&stored), kEmptyChunk);
  EXPECT_EQ(manager.SaveState(nullptr), E_INVALIDARG);
  EXPECT_EQ(manager.RestoreState(nullptr), E_INVALIDARG);
}

TEST_F(SceneSaveTest, AnObjectRecordHoldsItsFieldsAtTheirOffsets) {
  // The four bytes of the id differ, so a wrong byte order cannot pass.
  CObject* object = manager.CreateObject(0x01020304u, 0x77, 0x10, "Obj名");
  ASSERT_NE(object, nullptr);
  object->SetSize(200, 100);
  object->SetImage(60000000, false);
  object->SetValuePair(-3, 700);
  const POINT origin{11, 12};
  object->SetPairFromRecord(&origin);
  object->SetOffset(-13, 14);
  object->SetScale(150, 25);
  object->SetRotation(-900);
  object->SetOpacity(128);
  object->SetBlendMode(3);
  object->SetColour(0x00C0B0A0u);
  object->SetCell(6);
  object->SetTrim(true, false);
  CTestModule* module = AddModule(object, 11, 0xAABBCCDDu);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(Frame());
  // Two frames, because the plane gets its handle and its place in the buffer only in its first
  // step, and both are compared below.
  ASSERT_TRUE(Frame());
  const AdvObject::SObjectRecord& r = object->GetRecord();
  ASSERT_NE(r.handle, AdvObject::kNoImageHandle);

  const Bytes b = Save(&manager);
  // The block header, one record, the seven byte module header and the 22 byte module chunk: 20 +
  // 137 + 7 + 22 = 186.
  ASSERT_EQ(b.size(), kBlockHeaders + kRecord + 7 + 22);
  EXPECT_EQ(Text(b, 10, 4), "AdvO");
  EXPECT_EQ(U32(b, 14), 1u);
  const size_t o = kBlockHeaders;
  EXPECT_EQ(Text(b, o, 4), "OBJC");
  EXPECT_EQ(U32(b, o + 4), 0x01020304u);
  // 0x10 is the layer, 0x100 the shown flag and 0x1000 the trim across; the trim down, 0x2000, was
  // left off.
  EXPECT_EQ(U32(b, o + 8), 0x1110u);  // layer, shown, trim
  EXPECT_EQ(U32(b, o + 12), DWORD(-3));
  EXPECT_EQ(U32(b, o + 16), 700u);
  EXPECT_EQ(U32(b, o + 20), 11u);
  EXPECT_EQ(U32(b, o + 24), 12u);
  EXPECT_EQ(U32(b, o + 28), DWORD(-13));
  EXPECT_EQ(U32(b, o + 32), 14u);
  EXPECT_EQ(U32(b, o + 36), 0x77u);
  EXPECT_EQ(U32(b, o + 40), 200u);
  EXPECT_EQ(U32(b, o + 44), 100u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(U32(b, o + 48 + 4 * i), 0u);  // clip
  EXPECT_EQ(U32(b, o + 64), 60000000u);
  EXPECT_EQ(U32(b, o + 68), 6u);
  EXPECT_EQ(U16(b, o + 72), r.handle);
  // The fields are packed: the two byte handle puts this four byte page number at 74, off any four
  // byte boundary, which is why the tests read byte by byte.
  EXPECT_EQ(U32(b, o + 74), r.position.page);
  EXPECT_EQ(U16(b, o + 78), r.position.cellX);
  EXPECT_EQ(U16(b, o + 80), r.position.cellY);
  EXPECT_EQ(U32(b, o + 82), 150u);
  EXPECT_EQ(U32(b, o + 86), 25u);
  EXPECT_EQ(U16(b, o + 90), WORD(-900));
  EXPECT_EQ(U16(b, o + 92), 128u);
  EXPECT_EQ(b[o + 94], 3u);
  EXPECT_EQ(U32(b, o + 95), 0x00C0B0A0u);
  // The name takes five bytes, three letters and one double-byte character, and zeros fill the
  // field up to 32.
  EXPECT_EQ(Text(b, o + 99, 32), std::string("Obj名") + std::string(32 - 5, '\0'));
  EXPECT_EQ(U32(b, o + 131), 1u);
  // The CRC covers the record from its tag up to the module count, 135 bytes, and not itself.
  EXPECT_EQ(StoredCrc(b, o + 135), CrcOf(b, o, 135));
  // The module: "OMod" with its type, then "Modl" with its keys and state.
  const size_t m = o + kRecord;
  EXPECT_EQ(Text(b, m, 4), "OMod");
  EXPECT_EQ(b[m + 4], kValueModuleType);
  EXPECT_EQ(StoredCrc(b, m + 5), CrcOf(b, m, 5));
  EXPECT_EQ(Text(b, m + 7, 4), "Modl");
  EXPECT_EQ(U32(b, m + 11), 11u);
  EXPECT_EQ(U32(b, m + 15), 0u);
  EXPECT_EQ(U32(b, m + 19), 0u);
  EXPECT_EQ(U32(b, m + 23), 0xAABBCCDDu);
  // Tag, three keys and the four byte value: 4 + 12 + 4 = 20 bytes under the CRC.
  EXPECT_EQ(StoredCrc(b, m + 27), CrcOf(b, m + 7, 20));
  // The headers.
  EXPECT_EQ(Text(b, 0, 4), "AdPr");
  EXPECT_EQ(StoredCrc(b, 8), CrcOf(b, 0, 8));
  EXPECT_EQ(StoredCrc(b, 18), CrcOf(b, 10, 8));
}

TEST_F(SceneSaveTest, NamesAreCutWholeCharactersAtThirtyOneBytes) {
  struct Case {
    std::string name;
    std::string saved;
  };
  const std::string thirty(30, 'a');
  // The field holds 32 bytes with a closing zero. 30 letters and a two byte character make 32, so
  // the character is dropped and 30 bytes remain; 29 letters and the same character make 31 and
  // stay whole.
  const Case cases[] = {
      {std::string(31, 'b'), std::string(31, 'b')},
      {std::string(40, 'c'), std::string(31, 'c')},
      {thirty + "名", thirty},  // a double-byte character would end at byte 32
      {std::string(29, 'd') + "名", std::string(29, 'd') + "名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    // The rounds share one id, and the object restored in the round before is still there.
    manager.DeleteAllObjects();
    manager.CreateObject(4, 0, 0, c.name.c_str())->SetImage(60000000, false);
    const Bytes bytes = Save(&manager);
    const std::string field = Text(bytes, kBlockHeaders + 99, 32);
    EXPECT_EQ(field, c.saved + std::string(32 - c.saved.size(), '\0'));
    ASSERT_EQ(manager.RestoreState(&bytes), S_OK);
    EXPECT_EQ(manager.FindObject(4)->GetObjectName(), c.saved);
  }
  ASSERT_TRUE(Frame());
}

TEST_F(SceneSaveTest, AStatelessModuleChunkIsEighteenBytes) {
  CObject* object = manager.CreateObject(2, 0, 0, "x");
  CTestModule* module = AddModule(object, 0x01020304u, 9, kStatelessModuleType);
  ASSERT_NE(module, nullptr);
  module->SetFilterKey(5);
  module->SetStepKey(6);
  // A four byte tag, three keys of four bytes and the CRC: 4 + 12 + 2 = 18.
  EXPECT_EQ(module->GetChunkSize(), 18u);
  CSaveWriteBuffer out;
  // Written by the module itself, the chunk starts at "Modl"; the "OMod" header with the type
  // belongs to the object's record.
  ASSERT_EQ(module->WriteChunk(out), S_OK);
  const Bytes b = out.Bytes();
  ASSERT_EQ(b.size(), 18u);
  EXPECT_EQ(Text(b, 0, 4), "Modl");
  EXPECT_EQ(U32(b, 4), 0x01020304u);
  EXPECT_EQ(U32(b, 8), 5u);
  EXPECT_EQ(U32(b, 12), 6u);
  EXPECT_EQ(StoredCrc(b, 16), CrcOf(b, 0, 16));
  // Each changed byte is refused; a short chunk is E_FAIL.
  for (size_t i = 0; i < b.size(); ++i) {
    Bytes changed = b;
    // One flipped bit in each byte in turn, the tag and the CRC itself included, and a CRC-16
    // finds any single flipped bit.
    changed[i] ^= 0x20;
    CSaveReadCursor in(changed.data(), changed.size());
    CTestModule reader(kStatelessModuleType);
    EXPECT_EQ(reader.ReadChunk(in), kBroken) << i;
  }
  CSaveReadCursor shortChunk(b.data(), 17);
  CTestModule reader(kStatelessModuleType);
  EXPECT_EQ(reader.ReadChunk(shortChunk), E_FAIL);
  CSaveReadCursor whole(b.data(), b.size());
  ASSERT_EQ(reader.ReadChunk(whole), S_OK);
  EXPECT_EQ(reader.GetStepKey(), 6u);
}

TEST_F(SceneSaveTest, ARestoredSceneKeepsItsObjectsAndPlaces) {
  ASSERT_NO_FATAL_FAILURE(BuildScene());
  const Bytes bytes = Save(&manager);
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  // Building the first scene may have left events of its own; the list compared below must hold
  // only what the restore causes.
  Events().clear();
  ASSERT_EQ(second.RestoreState(&bytes), S_OK);
  EXPECT_EQ(second.GetObjectCount(), 3u);
  EXPECT_EQ(second.FindObject(40), nullptr);  // not saved
  EXPECT_EQ(second.FindObject(41), nullptr);  // category 0
  // RestoreState brings the objects back from the bytes; this call gets their pictures, so that no
  // frame is needed before the checks.
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  EXPECT_EQ(Events(), std::vector<std::string>{"start:" + std::to_string(0xAABBCCDDu)});
  for (DWORD id : {1u, 11u, 121u}) {
    SCOPED_TRACE(id);
    CObject* before = manager.FindObject(id);
    CObject* after = second.FindObject(id);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetObjectName(), before->GetObjectName());
    const AdvObject::SObjectRecord& a = after->GetRecord();
    const AdvObject::SObjectRecord& b = before->GetRecord();
    // The fields from positionX up to the handle are compared as one run of bytes. The handle
    // itself is left out, since it belongs to one run of the buffer.
    constexpr size_t kPlacement =
        offsetof(AdvObject::SObjectRecord, handle) - offsetof(AdvObject::SObjectRecord, positionX);
    EXPECT_EQ(std::memcmp(&a.positionX, &b.positionX, kPlacement), 0);
    EXPECT_EQ(a.position.page, b.position.page);
    EXPECT_EQ(a.position.cellX, b.position.cellX);
    EXPECT_EQ(a.position.cellY, b.position.cellY);
    EXPECT_EQ(a.scaleX, b.scaleX);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.mode, b.mode);
    // Pictures were loaded and waited for.
    EXPECT_FALSE(after->IsLoading());
    EXPECT_EQ(after->GetWorkingWidth(), before->GetWorkingWidth());
    EXPECT_EQ(after->GetModuleCount(), before->GetModuleCount());
  }
  EXPECT_EQ(static_cast<CTestModule*>(second.FindObject(11)->FindModule(11))->value, 0xAABBCCDDu);
  EXPECT_EQ(second.FindObject(121)->GetObjectName().size(), 31u);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(second.FindObject(11)->GetRenderCount(), 1u);
  // Saved again, the scene is the same but for the handles of this run.
  Bytes again = Save(&second);
  // Only the length is compared, because the handles inside may differ.
  ASSERT_EQ(again.size(), bytes.size());
}

TEST_F(SceneSaveTest, ObjectsSavedWhileLoadingTakeAnyPlace) {
  // The held worker keeps both pictures loading, so the objects are saved without a handle or a
  // place.
  g_ThreadWorker.Pause();
  for (DWORD id : {1u, 2u}) manager.CreateObject(id, 0, 0x10, "loading")->SetImage(20000000, false);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  const Bytes bytes = Save(&manager);
  EXPECT_EQ(U16(bytes, kBlockHeaders + 72), AdvObject::kNoImageHandle);
  // The restore waits for its pictures, and the managers use the same worker, so it has to run
  // again first.
  g_ThreadWorker.Resume();
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  ASSERT_EQ(second.RestoreState(&bytes), S_OK);
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  const AdvObject::SObjectRecord& a = second.FindObject(1)->GetRecord();
  const AdvObject::SObjectRecord& b = second.FindObject(2)->GetRecord();
  // Neither record names a place, so the restore has to find one for each; two pictures in one
  // cell would overwrite each other.
  EXPECT_NE(a.handle, b.handle);
  EXPECT_NE(a.position.cellX, b.position.cellX);
}

TEST_F(SceneSaveTest, SavedValuesOutsideTheSettersDraw) {
  CObject* object = manager.CreateObject(7, 0, 0, "clipped");
  object->SetSize(64, 64);
  object->SetImage(60000000, false);
  Bytes bytes = Save(&manager);
  const size_t o = kBlockHeaders;
  // Clipped to (10, 20)-(50, 60), opacity 300, a name of 32 bytes without a zero.
  Patch(&bytes, o, 135, [o](Bytes* b) {
    // 0x800 is the clip flag; without it the rectangle at offset 48 would not count.
    PutU32(b, o + 8, U32(*b, o + 8) | 0x800);
    const DWORD clip[4] = {10, 20, 50, 60};
    for (int i = 0; i < 4; ++i) PutU32(b, o + 48 + 4 * i, clip[i]);
    (*b)[o + 92] = 0x2C;
    (*b)[o + 93] = 0x01;
    std::memset(b->data() + o + 99, 'n', 32);
  });
  ASSERT_EQ(manager.RestoreState(&bytes), S_OK);
  object = manager.FindObject(7);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsClipped());
  // The setter would have clamped this to 255, but a restored value is kept as it was saved.
  // Drawing limits it: the vertex alpha below is 0xFF, not the 0x2C that the low byte of 300 would
  // give.
  EXPECT_EQ(object->GetOpacity(), 300);
  // The name field has no closing zero here, so the reader stops at 31 bytes and does not run on
  // into the module count.
  EXPECT_EQ(object->GetObjectName(), std::string(31, 'n'));
  ASSERT_EQ(manager.RestoreAllObjects(), S_OK);
  recorder->ClearCalls();
  ASSERT_TRUE(Frame());
  bool clipped = false;
  // A frame can set several viewports, so one match is enough: 50 - 10 = 40 wide and 60 - 20 = 40
  // high.
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::SetViewport))
    clipped |= call.viewport.X == 10 && call.viewport.Y == 20 && call.viewport.Width == 40 &&
               call.viewport.Height == 40;
  EXPECT_TRUE(clipped);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(sprite_test::DrawnVertices<CTransformVertex>(draws[0])[0].color >> 24, 0xFFu);
}

TEST_F(SceneSaveTest, EveryChangedByteOfTheChunkIsRefused) {
  ASSERT_NO_FATAL_FAILURE(BuildScene());
  const Bytes chunk = ChunkOf(&manager);
  ASSERT_EQ(ReadChunkFrom(&second, chunk), S_OK);  // a stored scene takes it
  // The stored scene leaves out the ten byte header and the two closing bytes of the chunk.
  ASSERT_EQ(second.GetStoredScene().size(), chunk.size() - 12);
  for (size_t i = 0; i < chunk.size(); ++i) {
    Bytes changed = chunk;
    changed[i] ^= 0x41;
    ASSERT_EQ(ReadChunkFrom(&manager, changed), kBroken) << i;
    // The scene built above is gone too: a refused chunk leaves the manager empty, not with its
    // former objects.
    EXPECT_EQ(manager.GetObjectCount(), 0u);
  }
  // The body alone: a changed "AdvO" tag is E_FAIL, every other change broken data.
  const Bytes block(chunk.begin() + 10, chunk.end() - 2);
  const size_t objects = kBlockHeaders - 10;
  for (size_t i = 0; i < block.size(); ++i) {
    Bytes changed = block;
    changed[i] ^= 0x41;
    // For a changed "AdvO" tag the tag decides and not the CRC that no longer matches; a changed
    // "AdPr" tag counts as broken data.
    const HRESULT expected = (i >= objects && i < objects + 4) ? E_FAIL : kBroken;
    ASSERT_EQ(manager.RestoreState(&changed), expected) << i;
  }
  // Cut short: the headers are E_FAIL or broken, the records broken.
  const Bytes cut(block.begin(), block.begin() + 9);
  // Nine bytes are one short of the first header.
  EXPECT_EQ(manager.RestoreState(&cut), kBroken);
  // After so many refusals the unchanged chunk still loads, so a failed read leaves nothing behind
  // that blocks the next one.
  ASSERT_EQ(ReadChunkFrom(&manager, chunk), S_OK);
  EXPECT_EQ(manager.GetObjectCount(), 3u);
  ASSERT_TRUE(Frame());
}

TEST_F(SceneSaveTest, ADamagedRecordKeepsTheObjectsBeforeIt) {
  for (DWORD id : {5u, 6u}) {
    CObject* object = manager.CreateObject(id, 0, 0, "o");
    object->SetSize(8, 8);
    object->SetImage(60000000, false);
  }
  Bytes bytes = Save(&manager);
  // A single bit inside the second record, with its CRC left as it was.
  bytes[kBlockHeaders + kRecord + 50] ^= 1;
  EXPECT_EQ(manager.RestoreState(&bytes), kBroken);
  // Objects are created as their records are read and are not taken back when a later record
  // fails.
  EXPECT_NE(manager.FindObject(5), nullptr);
  EXPECT_EQ(manager.FindObject(6), nullptr);

  // A module type at or above 106, with its CRC made good.
  CObject* object = manager.CreateObject(8, 0, 0, "m");
  ASSERT_NE(AddModule(object, 1, 1), nullptr);
  bytes = Save(&manager);
  // The only module closes the block, a seven byte header and a 22 byte chunk, so its header
  // starts 29 bytes before the end.
  const size_t header = bytes.size() - 7 - 22;
  Patch(&bytes, header, 5, [header](Bytes* b) { (*b)[header + 4] = 106; });
  EXPECT_EQ(manager.RestoreState(&bytes), kBroken);
  // A duplicated id.
  bytes = Save(&manager);
  Bytes twice(bytes.begin(), bytes.begin() + kBlockHeaders);
  const Bytes record(bytes.begin() + kBlockHeaders, bytes.begin() + kBlockHeaders + kRecord);
  twice.insert(twice.end(), record.begin(), record.end());
  twice.insert(twice.end(), record.begin(), record.end());
  // The object count in the "AdvO" header has to match the two records, or the second one would
  // not be read.
  Patch(&twice, 10, 8, [](Bytes* b) { PutU32(b, 14, 2); });
  EXPECT_EQ(manager.RestoreState(&twice), kBroken);
  // The first of the two equal records has become an object; only the second is refused.
  EXPECT_EQ(manager.GetObjectCount(), 1u);
  ASSERT_TRUE(Frame());
}

TEST_F(SceneSaveTest, CountsAndLengthsSizeNothing) {
  // A body length far beyond the file: refused before anything is read.
  Bytes header = {'A', 'd', 'v', 'M', 0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 1, 2, 3};
  // Nothing is changed, only the CRC is filled in, so the header is valid and the length alone can
  // be refused. The log counts the body and its two closing bytes: 0x7FFFFFF0 + 2 = 2147483634.
  Patch(&header, 0, 8, [](Bytes*) {});
  EXPECT_EQ(ReadChunkFrom(&manager, header), kBroken);
  EXPECT_TRUE(Logged("count=2147483634"));
  // Huge counts of sets and objects with no records behind them.
  Bytes block(kEmptyChunk.begin() + 10, kEmptyChunk.end() - 2);
  // The header is valid again, so the reader believes the count and fails on the first record that
  // is not there, without making room for the count beforehand.
  Patch(&block, 0, 8, [](Bytes* b) { PutU32(b, 4, 0xFFFFFFFFu); });
  EXPECT_EQ(manager.RestoreState(&block), kBroken);
  EXPECT_EQ(manager.GetPresetModuleSetCount(), 0u);
  block.assign(kEmptyChunk.begin() + 10, kEmptyChunk.end() - 2);
  Patch(&block, 10, 8, [](Bytes* b) { PutU32(b, 14, 0xFFFFFFFFu); });
  EXPECT_EQ(manager.RestoreState(&block), kBroken);
  EXPECT_EQ(manager.GetObjectCount(), 0u);
  // A module count beyond the record's bytes: short.
  CObject* object = manager.CreateObject(3, 0, 0, "m");
  object->SetImage(60000000, false);
  Bytes bytes = Save(&manager);
  // Each module needs bytes of its own and none follow this record, so the first one already comes
  // up short, which is E_FAIL and not broken data.
  Patch(&bytes, kBlockHeaders, 135, [](Bytes* b) { PutU32(b, kBlockHeaders + 131, 0x10000000u); });
  EXPECT_EQ(manager.RestoreState(&bytes), E_FAIL);
}

TEST_F(SceneSaveTest, PresetSetsAreSavedInKeyOrder) {
  // Sets only come from saved data: two records made from an object's.
  EXPECT_EQ(manager.AddPresetModuleSet(nullptr), E_INVALIDARG);
  // A set is saved in the same form as an object with its modules, so this object's bytes can be
  // reused as a set record.
  CObject* model = manager.CreateObject(9, 0, 0, "set");
  ASSERT_NE(AddModule(model, 2, 22), nullptr);
  Bytes one = Save(&manager);
  // The count is 2; the last two bytes only make room for the CRC that the next line fills in.
  Bytes block = {'A', 'd', 'P', 'r', 2, 0, 0, 0, 0, 0};
  Patch(&block, 0, 8, [](Bytes*) {});
  const Bytes setRecord(one.begin() + kBlockHeaders, one.end());
  // The higher id goes in first, so the order of the later save shows sorting and not the order of
  // arrival.
  for (DWORD id : {9u, 4u}) {
    Bytes record = setRecord;
    Patch(&record, 0, 135, [id](Bytes* b) { PutU32(b, 4, id); });
    block.insert(block.end(), record.begin(), record.end());
  }
  block.insert(block.end(), one.begin() + 10, one.begin() + kBlockHeaders);
  // The "AdvO" header is now the last ten bytes, so its count lies six bytes before the end. It is
  // set to 0 because no object records follow.
  Patch(&block, block.size() - 10, 8, [&block](Bytes* b) { PutU32(b, block.size() - 6, 0); });
  ASSERT_EQ(manager.RestoreState(&block), S_OK);
  EXPECT_EQ(manager.GetPresetModuleSetCount(), 2u);
  EXPECT_EQ(manager.GetObjectCount(), 0u);
  ASSERT_NE(manager.FindPresetModuleSet(4), nullptr);
  EXPECT_EQ(static_cast<CTestModule*>(manager.FindPresetModuleSet(4)->FindModule(2))->value, 22u);
  const Bytes saved = Save(&manager);
  EXPECT_EQ(U32(saved, 4), 2u);
  EXPECT_EQ(U32(saved, 10 + 4), 4u);  // the first set written has the lower id
  // A second set with an id already present is broken data.
  Bytes duplicate = block;
  // The second set starts after the first header and the first set, and its id lies four bytes in;
  // changing 4 to 9 repeats the id of the first.
  Patch(&duplicate, 10 + setRecord.size(), 135,
        [&setRecord](Bytes* b) { PutU32(b, 10 + setRecord.size() + 4, 9); });
  EXPECT_EQ(manager.RestoreState(&duplicate), kBroken);
  // The earlier two sets are gone and the first of the repeated pair is in place.
  EXPECT_EQ(manager.GetPresetModuleSetCount(), 1u);
}

TEST_F(SceneSaveTest, AModuleOfAnUnknownTypeFailsTheRestore) {
  CObject* object = manager.CreateObject(3, 0, 0, "m");
  object->SetImage(60000000, false);
  ASSERT_NE(AddModule(object, 1, 1), nullptr);
  const Bytes bytes = Save(&manager);
  // Initialized directly and not through StartManager, so the test's module types are not
  // registered with this manager.
  ASSERT_EQ(second.Initialize(1024, 576, parent, &g_Graphics, 10), S_OK);
  EXPECT_EQ(second.RestoreState(&bytes), E_FAIL);
  EXPECT_TRUE(Logged("指定されたモジュールは登録されていません。: Type=50"));
  // The object is made before its modules are read, so it stays behind without the one that
  // failed.
  ASSERT_NE(second.FindObject(3), nullptr);
  EXPECT_EQ(second.FindObject(3)->GetModuleCount(), 0u);
}

TEST_F(SceneSaveTest, TheStoredSceneTravelsBetweenManagers) {
  ASSERT_NO_FATAL_FAILURE(BuildScene());
  const Bytes chunk = ChunkOf(&manager);
  CManager stored;
  ASSERT_EQ(ReadChunkFrom(&stored, chunk), S_OK);
  EXPECT_EQ(ChunkOf(&stored), chunk);
  // A manager cannot be its own source.
  EXPECT_EQ(stored.TransferState(&stored), E_INVALIDARG);
  EXPECT_EQ(stored.TransferState(nullptr), E_INVALIDARG);
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  // Both managers are running here; a live scene is handed on only by way of a stored one.
  EXPECT_EQ(second.TransferState(&manager), E_FAIL);
  ASSERT_EQ(second.TransferState(&stored), S_OK);
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  EXPECT_EQ(second.GetObjectCount(), 3u);
  EXPECT_EQ(second.FindObject(1)->GetWorkingWidth(), 640);
  // Back into a stored scene: the live scene as it saves.
  CManager back;
  ASSERT_EQ(back.TransferState(&second), S_OK);
  // The stored copy equals a save of the live scene byte for byte, handles included, because both
  // come from the same run.
  EXPECT_EQ(back.GetStoredScene(), Save(&second));
  Bytes copy;
  ASSERT_EQ(back.SaveState(&copy), S_OK);
  EXPECT_EQ(copy, back.GetStoredScene());
  ASSERT_EQ(back.RestoreState(&chunk), S_OK);  // taken as bytes while not running
  EXPECT_EQ(back.GetStoredScene(), chunk);
}

// The seeds of the fuzz target "adv_scene" are chunks this writer wrote; they
// are written anew with KP_UPDATE_GOLDEN=1 and must stay what it writes.
TEST_F(SceneSaveTest, FuzzSeedsAreWhatTheWriterWrites) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  // Taken first, while the manager is still empty.
  seeds.emplace_back("empty-scene.bin", ChunkOf(&manager));
  CObject* plain = manager.CreateObject(2, 0, 0, "x");
  ASSERT_NE(AddModule(plain, 7, 9, kStatelessModuleType), nullptr);
  seeds.emplace_back("stateless-module.bin", ChunkOf(&manager));
  // Otherwise the object of the seed before would be saved along with the scene.
  manager.DeleteAllObjects();
  ASSERT_NO_FATAL_FAILURE(BuildScene());
  seeds.emplace_back("scene.bin", ChunkOf(&manager));
  // A preset set: an object's record read back as a set.
  Bytes block = Save(&manager);
  // The "AdPr" count is raised to one for the set record that goes in right behind this header.
  Patch(&block, 0, 8, [](Bytes* b) { PutU32(b, 4, 1); });
  // The plane's record comes after the header, the background and the face with its module: 20 +
  // 137 + 137 + 29 = 323. The plane has no modules, so its 137 bytes are a complete set.
  const size_t record = kBlockHeaders + 137 + 137 + 7 + 22;  // the plane, no modules
  block.insert(block.begin() + 10, block.begin() + record, block.begin() + record + 137);
  ASSERT_EQ(manager.RestoreState(&block), S_OK);
  ASSERT_EQ(manager.GetPresetModuleSetCount(), 1u);
  seeds.emplace_back("preset-set.bin", ChunkOf(&manager));
  // 0 saves a task with a fade started, 1 one that has just been constructed.
  for (DWORD selector : {0u, 1u}) {
    CMultiScreenTask task;
    if (selector == 0) {
      ASSERT_EQ(StartMultiScreenFade(&task, 0), S_OK);
    }
    HANDLE file = Open("section.bin", true);
    ASSERT_EQ(WriteMultiScreenSection(&task, file), S_OK);
    CloseHandle(file);
    const std::string text = folder.read("section.bin");
    seeds.emplace_back("multi-screen-" + std::to_string(selector) + ".bin",
                       Bytes(text.begin(), text.end()));
  }
  ASSERT_TRUE(Frame());

  const bool update = std::getenv("KP_UPDATE_GOLDEN") && *std::getenv("KP_UPDATE_GOLDEN") == '1';
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    const std::string relative = "fuzz/corpus/adv_scene/" + name;
    golden::fs::path path = golden::GoldenPath(relative.c_str());
    if (update) {
      // A seed that does not exist yet has no path to be found, so one is put together from the
      // source folder.
      if (path.empty()) path = golden::SourceRoot() / relative;
      golden::fs::create_directories(path.parent_path());
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr) << path;
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
      continue;
    }
    ASSERT_FALSE(path.empty()) << "cannot find " << relative;
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One byte more than expected is read, so that a stored file with extra bytes at its end
    // differs and is not cut to a match.
    Bytes stored(bytes.size() + 1);
    stored.resize(std::fread(stored.data(), 1, stored.size(), file));
    std::fclose(file);
    EXPECT_EQ(stored, bytes);
  }
  // A run that rewrote the seeds has compared nothing, so it is reported as skipped and not as
  // passed.
  if (update) GTEST_SKIP() << "wrote the seeds";
}

}  // namespace
