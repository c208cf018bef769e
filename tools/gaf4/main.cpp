// gaf4: writes, lists and extracts GAF4 picture files (".4ag" containers).
//
//   gaf4 create OUT.4ag [--content-id ID] [PICTURE-OPTIONS] PICTURE...
//   gaf4 list FILE.4ag
//   gaf4 extract FILE.4ag INDEX OUT.png
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/JpegLoader.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32.h"

namespace {

// The limits named here (63 bytes of content id, 1024 mosaic areas, 3 tags) are enforced in
// Create, so the numbers there and in this text must change together.
const char kUsage[] =
    "usage: gaf4 create OUT.4ag [--content-id ID] [PICTURE-OPTIONS] PICTURE...\n"
    "       gaf4 list FILE.4ag\n"
    "       gaf4 extract FILE.4ag INDEX OUT.png\n"
    "\n"
    "create   writes OUT.4ag with one picture per PICTURE (a PNG or JPEG file,\n"
    "         stored as it is), numbered from 0 in the order given. The keys\n"
    "         come from OUT's file name (lower-cased) and the content id, so a\n"
    "         container must keep the name it was written with.\n"
    "         --content-id ID  the content id (default \"generic\"; the engine\n"
    "                          also accepts its product id); at most 63 bytes.\n"
    "         Picture options apply to the next PICTURE only:\n"
    "         --alpha FILE     external alpha: a PNG or JPEG no larger than the\n"
    "                          picture, whose first channel (gray, or red)\n"
    "                          replaces the picture's alpha.\n"
    "         --origin X,Y     origin record of a character picture.\n"
    "         --comment TEXT   comment.\n"
    "         --mosaic K,A,B,C,D  one mosaic area (repeat for more, at most\n"
    "                          1024): kind 0 centre x, centre y, half width,\n"
    "                          half height; kind 1 left, top, width, height;\n"
    "                          C and D above 0.\n"
    "         --tag TEXT       file tag (repeat, at most 3). Tag k names the\n"
    "                          k-th stored stream in the order picture, alpha,\n"
    "                          mosaic. Default: the picture file's name, then\n"
    "                          the alpha file's name.\n"
    "         --no-tags        no file tags.\n"
    "list     prints one line per picture:\n"
    "         INDEX WIDTHxHEIGHT CODEC KIND [alpha=CODEC:WxH] [origin=X,Y]\n"
    "         [mosaic=AREAS] [tag=\"TEXT\"]... [comment=\"TEXT\"]\n"
    "         CODEC is png or jpeg; KIND the PNG colour type (gray, rgb,\n"
    "         palette, gray-alpha, rgba) or JPEG colour space (gray, rgb).\n"
    "extract  decodes picture INDEX (with its external alpha) through the\n"
    "         engine's loader and writes it to OUT.png as 8-bit RGBA.\n"
    "\n"
    "Texts on the command line are UTF-8; they are stored as CP932.\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::EngineTool kTool("gaf4", kUsage);

// The two "damaged" texts also mention keys: the first key comes from the file name and the second
// from the content id, and a wrong key looks much like damage. Codes without a case give "failed",
// which is why Failure prints the number as well.
const char* ResultText(ImageResult code) {
  switch (code) {
    case IMAGE_E_OUTOFMEMORY: return "out of memory";
    case IMAGE_E_OPEN_FAILED:
    case IMAGE_E_ACCESS_DENIED:
    case IMAGE_E_SHARING_VIOLATION: return "cannot open the file";
    case IMAGE_E_FILE_NOT_FOUND: return "file not found";
    case IMAGE_E_BROKEN_FILE:
      return "not a GAF4 file, or damaged (or renamed: the key comes from the name)";
    case IMAGE_E_UNSUPPORTED: return "unsupported PNG picture";
    case IMAGE_E_BROKEN_DATA:
      return "damaged picture data (or a content id this file was not written with)";
    case IMAGE_E_READ: return "read failed or file too short";
    case IMAGE_E_WRITE: return "write failed";
    case IMAGE_E_OUT_OF_RANGE:
    case IMAGE_E_NO_CHUNK: return "no such picture or chunk";
    case IMAGE_E_FORMAT_VERSION: return "unsupported GAF4 version";
    case IMAGE_E_UNSUPPORTED_CODING: return "unsupported coding or colour space";
    case IMAGE_E_JPEG: return "damaged JPEG stream";
    default: return "failed";
  }
}

// Callers hand the returned value on as the exit status of the command, so it must stay non-zero
// for a failure to be seen.
int Failure(const char* what, ImageResult code) {
  return kTool.FailWithLog(std::string(what) + ": " + ResultText(code) +
                           " (gr=" + std::to_string(static_cast<unsigned>(code)) + ")");
}

// UTF-8 text from the command line -> CP932.
bool ToCp932(const std::string& utf8, std::string* out) {
  // The message is printed here, so callers just stop. The text is refused as a whole rather than
  // stored in part.
  if (!kp::text::ConvertUtf8ToCp932(utf8, *out, true)) {
    fprintf(stderr, "gaf4: \"%s\": text has characters that CP932 cannot hold\n", utf8.c_str());
    return false;
  }
  return true;
}

// On failure *out keeps its old contents.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>* out) {
  std::string bytes;
  if (!kTool.ReadFile(path, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Accepts a number that ends at the end of the text or at a comma, which lets ParseList walk a
// list without splitting it. *out is written before the ending is checked: "12x" stores 12 and
// still returns false.
bool ParseLong(const char* text, LONG* out) {
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  // end == text means there were no digits. The range is tested on the long long: 3000000000
  // parses without an error but does not fit a LONG.
  if (end == text || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return *end == '\0' || *end == ',';
}

// "N,N,..." with exactly count numbers.
bool ParseList(const char* text, LONG* values, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (!ParseLong(p, &values[i])) return false;
    // ParseLong has just checked that the number ends at a comma or at the end of the text, so the
    // first comma after p is the one that closes this number.
    const char* comma = strchr(p, ',');
    // Every number but the last needs a comma after it, and the last must have none. With count 2,
    // "5" fails at the first number and "5,6,7" at the second.
    if (i + 1 < count) {
      if (!comma) return false;
      p = comma + 1;
    } else if (comma) {
      return false;
    }
  }
  return true;
}

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- Streams in memory, for the engine's loaders ----------------------------------------

struct SMemoryStream {
  // Borrowed: the vector must outlive the loader that reads through this stream.
  const std::vector<BYTE>* bytes;
  // Never passes bytes->size(), because both read callbacks check or cut the length first. Their
  // subtraction size() - position relies on this, as it would otherwise wrap to a huge number.
  size_t position;
};

// All or nothing: a request for more than is left fails, copies nothing and leaves the position
// alone.
UINT MemoryPngRead(void* buffer, UINT length, UINT, void* user) {
  SMemoryStream* s = static_cast<SMemoryStream*>(user);
  if (length > s->bytes->size() - s->position) return IMAGE_E_READ;
  memcpy(buffer, s->bytes->data() + s->position, length);
  s->position += length;
  return 0;
}

// Unlike the PNG callback this one gives what it has and reports the amount through *length. With
// 10 bytes left and 4096 wanted it returns 10, and the next call returns 0, still as success.
UINT MemoryJpegRead(void* buffer, UINT* length, UINT, void* user) {
  SMemoryStream* s = static_cast<SMemoryStream*>(user);
  size_t n = s->bytes->size() - s->position;
  if (n > *length) n = *length;
  memcpy(buffer, s->bytes->data() + s->position, n);
  s->position += n;
  *length = static_cast<UINT>(n);
  return 0;
}

// Shared by both loaders, since they read through the same kind of stream object.
UINT MemoryRewind(void* user) {
  static_cast<SMemoryStream*>(user)->position = 0;
  return 0;
}

// Filled by CheckStream. The size is set when the check succeeds; the coding is set even when it
// fails.
struct SStreamCheck {
  DWORD coding;
  UINT width;
  UINT height;
};

// Checks that the engine's loaders can decode the stream; prints why not.
bool CheckStream(const std::string& path, const std::vector<BYTE>& bytes, SStreamCheck* out) {
  // The coding is found from the bytes, so a wrong file extension does no harm.
  out->coding = DetectGaf4Coding(bytes.data(), bytes.size());
  SMemoryStream stream = {&bytes, 0};
  if (out->coding == kGaf4CodingPng) {
    CPngLoader png;
    png.Setup(MemoryPngRead, MemoryRewind, 0, 0, &stream);
    // The comma yields false after the message is printed. Returning Failure's int directly would
    // turn a non-zero status into true, which means success here.
    if (ImageResult r = png.ReadInfo()) return Failure(path.c_str(), r), false;
    // ReadInfo alone is enough for this test and for the size, so no pixels are decoded while a
    // container is being put together.
    if (png.GetInterlaceType() != 0) {
      fprintf(stderr,
              "gaf4: %s: interlaced PNG pictures cannot be decoded by the engine; "
              "save it without interlacing\n",
              path.c_str());
      return false;
    }
    out->width = png.GetWidth();
    out->height = png.GetHeight();
  } else if (out->coding == kGaf4CodingJpeg) {
    CJpegLoader jpeg;
    jpeg.Setup(MemoryJpegRead, MemoryRewind, 0, 0, &stream);
    if (ImageResult r = jpeg.ReadInfo()) return Failure(path.c_str(), r), false;
    // The colour space is known after ReadInfo too, so a JPEG of another kind is turned away
    // before it is stored.
    if (jpeg.GetColorSpace() != JPEG_SPACE_GRAY && jpeg.GetColorSpace() != JPEG_SPACE_RGB) {
      fprintf(stderr,
              "gaf4: %s: only gray and colour (YCbCr or RGB) JPEG pictures can be "
              "decoded by the engine\n",
              path.c_str());
      return false;
    }
    out->width = jpeg.GetWidth();
    out->height = jpeg.GetHeight();
  } else {
    fprintf(stderr, "gaf4: %s: neither a PNG nor a JPEG file\n", path.c_str());
    return false;
  }
  return true;
}

// --- create ----------------------------------------------------------------------

struct SPictureOptions {
  // Empty means no external alpha.
  std::string alphaPath;
  // A flag of its own, because 0,0 is a valid origin and must be told apart from none. hasComment
  // does the same for an empty comment.
  bool hasOrigin = false;
  LONG origin[2] = {0, 0};
  bool hasComment = false;
  std::string comment;  // CP932
  std::vector<SMosaicAreaSource> mosaic;
  std::vector<std::string> tags;  // CP932
  bool noTags = false;
};

// Adds the chunks in the order picture, alpha, mosaic, comment, tags; the first three follow the
// order in which the tags name the streams. A false return can leave a half-filled picture in the
// writer, so the writer must not be used to write a file afterwards.
bool AddPicture(CGaf004Writer& writer, const std::string& path, const SPictureOptions& options) {
  std::vector<BYTE> bytes;
  SStreamCheck picture;
  if (!ReadWholeFile(path, &bytes) || !CheckStream(path, bytes, &picture)) return false;
  SGaf4PictureSource& source = writer.AddPicture();
  // The record is joined to the end of the picture's own bytes, not stored as a chunk, and List
  // looks for it there. It is added after CheckStream, which therefore sees the picture file as it
  // was read.
  if (options.hasOrigin) {
    std::vector<BYTE> origin = MakeGaf4OriginRecord(options.origin[0], options.origin[1]);
    bytes.insert(bytes.end(), origin.begin(), origin.end());
  }
  source.chunks.push_back(
      MakeGaf4StreamChunk(kGaf4TagPicture, picture.coding, bytes.data(), bytes.size()));
  // A copy, because default names may be added to it. Options given for the picture stay
  // unchanged.
  std::vector<std::string> tags = options.tags;
  if (tags.empty() && !options.noTags) {
    std::string name;
    if (!ToCp932(BaseName(path), &name)) return false;
    tags.push_back(name);
  }
  if (!options.alphaPath.empty()) {
    std::vector<BYTE> alpha;
    SStreamCheck check;
    if (!ReadWholeFile(options.alphaPath, &alpha) || !CheckStream(options.alphaPath, alpha, &check))
      return false;
    // Either side being too large is enough: a 100x300 alpha is refused for a 200x200 picture,
    // while a smaller one is accepted.
    if (check.width > picture.width || check.height > picture.height) {
      fprintf(stderr, "gaf4: %s: the alpha picture (%ux%u) is larger than the picture (%ux%u)\n",
              options.alphaPath.c_str(), check.width, check.height, picture.width, picture.height);
      return false;
    }
    source.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagAlpha, check.coding, alpha.data(), alpha.size()));
    // Tests options.tags and not tags, which already holds the picture's default name by now and
    // would never look empty here.
    if (options.tags.empty() && !options.noTags) {
      std::string name;
      if (!ToCp932(BaseName(options.alphaPath), &name)) return false;
      tags.push_back(name);
    }
  }
  if (!options.mosaic.empty()) {
    std::vector<BYTE> record;
    // The record maker has the last word on the areas, even after Create has checked each one.
    if (MakeMosaicRecord(options.mosaic, &record) != IMAGE_OK) {
      fprintf(stderr, "gaf4: %s: mosaic areas refused\n", path.c_str());
      return false;
    }
    source.chunks.push_back(MakeGaf4RawChunk(kGaf4TagMosaic, record.data(), record.size()));
  }
  if (options.hasComment)
    source.chunks.push_back(MakeGaf4TextChunk(kGaf4TagComment, options.comment));
  for (const std::string& tag : tags)
    source.chunks.push_back(MakeGaf4TextChunk(kGaf4TagFileTag, tag));
  return true;
}

// Works in two passes: all arguments are parsed first, and picture files are opened only after
// that. A wrong argument is thus reported without any file being read or written. Wrong arguments
// return 2, while text that cannot be converted and failing files return 1.
int Create(int argc, char** argv) {
  if (argc < 1 || strncmp(argv[0], "--", 2) == 0) return kTool.Usage();
  const char* out = argv[0];
  std::string outPath;
  // outPath is used for the keys and for writing; out, as the user typed it, is kept for messages.
  if (!kTool.EnginePath(out, &outPath)) return 1;

  CGaf004Writer writer;
  SPictureOptions options;
  // True while options have been given that no PICTURE has taken yet.
  bool pending = false;
  size_t pictures = 0;
  std::vector<std::pair<std::string, SPictureOptions>> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // The content id belongs to the whole container, so it does not set pending and may stand
    // anywhere after OUT. An option that lacks its value fails the hasValue test here and in the
    // branches below, and ends in the usage text.
    if (arg == "--content-id" && hasValue) {
      std::string id;
      if (!ToCp932(argv[++i], &id)) return 1;
      // The length is that of the converted text, not of what was typed: 30 characters of two
      // CP932 bytes each count as 60 and pass.
      if (id.size() >= kGaf4HeaderBlockSize || !writer.SetContentId(id.c_str())) {
        fprintf(stderr, "gaf4: --content-id takes at most 63 bytes\n");
        return 2;
      }
      // A foreign id is still written; it just earns a warning.
      if (id != k4agGenericContentId && id != k4agProductContentId)
        fprintf(stderr, "gaf4: warning: content id \"%s\" is not one the engine accepts\n",
                argv[i]);
    } else if (arg == "--alpha" && hasValue) {
      options.alphaPath = argv[++i];
      pending = true;
    } else if (arg == "--origin" && hasValue) {
      if (!ParseList(argv[++i], options.origin, 2)) {
        fprintf(stderr, "gaf4: --origin takes X,Y\n");
        return 2;
      }
      options.hasOrigin = true;
      pending = true;
    } else if (arg == "--comment" && hasValue) {
      if (!ToCp932(argv[++i], &options.comment)) return 1;
      options.hasComment = true;
      pending = true;
    } else if (arg == "--mosaic" && hasValue) {
      LONG v[5];
      // v[0] is the kind and v[1] to v[4] are A to D. A and B may be negative, since they are
      // positions; C and D are sizes and may not be 0. "0,50,40,10,8" passes, "2,50,40,10,8" fails
      // on its kind.
      if (!ParseList(argv[++i], v, 5) || v[0] < 0 || v[0] > 1 || v[3] <= 0 || v[4] <= 0) {
        fprintf(stderr, "gaf4: --mosaic takes KIND,A,B,C,D with KIND 0 or 1 and C, D above 0\n");
        return 2;
      }
      // Tested before the area is added, so the 1024th is still taken and the next one is refused.
      if (options.mosaic.size() >= 1024) {
        fprintf(stderr, "gaf4: at most 1024 mosaic areas per picture\n");
        return 2;
      }
      SMosaicAreaSource area;
      area.kind = static_cast<BYTE>(v[0]);
      for (int k = 0; k < 4; ++k) area.values[k] = v[k + 1];
      options.mosaic.push_back(area);
      pending = true;
    } else if (arg == "--tag" && hasValue) {
      std::string tag;
      if (!ToCp932(argv[++i], &tag)) return 1;
      if (options.tags.size() >= 3) {
        fprintf(stderr, "gaf4: at most 3 file tags per picture\n");
        return 2;
      }
      options.tags.push_back(tag);
      pending = true;
    } else if (arg == "--no-tags") {
      options.noTags = true;
      pending = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return kTool.Usage();
    } else {
      // The picture gets its own copy of the options, and the reset below keeps them from leaking
      // into the next picture.
      inputs.emplace_back(arg, options);
      options = SPictureOptions();
      pending = false;
      ++pictures;
    }
  }
  // Options after the last PICTURE would be dropped without a word, so they are treated as an
  // error.
  if (pending) {
    fprintf(stderr, "gaf4: picture options must come before the PICTURE they belong to\n");
    return 2;
  }
  if (pictures == 0) return kTool.Usage();
  // The order of the inputs gives the pictures their numbers, so the list must not be sorted or
  // shuffled.
  for (const auto& [path, pictureOptions] : inputs) {
    if (!AddPicture(writer, path, pictureOptions)) return 1;
  }
  // Set after the loop, when the content id is settled, and before WriteFile. The path given here
  // must be the one written to, because OpenContainer derives the key from the name again.
  writer.SetKeysFor4ag(outPath.c_str());
  if (ImageResult r = writer.WriteFile(outPath.c_str())) return Failure(out, r);
  return 0;
}

