// The slot file's layout, byte by byte, its readers and what they refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/SaveControl/SlotTestSupport.h"
#include "Lib/user/gaf004/PngLoader.h"

namespace {

using slottest::Assemble;
using slottest::Bytes;
using slottest::Le32;
using slottest::PutLe32;

// What the readers return for a file whose contents do not fit together. The writer's failure
// without a root task has a different code.
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

class SlotFileFormat : public slottest::SlotFixture {
 protected:
  void SetUp() override {
    slottest::SlotFixture::SetUp();
    if (HasFatalFailure()) return;
    MakeThumbnails();
    // The body is shared state of the test support: the writer puts these bytes after the header,
    // and the tests compare the file against the same object.
    slottest::Body() = slottest::MakeBody(1000);
    path = PathOf(7);
  }
  // Writes slot 7 from the sample header and returns its bytes.
  Bytes WriteSample() {
    const SSlotHeader header = SampleHeader();
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value. If
    // the write fails, the caller goes on with whatever Read returns.
    EXPECT_EQ(WriteSlotFileAt(path.c_str(), &header, &small, &large), S_OK);
    return Read(path);
  }
  // Replaces slot 7's file with the given bytes and leaves it there, so a test can call
  // VerifySlotFileAt on the same contents afterwards. The handle must be closed before returning:
  // it shares reading only, and the next Write to this path would be refused.
  HRESULT ReadHeaderOf(const Bytes& file, SSlotHeader* out, DWORD* p = nullptr) {
    Write(path, file);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    const HRESULT hr = ReadSlotHeader(h, out, false, nullptr, nullptr, p);
    CloseHandle(h);
    return hr;
  }
  std::string path;
};

// A width of 0 means the picture could not be decoded, so the callers assert the width before they
// index the pixels.
struct SDecodedPng {
  UINT width = 0, height = 0;
  std::vector<DWORD> rgb;
};
struct SPngReader {
  const Bytes* bytes;
  size_t at;
};
UINT PngRead(void* buffer, UINT length, UINT, void* user) {
  SPngReader* r = static_cast<SPngReader*>(user);
  // The position does not pass the size, so the subtraction cannot wrap. A read that asks for more
  // than is left fails as a whole and does not move the position.
  if (length > r->bytes->size() - r->at) return IMAGE_E_READ;
  std::memcpy(buffer, r->bytes->data() + r->at, length);
  r->at += length;
  return 0;
}
UINT PngRewind(void* user) {
  static_cast<SPngReader*>(user)->at = 0;
  return 0;
}
void PngPixel(const SDecodedPixel* p, void* user) {
  SDecodedPng* d = static_cast<SDecodedPng*>(user);
  // Writes without a range check, so the pixel array must have its full size before decoding
  // starts. Alpha is not kept, which is why the expected patterns are masked with 0xFFFFFF.
  d->rgb[p->y * d->width + p->x] = DWORD(p->red) << 16 | DWORD(p->green) << 8 | p->blue;
}
SDecodedPng DecodePng(const Bytes& png) {
  SDecodedPng d;
  SPngReader r{&png, 0};
  CPngLoader loader;
  if (loader.Setup(PngRead, PngRewind, 0, 0, &r) != IMAGE_OK || loader.ReadInfo() != IMAGE_OK)
    return d;
  d.width = loader.GetWidth();
  d.height = loader.GetHeight();
  // One factor is widened first, so the product is not computed in 32 bits.
  d.rgb.assign(size_t(d.width) * d.height, 0);
  // A picture that breaks off midway is reported like one that never opened, by a width of 0,
  // although some pixels may be filled in.
  if (loader.DecodeToCallback(PngPixel, &d) != IMAGE_OK) d.width = 0;
  return d;
}

TEST_F(SlotFileFormat, EveryOffsetOfTheLayoutHoldsWhatItShould) {
  const Bytes f = WriteSample();
  // Makes sure the fixed offsets read below, the highest being the length word at 173, lie inside
  // the file.
  ASSERT_GT(f.size(), 200u);
  EXPECT_EQ(f.substr(0, 16), Bytes("QORNkp7365-trial"));
  EXPECT_EQ(f.substr(16, 4), "LoCL");
  EXPECT_EQ(Le32(f, 20), 0x00010100u);
  EXPECT_EQ(Le32(f, 24), 0x00010000u);
  // Each picture follows its own 4-byte length. With lengths of 1000 and 5000 the small one starts
  // at 177, the second length stands at 1177, the large one starts at 1181 and the body part at P
  // = 6181.
  const DWORD l1 = Le32(f, 173);
  const DWORD l2 = Le32(f, 177 + l1);
  const DWORD p = Le32(f, 28);
  EXPECT_EQ(p, 181 + l1 + l2);
  // The checksum is 2 bytes wide and covers bytes 16 to 31, which include P at 28. P is known only
  // once the pictures are written, so a checksum taken earlier would not match.
  EXPECT_EQ(slottest::StoredCrc(f, 32), slottest::Crc(f, 16, 32));  // with the patched P
  EXPECT_EQ(f.substr(34, 4), "HDR_");
  EXPECT_EQ(slottest::StoredCrc(f, 171), slottest::Crc(f, 34, 171));
  EXPECT_EQ(f.substr(67, 36), "0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Le32(f, 167), 0x00A0B0C0u);

  const SDecodedPng smallPng = DecodePng(f.substr(177, l1));
  const SDecodedPng largePng = DecodePng(f.substr(181 + l1, l2));
  ASSERT_EQ(smallPng.width, 128u);
  EXPECT_EQ(smallPng.height, 72u);
  ASSERT_EQ(largePng.width, 512u);
  EXPECT_EQ(largePng.height, 288u);
  for (UINT y : {0u, 35u, 71u})
    for (UINT x : {0u, 64u, 127u})
      EXPECT_EQ(smallPng.rgb[y * 128 + x], Pattern(true, x, y) & 0xFFFFFFu);
  for (UINT y : {0u, 200u, 287u})
    for (UINT x : {0u, 300u, 511u})
      EXPECT_EQ(largePng.rgb[y * 512 + x], Pattern(false, x, y) & 0xFFFFFFu);

  // The body part opens with a 4-byte pointer to the body and a 2-byte checksum of that pointer,
  // so the pointer has to be P + 6.
  EXPECT_EQ(Le32(f, p), p + 6);
  EXPECT_EQ(slottest::StoredCrc(f, p + 4), slottest::Crc(f, p, p + 4));
  // The body runs from P + 6 to the digest; the file stores no length for it here, so its end
  // follows from the file size less 16.
  EXPECT_EQ(f.substr(p + 6, f.size() - 16 - p - 6), slottest::Body());
  EXPECT_EQ(f.substr(f.size() - 16), slottest::Md5Of(f, f.size() - 16));
}

TEST_F(SlotFileFormat, TheHeaderAndThePicturesReadBack) {
  WriteSample();
  SSlotHeader read;
  // Filled with a pattern, so that a field the reader forgets to set shows up as 0x5A bytes and
  // does not pass as a zero.
  std::memset(&read, 0x5A, sizeof read);
  CSSurface smallRead, largeRead;
  ASSERT_EQ(ReadSlotHeaderAt(path.c_str(), &read, &smallRead, &largeRead), S_OK);
  const SSlotHeader sample = SampleHeader();
  EXPECT_EQ(std::memcmp(read.reserved, sample.reserved, 8), 0);
  EXPECT_EQ(read.saveTime.dwLowDateTime, sample.saveTime.dwLowDateTime);
  EXPECT_EQ(read.saveTime.dwHighDateTime, sample.saveTime.dwHighDateTime);
  EXPECT_EQ(read.playTime, sample.playTime);
  EXPECT_EQ(read.difficulty, 2);
  EXPECT_EQ(read.clearCount, 999u);
  EXPECT_EQ(std::string(read.saveTitle), "0123456789abcdefghijklmnopqrstuvwxyz");
  // The title takes up its 36 bytes in the file without a terminator, so the reader has to add
  // one.
  EXPECT_EQ(read.saveTitle[36], '\0');
  EXPECT_STREQ(read.comment, "a comment");
  EXPECT_EQ(read.labelColor, 0x00A0B0C0u);
  EXPECT_EQ(read.fileVersion, 0x00010100u);
  EXPECT_EQ(read.secondWord, 0x00010000u);
  EXPECT_EQ(PixelAt(&smallRead, 100, 50) & 0xFFFFFFu, Pattern(true, 100, 50) & 0xFFFFFFu);
  EXPECT_EQ(PixelAt(&largeRead, 400, 250) & 0xFFFFFFu, Pattern(false, 400, 250) & 0xFFFFFFu);

  // Without thumbnails P still leads to the body.
  HANDLE body = INVALID_HANDLE_VALUE;
  // The handle comes back placed on the first byte of the body, so the read below needs no seek.
  // The caller owns it and closes it.
  ASSERT_EQ(OpenSlotBodyAt(path.c_str(), &body), S_OK);
  Bytes got(slottest::Body().size(), '\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(body, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  EXPECT_EQ(got, slottest::Body());
  CloseHandle(body);
  EXPECT_EQ(VerifySlotFileAt(path.c_str()), S_OK);
}

TEST_F(SlotFileFormat, TheFirstVersionIsReadAndALaterOneRefused) {
  const Bytes sound = WriteSample();
  for (const auto& [version, expected] :
       {std::pair<DWORD, HRESULT>{0x00010000u, S_OK}, {0x00010300u, kBroken}}) {
    Bytes f = sound;
    PutLe32(f, 20, version);
    // The version at 20 lies inside the range this checksum covers. Without a new checksum the
    // later version would be refused for the wrong reason. The digest at the end is left stale,
    // which shows that reading the header does not depend on it.
    slottest::StoreCrc(f, 32, 16);
    SSlotHeader read{};
    EXPECT_EQ(ReadHeaderOf(f, &read), expected) << std::hex << version;
    if (expected == S_OK) {
      EXPECT_EQ(read.fileVersion, version);
    }
  }
}

TEST_F(SlotFileFormat, AChangedThumbnailFailsTheDigestButNotTheHeader) {
  Bytes f = WriteSample();
  // Flips one bit 40 bytes into the small picture. The header is read without surfaces, so the
  // picture is not decoded and the change goes unnoticed until the digest is checked.
  f[177 + 40] = static_cast<char>(f[177 + 40] ^ 0x01);
  SSlotHeader read{};
  EXPECT_EQ(ReadHeaderOf(f, &read), S_OK);
  EXPECT_EQ(VerifySlotFileAt(path.c_str()), kBroken);
}

TEST_F(SlotFileFormat, WithoutARootTaskNothingIsWritten) {
  SetTaskController(nullptr);
  const SSlotHeader header = SampleHeader();
  EXPECT_EQ(WriteSlotFileAt(path.c_str(), &header, &small, &large), MAKE_HRESULT_VALUE(0x80040203));
  // Put back before the file check so that the fixture's later steps find the controller again.
  // The check above is not fatal, so this line runs even if it fails.
  SetTaskController(&controller);
  EXPECT_FALSE(Exists(path));
}

// What the readers refuse: each case leaves the record and the surfaces as
// they were.
TEST_F(SlotFileFormat, InconsistentFilesAreRefusedAndNothingOfThemIsUsed) {
  const Bytes sound = WriteSample();
  const DWORD l1 = Le32(sound, 173);
  const DWORD l2 = Le32(sound, 177 + l1);
  const Bytes smallPng = sound.substr(177, l1);
  const Bytes largePng = sound.substr(181 + l1, l2);
  const Bytes body = slottest::Body();
  // A PNG of the wrong size: the large picture given as the small one.
  CSSurface other;
  ASSERT_EQ(other.Create(&g_Graphics, 64, 36, D3DFMT_X8R8G8B8), S_OK);
  Bytes wrongSize;
  {
    // Slot 9's file is a scratch place for a 64 x 36 picture. WriteThumbnail puts the length word
    // first, and the 4 bytes are cut off below because Assemble writes its own.
    const std::string scratch = PathOf(9);
    HANDLE h = CreateFileA(scratch.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    ASSERT_EQ(WriteThumbnail(h, &other, 64, 36), S_OK);
    CloseHandle(h);
    wrongSize = Read(scratch).substr(4);
  }
  Bytes smallBeyond = Assemble(sound, smallPng, largePng, body);
  // Far beyond the file, and large enough that adding the offset 177 passes the signed 32-bit
  // range: 0x7FFFFFF0 + 0xB1 = 0x800000A1. Resealing afterwards leaves the length as the only
  // fault.
  PutLe32(smallBeyond, 173, 0x7FFFFFF0u);
  slottest::Reseal(smallBeyond);
  Bytes largeBeyond = Assemble(sound, smallPng, largePng, body);
  // A length equal to the whole file's size looks plausible by itself, but counted from where the
  // picture starts it runs past the end.
  PutLe32(largeBeyond, 177 + l1, static_cast<DWORD>(largeBeyond.size()));
  slottest::Reseal(largeBeyond);
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"sound", Assemble(sound, smallPng, largePng, body)},
      {"small length beyond the file", smallBeyond},
      {"large length beyond the file", largeBeyond},
      {"P not where the thumbnails end", Assemble(sound, smallPng, largePng, body, 0, -4)},
      {"small picture of another size", Assemble(sound, wrongSize, largePng, body)},
      {"large picture of another size", Assemble(sound, smallPng, smallPng, body)},
      {"PNG longer than its length",
       Assemble(sound, smallPng.substr(0, smallPng.size() - 40), largePng, body)},
      {"body pointer not P + 6", Assemble(sound, smallPng, largePng, body, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.file);
    // The names steer the test: this comparison and the searches for "picture", "PNG" and
    // "pointer" below choose the expected results, so renaming a case can change what is expected
    // of it.
    const bool sound = std::string(c.name) == "sound";
    SSlotHeader read;
    std::memset(&read, 0x5A, sizeof read);
    CSSurface smallRead, largeRead;
    ASSERT_EQ(smallRead.Create(&g_Graphics, 128, 72, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(largeRead.Create(&g_Graphics, 512, 288, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(smallRead.Fill(0xFF123456u), S_OK);
    ASSERT_EQ(largeRead.Fill(0xFF123456u), S_OK);
    const HRESULT hr = ReadSlotHeaderAt(path.c_str(), &read, &smallRead, &largeRead);
    const HRESULT verified = VerifySlotFileAt(path.c_str());
    HANDLE bodyFile = INVALID_HANDLE_VALUE;
    const HRESULT opened = OpenSlotBodyAt(path.c_str(), &bodyFile);
    // An open handle could keep the next case from writing the same path.
    if (bodyFile != INVALID_HANDLE_VALUE) CloseHandle(bodyFile);
    if (sound) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(verified, S_OK);
      EXPECT_EQ(opened, S_OK);
      continue;
    }
    EXPECT_EQ(hr, kBroken);
    // The digest holds, so the refusal comes from the header checks.
    EXPECT_EQ(verified, std::string(c.name).find("picture") != std::string::npos ||
                                std::string(c.name).find("PNG") != std::string::npos ||
                                std::string(c.name).find("pointer") != std::string::npos
                            ? S_OK
                            : kBroken);
    // Opening the body does not decode the pictures, so cases with a faulty picture still open. A
    // wrong body pointer passes the file check above but is refused here, where it is followed.
    EXPECT_EQ(opened, std::string(c.name).find("picture") != std::string::npos ||
                              std::string(c.name).find("PNG") != std::string::npos
                          ? S_OK
                          : kBroken);
    EXPECT_EQ(read.labelColor, 0x5A5A5A5Au);
    // When the large picture alone is at fault, the small one has decoded well and must still not
    // reach the caller's surface. Both surfaces may therefore change only after both pictures are
    // accepted.
    EXPECT_EQ(PixelAt(&smallRead, 3, 3) & 0xFFFFFFu, 0x123456u);
    EXPECT_EQ(PixelAt(&largeRead, 3, 3) & 0xFFFFFFu, 0x123456u);
  }
}

// The seeds of the fuzz target are the slot files these tests write; the
// stored ones are what the writer makes today (KP_UPDATE_GOLDEN=1 rewrites).
TEST_F(SlotFileFormat, TheFuzzSeedsAreTheFilesTheWriterMakes) {
  const Bytes sound = WriteSample();
  const DWORD l1 = Le32(sound, 173);
  const Bytes small = sound.substr(177, l1);
  const Bytes large = sound.substr(181 + l1, Le32(sound, 177 + l1));
  const std::pair<const char*, Bytes> seeds[] = {
      {"slot_sample.bin", sound},
      {"slot_first_version.bin",
       [&] {
         Bytes f = Assemble(sound, small, large, slottest::Body());
         PutLe32(f, 20, 0x00010000u);
         slottest::StoreCrc(f, 32, 16);
         // Comes last because the digest covers the version and its checksum, both changed just
         // above.
         slottest::Reseal(f);
         return f;
       }()},
      {"slot_empty_body.bin", Assemble(sound, small, large, "")},
  };
  // A value has to begin with '1' to rewrite the seeds, so setting the variable to 0 keeps the
  // comparison.
  const bool update = std::getenv("KP_UPDATE_GOLDEN") && *std::getenv("KP_UPDATE_GOLDEN") == '1';
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    Write(path, bytes);
    EXPECT_EQ(VerifySlotFileAt(path.c_str()), S_OK);
    const std::string relative = std::string("fuzz/corpus/slot_file/") + name;
    golden::fs::path stored = golden::GoldenPath(relative.c_str());
    if (update) {
      // The lookup gives an empty path for a seed that is not stored yet, so its place is built
      // from the source root.
      if (stored.empty()) stored = golden::SourceRoot() / relative;
      golden::fs::create_directories(stored.parent_path());
      FILE* file = std::fopen(stored.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
      continue;
    }
    ASSERT_FALSE(stored.empty()) << "cannot find " << relative;
    FILE* file = std::fopen(stored.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One byte more than expected is asked for, so a longer stored file cannot pass: against 100
    // expected bytes, a file of 120 yields 101 and compares unequal.
    Bytes read(bytes.size() + 1, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), file));
    std::fclose(file);
    EXPECT_EQ(read, bytes);
  }
  // A run that rewrote the seeds compared nothing, so it is reported as skipped and not as passed.
  if (update) GTEST_SKIP() << "wrote the seeds";
}

}  // namespace
