// Images of the scenario sound manager, the "AdvM" chunk, and the sound
// stack with its "ASSk" chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Common/SoundControl/SoundManagerTestSupport.h"
#include "Common/SoundControl/SoundStack.h"
#include "Lib/app/Crc16.h"
#include "support/LogCapture.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

using namespace soundtest;
using kptest::LogCapture;

// Checks the exact bytes and error codes of saved sound state. The tests start sounds through the
// request functions, have g_SndManager or a CSoundStack save them, then compare, edit or reload
// the result. Data travels either in memory, as an image vector, or through a file in the
// fixture's temporary folder, where the manager's chunk comes before the stack's. A manager
// initialized with false is a stored one that keeps an image, while one initialized with true and
// a controller holds objects that can sound. The SoundStack tests run push and pop against the
// live manager without files.
class SoundImage : public SoundFixture {
 protected:
  std::string Path(const char* name) const { return dir_.enginePath() + name; }
  // Share mode 0 asks for exclusive access, so a test closes the handle before Bytes or another
  // Open uses the same file. CREATE_ALWAYS makes a write start from an empty file.
  HANDLE Open(const char* name, bool write) const {
    return CreateFileA(Path(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  }
  std::vector<BYTE> Bytes(const char* name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const char* name, const std::vector<BYTE>& bytes) const {
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // EXPECT does not stop the caller, so after a failed save the size checks that follow may fail
  // as well.
  static std::vector<BYTE> Image() {
    std::vector<BYTE> image;
    EXPECT_EQ(g_SndManager.SaveImage(&image), S_OK);
    return image;
  }
};

TEST_F(SoundImage, EmptyImageAndChunkBytes) {
  // Two ten-byte headers with no records behind them. LoadRulesAndTransfer patches the second one
  // and shows its layout: tag at 10, count at 14 with the low byte first, CRC at 18 with the high
  // byte first.
  const std::vector<BYTE> empty = {0x41, 0x64, 0x50, 0x72, 0, 0, 0, 0, 0xEA, 0x4E,
                                   0x41, 0x64, 0x76, 0x4F, 0, 0, 0, 0, 0x7F, 0x33};
  EXPECT_EQ(Image(), empty);
  CSndManager stored;
  ASSERT_EQ(stored.Initialize(nullptr, false), S_OK);
  EXPECT_EQ(stored.GetStoredImage(), empty);

  HANDLE file = Open("m.bin", true);
  ASSERT_EQ(g_SndManager.SaveToFile(file), S_OK);
  CloseHandle(file);
  // The length 0x14 is the 20 bytes of the empty image. With ten header bytes before it and two
  // bytes after it, the chunk takes 32 bytes.
  std::vector<BYTE> chunk = {0x41, 0x64, 0x76, 0x4D, 0x14, 0, 0, 0, 0xEA, 0xE6};
  chunk.insert(chunk.end(), empty.begin(), empty.end());
  chunk.push_back(0x1B);
  chunk.push_back(0x5A);
  EXPECT_EQ(Bytes("m.bin"), chunk);
}

TEST_F(SoundImage, SizesOfSavedObjects) {
  ASSERT_EQ(SeRequest(1, 1, false, 0, 256), S_OK);  // plays once: not saved
  std::vector<BYTE> image = Image();
  EXPECT_EQ(image.size(), 20u);
  // An object without modules adds one 66-byte record to the 20 header bytes, which gives 86.
  ASSERT_EQ(BgmRequest(1, 1, true, 0, 256), S_OK);
  EXPECT_EQ(Image().size(), 86u);
  // The same number reuses its object, so only the fade is added: 7 bytes of module header and 30
  // of module data, 86 + 37 = 123.
  ASSERT_EQ(BgmRequest(1, 1, true, 1000, 100), S_OK);
  EXPECT_EQ(Image().size(), 123u);
  CSndObject* bgm = g_SndManager.FindObject(Id(0, 1));
  bgm->RemoveAllModules();
  // 25 bytes now follow the object record, 86 + 25 = 111. The last four are zero and still count
  // towards the size.
  ASSERT_TRUE(bgm->AttachModule(5, g_SndManager.CreateModule(SND_MODULE_KIND_NULL)));
  image = Image();
  ASSERT_EQ(image.size(), 111u);
  EXPECT_EQ(std::vector<BYTE>(image.end() - 4, image.end()), std::vector<BYTE>(4, 0));
}

TEST_F(SoundImage, LoadRulesAndTransfer) {
  // Nine bytes are too few for even one ten-byte header. The live manager parses the image and
  // refuses it, while the stored one keeps the bytes as they are.
  const std::vector<BYTE> nine(9, 0);
  EXPECT_EQ(g_SndManager.LoadImage(&nine, nullptr, nullptr), static_cast<HRESULT>(0x8007000D));
  CSndManager stored;
  ASSERT_EQ(stored.Initialize(nullptr, false), S_OK);
  EXPECT_EQ(stored.LoadImage(&nine, nullptr, nullptr), S_OK);
  EXPECT_EQ(stored.GetStoredImage(), nine);

  // Two objects of one id: the second is refused after the first was added.
  ASSERT_EQ(BgmRequest(1, 2, true, 0, 256), S_OK);
  std::vector<BYTE> image = Image();
  ASSERT_EQ(image.size(), 86u);
  std::vector<BYTE> twice(image.begin(), image.begin() + 20);
  // The count in the second header becomes 2, and its CRC is computed again over bytes 10 to 17.
  // Otherwise the load would fail on the header and never reach the repeated id.
  twice[14] = 2;
  const WORD crc = Crc16Update(twice.data() + 10, 8, nullptr);
  twice[18] = static_cast<BYTE>(crc >> 8);
  twice[19] = static_cast<BYTE>(crc);
  twice.insert(twice.end(), image.begin() + 20, image.end());
  twice.insert(twice.end(), image.begin() + 20, image.end());
  EXPECT_EQ(g_SndManager.LoadImage(&twice, nullptr, nullptr), static_cast<HRESULT>(0x8007000D));
  EXPECT_EQ(g_SndManager.GetObjectCount(), 1u);

  // The manager that is called receives the state and the argument supplies it. Refused are a
  // transfer to itself, one between two live managers, and a merge function when the receiver is a
  // stored manager.
  EXPECT_EQ(g_SndManager.TransferState(&g_SndManager, nullptr, nullptr), E_INVALIDARG);
  CSndManager live;
  ASSERT_EQ(live.Initialize(&controller, true), S_OK);
  EXPECT_EQ(g_SndManager.TransferState(&live, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(stored.TransferState(&g_SndManager, &SoundPopMerge, nullptr), E_FAIL);
  ASSERT_EQ(stored.TransferState(&g_SndManager, nullptr, nullptr), S_OK);
  // The nine bytes kept earlier are replaced by an image of the one object that was left in the
  // live manager: 20 + 66 = 86.
  EXPECT_EQ(stored.GetStoredImage().size(), 86u);
  CSndManager copy;
  ASSERT_EQ(copy.Initialize(nullptr, false), S_OK);
  ASSERT_EQ(copy.TransferState(&stored, nullptr, nullptr), S_OK);
  EXPECT_EQ(copy.GetStoredImage(), stored.GetStoredImage());
}

TEST_F(SoundImage, SaveLoadResumeAndEveryDamagedByte) {
  ASSERT_EQ(BgmRequest(1, 2, true, 0, 200), S_OK);
  ASSERT_EQ(SeRequest(1, 1, true, 0, 100), S_OK);
  ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
  ASSERT_EQ(g_SoundStack.Push(), S_OK);
  // Both chunks go through one handle one after the other, so they must be read back in this same
  // order.
  HANDLE file = Open("save.bin", true);
  ASSERT_EQ(g_SndManager.SaveToFile(file), S_OK);
  ASSERT_EQ(g_SoundStack.SaveToFile(file), S_OK);
  CloseHandle(file);
  const std::vector<BYTE> saved = Bytes("save.bin");

  // Load into a stored manager and the stack, then transfer and resume.
  g_SndManager.DeleteAllObjects();
  // Emptying the stack here means the depth of 1 checked below can only come from the file.
  g_SoundStack.ClearAll();
  CSndManager stored;
  ASSERT_EQ(stored.Initialize(nullptr, false), S_OK);
  file = Open("save.bin", false);
  ASSERT_EQ(stored.LoadFromFile(file, nullptr, nullptr), S_OK);
  ASSERT_EQ(g_SoundStack.LoadFromFile(file), S_OK);
  CloseHandle(file);
  EXPECT_EQ(g_SoundStack.GetDepth(), 1u);
  ASSERT_EQ(g_SndManager.TransferState(&stored, nullptr, nullptr), S_OK);
  CSndObject* bgm = g_SndManager.FindObject(Id(0, 2));
  ASSERT_NE(bgm, nullptr);
  // Transferred objects arrive suspended and silent. Nothing sounds until ResumeAll, so a caller
  // that leaves it out gets a scene without sound.
  EXPECT_TRUE(bgm->GetTask()->IsSuspended());
  EXPECT_FALSE(bgm->IsWaveRunning());
  ASSERT_EQ(g_SndManager.ResumeAll(), S_OK);
  EXPECT_FALSE(bgm->GetTask()->IsSuspended());
  EXPECT_TRUE(bgm->IsWaveRunning());
  EXPECT_EQ(bgm->GetVolume(), 200);
  EXPECT_TRUE(g_SndManager.FindObject(Id(1, 1))->IsWaveRunning());

  LogCapture log;
  // One bit is flipped in one byte at a time. LoadImage on a stored manager takes even nine stray
  // bytes, so this shows that loading from a file does check its data. The stack is read only if
  // the first chunk loaded, and one of the two loads has to fail.
  for (size_t i = 0; i < saved.size(); ++i) {
    std::vector<BYTE> damaged(saved);
    damaged[i] ^= 0x01;
    Put("bad.bin", damaged);
    CSndManager target;
    ASSERT_EQ(target.Initialize(nullptr, false), S_OK);
    CSoundStack stack;
    ASSERT_EQ(stack.Initialize(&g_SndManager), S_OK);
    file = Open("bad.bin", false);
    HRESULT hr = target.LoadFromFile(file, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = stack.LoadFromFile(file);
    CloseHandle(file);
    EXPECT_TRUE(FAILED(hr)) << "byte " << i;
  }
}

TEST_F(SoundImage, ALengthBeyondTheFileIsRefused) {
  std::vector<BYTE> chunk = {'A', 'd', 'v', 'M', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
  // The header gets a valid CRC, so the load has to refuse the length itself: 0x7FFFFFFF bytes are
  // claimed in a file of ten.
  const WORD crc = Crc16Update(chunk.data(), 8, nullptr);
  chunk[8] = static_cast<BYTE>(crc >> 8);
  chunk[9] = static_cast<BYTE>(crc);
  Put("long.bin", chunk);
  CSndManager stored;
  ASSERT_EQ(stored.Initialize(nullptr, false), S_OK);
  HANDLE file = Open("long.bin", false);
  EXPECT_EQ(stored.LoadFromFile(file, nullptr, nullptr), static_cast<HRESULT>(0x8007049C));
  CloseHandle(file);

  // Eleven entries is one more than the ten a stack can hold. The CRC is valid again, so the count
  // is what gets refused, and the stack stays empty.
  std::vector<BYTE> stack = {'A', 'S', 'S', 'k', 11, 0, 0, 0, 0, 0};
  const WORD sc = Crc16Update(stack.data(), 8, nullptr);
  stack[8] = static_cast<BYTE>(sc >> 8);
  stack[9] = static_cast<BYTE>(sc);
  Put("deep.bin", stack);
  CSoundStack s;
  ASSERT_EQ(s.Initialize(&g_SndManager), S_OK);
  file = Open("deep.bin", false);
  EXPECT_EQ(s.LoadFromFile(file), static_cast<HRESULT>(0x8007049C));
  CloseHandle(file);
  EXPECT_EQ(s.GetDepth(), 0u);
}

class SoundStack : public SoundFixture {
 protected:
  // The base SetUp has to come first, because it initializes the g_SndManager that the stack is
  // bound to.
  void SetUp() override {
    SoundFixture::SetUp();
    ASSERT_EQ(stack_.Initialize(&g_SndManager), S_OK);
  }
  CSoundStack stack_;
};

TEST_F(SoundStack, TenPushesThenFull) {
  // Pushing works with no sound playing, so ten entries of an empty scene fill the stack. The
  // eleventh push fails and leaves the depth at 10.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(stack_.Push(), S_OK);
  EXPECT_TRUE(stack_.IsFull());
  LogCapture log;
  EXPECT_EQ(stack_.Push(), E_FAIL);
  EXPECT_EQ(stack_.GetDepth(), 10u);
  stack_.ClearAll();
  EXPECT_EQ(stack_.Pop(0, 0), static_cast<HRESULT>(0x80070103));
}

TEST_F(SoundStack, PopFlags) {
  // flags 0: every current BGM and SE goes at once, nothing comes back.
  ASSERT_EQ(BgmRequest(1, 2, true, 0, 200), S_OK);
  ASSERT_EQ(stack_.Push(), S_OK);
  ASSERT_EQ(BgmRequest(1, 3, true, 0, 256), S_OK);
  ASSERT_EQ(SeRequest(1, 1, true, 0, 256), S_OK);
  ASSERT_EQ(stack_.Pop(0, 0), S_OK);
  EXPECT_EQ(stack_.GetDepth(), 0u);
  // The pop uses up its entry even when the flags restore nothing from it.
  EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);

  // 0x1: BGM 3 fades out and stops, BGM 2 returns fading from its saved volume.
  ASSERT_EQ(BgmRequest(1, 2, true, 0, 200), S_OK);
  ASSERT_EQ(stack_.Push(), S_OK);
  ASSERT_EQ(BgmRequest(0, 2, false, 0, 0), 1);
  // With the live objects gone, BGM 2 can only come back from the stack entry.
  g_SndManager.DeleteAllObjects();
  ASSERT_EQ(BgmRequest(1, 3, true, 0, 256), S_OK);
  ASSERT_EQ(stack_.Pop(SOUND_POP_BGM, 1000), S_OK);
  CSndObject* bgm3 = g_SndManager.FindObject(Id(0, 3));
  CSndObject* bgm2 = g_SndManager.FindObject(Id(0, 2));
  ASSERT_NE(bgm3, nullptr);
  ASSERT_NE(bgm2, nullptr);
  auto* out = dynamic_cast<CSndModule_FX_Fade*>(bgm3->FindModule(SND_MODULE_KEY_FADE));
  auto* in = dynamic_cast<CSndModule_FX_Fade*>(bgm2->FindModule(SND_MODULE_KEY_FADE));
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(out->GetEnd(), 0);
  EXPECT_TRUE(out->StopsSoundAtEnd());
  // The saved volume 200 is where the returning fade begins, not where it ends: it runs on to 256.
  EXPECT_EQ(in->GetBegin(), 200);
  EXPECT_EQ(in->GetEnd(), 256);
  EXPECT_TRUE(bgm2->IsWaveRunning());

  // 0x11: the current BGM keeps playing unchanged; the same BGM in both stays.
  g_SndManager.DeleteAllObjects();
  ASSERT_EQ(BgmRequest(1, 2, true, 0, 200), S_OK);
  ASSERT_EQ(stack_.Push(), S_OK);
  ASSERT_EQ(BgmRequest(1, 3, true, 0, 256), S_OK);
  // DeleteAllObjects ended the earlier objects, so the pointer is fetched anew. Finding the same
  // pointer after the pop proves that the object was kept and not rebuilt.
  bgm2 = g_SndManager.FindObject(Id(0, 2));
  ASSERT_EQ(stack_.Pop(SOUND_POP_BGM | SOUND_POP_KEEP_BGM, 1000), S_OK);
  bgm3 = g_SndManager.FindObject(Id(0, 3));
  ASSERT_NE(bgm3, nullptr);
  // The fade time of 1000 has no effect on sounds that stay as they are.
  EXPECT_EQ(bgm3->FindModule(SND_MODULE_KEY_FADE), nullptr);
  EXPECT_EQ(g_SndManager.FindObject(Id(0, 2)), bgm2);
  EXPECT_EQ(bgm2->FindModule(SND_MODULE_KEY_FADE), nullptr);
  EXPECT_TRUE(bgm2->IsWaveRunning());

  // 0x4 with a voice: the voice goes and an error is logged.
  ASSERT_EQ(stack_.Push(), S_OK);
  // The voice gets id 2 << 24, since 100001 leaves 1 after the character part and ids count from
  // zero. The pop still succeeds although it drops the voice and logs an error.
  ASSERT_EQ(PlayCharacterVoice(100001), S_OK);
  LogCapture log;
  ASSERT_EQ(stack_.Pop(SOUND_POP_BOTH, 0), S_OK);
  EXPECT_EQ(g_SndManager.FindObject(2u << 24), nullptr);
  EXPECT_GE(log.Count("error"), 1);
}

}  // namespace