// --- list and extract -----------------------------------------------------------------

// Opens a container with the keys of its name and content id.
ImageResult OpenContainer(CGaf004Loader& loader, const char* hostPath, std::string* enginePath) {
  // No loader call has failed at this point, so a code is supplied for the caller's message.
  if (!kTool.EnginePath(hostPath, enginePath)) return IMAGE_E_OPEN_FAILED;
  BYTE key[k4agKeyMaxLength];
  // The first of two keys. It depends on the name and is enough to open the file and read its
  // header block, which holds the content id that the second key needs.
  DWORD length = Derive4agKeyFromPath(enginePath->c_str(), key);
  if (ImageResult r = loader.OpenFile(enginePath->c_str(), key, length)) return r;
  SGaf4ContentsInfo contents;
  contents.size = sizeof contents;
  if (ImageResult r = loader.GetContentsInfo(&contents)) return r;
  // One byte longer than the block, so that an id filling the whole block still ends in a zero.
  char id[kGaf4HeaderBlockSize + 1];
  memcpy(id, contents.headerBlock, kGaf4HeaderBlockSize);
  id[kGaf4HeaderBlockSize] = '\0';
  // The buffer is used again, as the first key is no longer needed once the file is open. Callers
  // may read streams after SetKey has succeeded.
  length = Derive4agKey(id, key);
  return loader.SetKey(key, length);
}

// The coding decides which set of kind numbers applies, so it is tested first. Anything that is
// not JPEG is read as a PNG colour type.
const char* KindName(UINT coding, UINT kind) {
  if ((coding & kGaf4CodingMask) == kGaf4CodingJpeg) {
    switch (kind) {
      case JPEG_SPACE_GRAY: return "gray";
      case JPEG_SPACE_RGB: return "rgb";
      default: return "other";
    }
  }
  switch (kind) {
    case PNG_KIND_GRAY: return "gray";
    case PNG_KIND_RGB: return "rgb";
    case PNG_KIND_PALETTE: return "palette";
    case PNG_KIND_GRAY_ALPHA: return "gray-alpha";
    case PNG_KIND_RGBA: return "rgba";
    default: return "other";
  }
}

const char* CodecName(UINT coding) {
  switch (coding & kGaf4CodingMask) {
    case kGaf4CodingPng: return "png";
    case kGaf4CodingJpeg: return "jpeg";
    default: return "unknown";
  }
}

// A CP932 text as a quoted UTF-8 text.
std::string Quote(const std::string& cp932) {
  // Converting comes before escaping because the second byte of a CP932 character can be 0x5C, the
  // backslash. Escaping the stored bytes would split such characters.
  std::string text = kp::text::Cp932ToUtf8(cp932);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      // A line break in a comment would otherwise split the picture's output line in two.
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The cast in the test matters: where char is signed, UTF-8 bytes from 0x80 up would be
      // negative and be escaped too. A tab comes out as \x09.
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Each line is built whole before it is printed, so a picture that fails leaves no partial line.
// Lines of the pictures before it stay printed.
int List(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  CGaf004Loader loader;
  std::string path;
  if (ImageResult r = OpenContainer(loader, argv[0], &path)) return Failure(argv[0], r);
  const UINT count = loader.GetPictureCount();
  for (UINT i = 0; i < count; ++i) {
    SGaf4PictureInfo info;
    info.size = sizeof info;
    if (ImageResult r = loader.GetPictureInfo(i, &info)) return Failure(argv[0], r);
    const SGaf4ChunkDirectory& d = info.directory;
    std::string line = std::to_string(i) + " " + std::to_string(info.picture.width) + "x" +
                       std::to_string(info.picture.height);
    // Kept aside because it is found while the picture stream is read but is printed after the
    // alpha, as the usage text shows.
    std::string origin;
    // A position of 0 marks an absent chunk, here and for alpha, mosaic and comment below.
    if (d.picture.position) {
      line += std::string(" ") + CodecName(d.pictureCoding) + " " +
              KindName(d.pictureCoding, info.picture.kind);
      // The origin record, when the stream ends with one.
      std::vector<BYTE> stream(info.picture.dataLength);
      // The length test keeps the pointer to the last record from starting before the buffer. If
      // the read fails the origin is simply left out and the listing goes on.
      if (stream.size() >= kGaf4OriginRecordSize &&
          loader.ReadPictureStream(i, stream.data(), static_cast<UINT>(stream.size())) == 0) {
        const BYTE* o = stream.data() + stream.size() - kGaf4OriginRecordSize;
        WORD crc = 0;
        Crc16Update(o, kGaf4OriginRecordSize, &crc);
        // Both tests are needed, as the end of an ordinary picture stream can hold any bytes. The
        // CRC runs over the whole record from 0, and a result of 0 counts as intact.
        if (memcmp(o, kGaf4OriginTag, 4) == 0 && crc == 0) {
          LONG x, y;
          memcpy(&x, o + 4, 4);
          memcpy(&y, o + 8, 4);
          origin = " origin=" + std::to_string(x) + "," + std::to_string(y);
        }
      }
    } else {
      line += " none";
    }
    if (d.alpha.position) {
      line += std::string(" alpha=") + CodecName(d.alphaCoding) + ":" +
              std::to_string(info.alpha.width) + "x" + std::to_string(info.alpha.height);
    }
    line += origin;
    if (d.mosaic.position) {
      std::vector<BYTE> mosaic(d.mosaic.length);
      // Stays "?" when the chunk is shorter than 8 bytes, cannot be read or has another tag.
      std::string areas = "?";
      if (d.mosaic.length >= 8 && loader.ReadMosaicData(i, mosaic.data(), d.mosaic.length) == 0 &&
          memcmp(mosaic.data(), "MOZ0", 4) == 0) {
        DWORD n;
        // The count follows the 4-byte tag, hence the minimum of 8 bytes tested above.
        memcpy(&n, mosaic.data() + 4, 4);
        areas = std::to_string(n);
      }
      line += " mosaic=" + areas;
    }
    for (UINT k = 0; k < d.fileTagCount; ++k) {
      std::vector<char> text(d.fileTags[k].length, '\0');
      if (ImageResult r = loader.ReadFileTag(i, k, text.data(), static_cast<UINT>(text.size())))
        return Failure(argv[0], r);
      line += " tag=" + Quote(std::string(text.data()));
    }
    if (d.comment.position) {
      std::string text(d.comment.length - 2, '\0');
      if (ImageResult r = loader.ReadComment(i, text.data(), static_cast<UINT>(text.size())))
        return Failure(argv[0], r);
      line += " comment=" + Quote(text);
    }
    printf("%s\n", line.c_str());
  }
  // printf buffers its output, so a full disk or closed pipe may show up only at this flush.
  return fflush(stdout) == 0 ? 0 : 1;
}

struct SPngFileSink {
  FILE* file;
  // Once set it is never cleared, so later callbacks keep failing and Extract can see an error
  // after the writer has finished.
  bool failed;
};

// A short write counts as a failure, since the missing bytes would leave a hole in the PNG stream.
UINT PngFileWrite(const void* data, UINT length, UINT, void* user) {
  SPngFileSink* sink = static_cast<SPngFileSink*>(user);
  if (fwrite(data, 1, length, sink->file) != length) sink->failed = true;
  return sink->failed ? IMAGE_E_WRITE : 0;
}

UINT PngFileFlush(void* user) {
  SPngFileSink* sink = static_cast<SPngFileSink*>(user);
  if (fflush(sink->file) != 0) sink->failed = true;
  return sink->failed ? IMAGE_E_WRITE : 0;
}

// Rows are packed without padding, which is why the width is enough to find a pixel. The pixels
// are borrowed from Extract.
struct SRgbaPicture {
  const BYTE* pixels;
  UINT width;
};

// Called with the position in pixel->x and pixel->y. In a picture 100 wide, x 3 and y 2 give byte
// (2 * 100 + 3) * 4 = 812. The cast keeps the product from overflowing 32 bits.
void RgbaPixel(SEncodePixel* pixel, void* user) {
  const SRgbaPicture* picture = static_cast<const SRgbaPicture*>(user);
  memcpy(pixel->pixel,
         picture->pixels + (static_cast<size_t>(pixel->y) * picture->width + pixel->x) * 4, 4);
}

int Extract(int argc, char** argv) {
  if (argc != 3) return kTool.Usage();
  errno = 0;
  char* end = nullptr;
  unsigned long long index = strtoull(argv[1], &end, 10);
  // strtoull accepts a minus sign and wraps the value, so "-1" is caught by its first character.
  // The upper bound keeps the later cast to UINT from cutting the number.
  if (!argv[1][0] || *end || argv[1][0] == '-' || errno || index > 0xFFFFFFFFull) {
    fprintf(stderr, "gaf4: INDEX must be a picture number\n");
    return 2;
  }
  const char* outPath = argv[2];
  CGaf004Loader loader;
  std::string path;
  if (ImageResult r = OpenContainer(loader, argv[0], &path)) return Failure(argv[0], r);
  SGaf4PictureInfo info;
  info.size = sizeof info;
  if (ImageResult r = loader.GetPictureInfo(static_cast<UINT>(index), &info))
    return Failure(argv[0], r);
  const UINT width = info.picture.width, height = info.picture.height;
  // A picture without a size has nothing to decode, so it is reported like a missing one.
  if (width == 0 || height == 0) return Failure(argv[0], IMAGE_E_NO_CHUNK);
  // At most 2^28 pixels, which is a buffer of 1 GiB. It also bounds the width, so width * 4 below
  // is at most 2^30 and fits the signed pitch. The product is taken in 64 bits, as two UINTs could
  // wrap and slip under the limit.
  if (static_cast<ULONGLONG>(width) * height > (1ull << 28)) {
    fprintf(stderr, "gaf4: %s: picture %llu is too large (%ux%u)\n", argv[0], index, width, height);
    return 1;
  }
  std::vector<BYTE> pixels(static_cast<size_t>(width) * height * 4);
  SGaf4Destination d;
  // Fields not set below must be zero and not whatever the stack held.
  memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.kind = GAF4_DEST_PIXELS;
  d.pitch = static_cast<INT>(width * 4);
  // RgbaPixel copies these four bytes unchanged, so the masks must match the channel order of the
  // PNG writer.
  d.redMask = 0x000000FFu;  // bytes in memory: red, green, blue, alpha
  d.greenMask = 0x0000FF00u;
  d.blueMask = 0x00FF0000u;
  d.alphaMask = 0xFF000000u;
  d.bytesPerPixel = 4;
  d.bits = pixels.data();
  if (ImageResult r = loader.Decode(static_cast<UINT>(index), &d, 1, nullptr, nullptr))
    return Failure(argv[0], r);
  loader.Close();

  // Opened after decoding has succeeded, so a container that fails leaves an existing OUT.png
  // untouched.
  FILE* file = fopen(outPath, "wb");
  if (!file) {
    fprintf(stderr, "gaf4: %s: %s\n", outPath, strerror(errno));
    return 1;
  }
  SPngFileSink sink = {file, false};
  SRgbaPicture picture = {pixels.data(), width};
  CPngWriter writer;
  RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  ImageResult r = writer.Setup(PngFileWrite, PngFileFlush, 0, 0, &sink);
  if (r == IMAGE_OK) r = writer.Write(&rect, RgbaPixel, &picture, PNG_KIND_RGBA);
  // fclose writes out what is still buffered and can fail itself, so its result counts. It also
  // has to come before remove.
  const bool closed = fclose(file) == 0;
  if (r != IMAGE_OK || sink.failed || !closed) {
    remove(outPath);
    // r can be 0 when just the sink or the close failed; IMAGE_E_WRITE then stands in for it. The
    // incomplete file has been removed.
    return Failure(outPath, r ? r : IMAGE_E_WRITE);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before a command runs, or log lines from its first engine calls would not reach
  // CollectLogLine.
  SetLogLineHook(kptool::CollectLogLine);
  return kTool.RunCommand(argc, argv, {{"create", Create}, {"list", List}, {"extract", Extract}});
}
