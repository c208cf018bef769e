/*
 * Converts scenes between a line-based text and a binary of tagged, sized chunks. BuildScene has
 * Parser split the text into words and fill a Scene, which Write lays out as chunks with MD5
 * digests. DumpScene goes the other way, walking the chunks with bounds-checked reads and printing
 * the same statements. The text can also ask for counts or digests that do not fit the content,
 * and Write follows it. Both directions report trouble by throwing Error, which the two public
 * functions turn into false and a message.
 */
#include "tools/scene3d/SceneText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "Game/ovantaUtility/MotionScript.h"
#include "Game/ovantaUtility/RenderObjectScene.h"
#include "Lib/app/MD5.h"

namespace scene3d {
namespace {

// Position, one colour and two texture coordinate pairs: 3 + 1 + 4 = 8 words per vertex.
constexpr uint32_t kDefaultFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct Error {
  std::string text;
};

// Leaves the nested parsing at once; BuildScene catches the Error. The line is the one in the
// source text.
[[noreturn]] void Fail(int line, const std::string& text) {
  throw Error{"line " + std::to_string(line) + ": " + text};
}

// Little-endian byte output.
struct Out {
  std::string bytes;
  // Shifts instead of copying memory, so the result does not depend on the host's byte order.
  // 0x10002 becomes 02 00 01 00.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  // Copies the bit pattern; a cast would convert the value to an integer.
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // Length and characters, with no terminator and no padding, unlike Chunk.
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    bytes += s;
  }
  void Raw(const std::string& s) { bytes += s; }
  // Writes tag, size, body and, after an odd body, a zero byte that the size does not count. A
  // body of 3 bytes takes 4 + 4 + 3 + 1 = 12 bytes and stores size 3. The tag must have four
  // characters, so short ones carry a space.
  void Chunk(const char* tag, const std::string& body) {
    bytes.append(tag, 4);
    U32(static_cast<uint32_t>(body.size()));
    bytes += body;
    if (body.size() & 1) bytes.push_back('\0');
  }
};

// One step of a script: a row of a motion command table and its values. Fields that the text
// leaves out stay 0.
struct Command {
  uint32_t row = 0;
  float duration = 0, p[4] = {0, 0, 0, 0};
  int32_t p0 = 0;
};

// A run of triangles with one material. The indices count from the start of the mesh's vertices,
// which its subsets share.
struct Subset {
  std::string material;
  std::vector<uint16_t> indices;
  std::vector<std::vector<Command>> scripts;
};

struct Mesh {
  std::string name;
  uint32_t fvf = kDefaultFvf;
  // Each vertex must have as many words as fvf demands, because Write computes the byte size from
  // the format, not from these lists.
  std::vector<std::vector<uint32_t>> vertices;  // 32-bit words
  std::vector<Subset> subsets;
};

struct Object {
  std::string name;
  int32_t priority = 0;
  uint32_t flags = 0x2F;
  float pos[3] = {0, 0, 0}, rot[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
  std::vector<std::vector<Command>> scripts;
};

struct Material {
  std::string name, image1, image2;
  uint32_t flags = 0;
  // In the order diffuse, ambient, specular, emissive, which ParseMaterial, Write and Dump share.
  float colours[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  float power = 1;
};

// Two points, each with its own commands. The binary stores them as first, its commands, second,
// its commands.
struct Camera {
  std::string name;
  float first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
  std::vector<Command> firstCommands, secondCommands;
};

struct Point {
  std::string name;
  bool hasPos = false;
  float pos[3] = {0, 0, 0};
};

// lineCount is the number stored in STAT, entries the number of LINE records really written; the
// two may differ.
struct Node {
  uint32_t lineCount = 0, entries = 0;
};

// The parsed text in the form Write needs. The defaults describe a file with a version, correct
// digests and its content inside SCEN.
struct Scene {
  bool hasVersion = true;
  uint32_t version = 0x10002;
  std::string digests = "right";
  bool top = false;  // content chunks at the top level instead of inside SCEN
  bool hasInfo = false, hasProj = false;
  SSceneProjection proj{};
  // Fewer bytes than the structure has make Write cut the PROJ chunk short.
  uint32_t projBytes = sizeof(SSceneProjection);
  std::vector<Camera> cameras;
  std::vector<std::string> textures;
  std::vector<Material> materials;
  std::vector<Mesh> meshes;
  std::vector<Object> objects;
  bool hasMap = false;
  std::vector<Point> points;
  std::vector<Node> nodes;
  // Keyed by the word in the text, so the object count is found under OBJ without the space of its
  // tag. An entry also makes Write emit a chunk that would otherwise be left out as empty.
  std::map<std::string, uint32_t> counts;  // overridden count words
};

// Words of a line, with "..." strings and "# " comments.
std::vector<std::string> Split(const std::string& line, int number) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    // A # starts a comment only at the start of a word and before a blank or the line's end, so #5
    // is an ordinary word.
    if (line[i] == '#' && (i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == '\t'))
      break;
    if (line[i] == '"') {
      // There are no escapes: the next quote ends the string. An empty string still counts as a
      // word.
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) Fail(number, "unterminated string");
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word has to be used up, so 1.5x is refused.
float Float(const std::string& word, int line) {
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  if (word.empty() || *end) Fail(line, "not a number: " + word);
  return v;
}

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8. The minus sign
// is refused because strtoull would accept it and wrap the value.
uint32_t Unsigned(const std::string& word, int line) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (word.empty() || *end || v > 0xFFFFFFFFull || word[0] == '-')
    Fail(line, "not an unsigned 32-bit number: " + word);
  return static_cast<uint32_t>(v);
}

// The upper limit is that of an unsigned word, so a bit pattern can be given in hexadecimal:
// 0xFFFFFFFF becomes -1.
int32_t Signed(const std::string& word, int line) {
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (word.empty() || *end || v < INT32_MIN || v > 0xFFFFFFFFll)
    Fail(line, "not a number: " + word);
  return static_cast<int32_t>(v);
}

// A vertex word: 0x... is taken as it is (colours), anything else as a float.
uint32_t Word(const std::string& word, int line) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    return Unsigned(word, line);
  const float f = Float(word, line);
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// Splits the whole text into words first, then reads it by recursive descent. The nested parsers
// share the cursor m_at, and each leaves it behind the last line it used.
class Parser {
 public:
  explicit Parser(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      auto words = Split(line, number);
      // Blank and comment lines are dropped but still counted, so w[0] exists for each stored line
      // and messages give the real line number.
      if (!words.empty()) m_lines.push_back({number, std::move(words)});
    }
  }

  // Reads the top-level statements in whatever order they come. Repeated textures, materials,
  // meshes and objects add up, while a repeated version, layout or digests replaces the earlier
  // one.
  Scene Parse() {
    Scene scene;
    while (m_at < m_lines.size()) {
      // The references stay valid while nested parsers move m_at, since m_lines does not change
      // after construction.
      const auto& [line, w] = m_lines[m_at++];
      const std::string& key = w[0];
      if (key == "version") {
        Need(w, 2, line);
        if (w[1] == "none")
          scene.hasVersion = false;
        else
          scene.version = Unsigned(w[1], line);
      } else if (key == "digests") {
        Need(w, 2, line);
        static const std::set<std::string> kModes = {"right", "none", "missing", "spoilt", "upper"};
        if (!kModes.count(w[1])) Fail(line, "digests: right, none, missing, spoilt or upper");
        scene.digests = w[1];
      } else if (key == "layout") {
        Need(w, 2, line);
        if (w[1] != "top" && w[1] != "scen") Fail(line, "layout: top or scen");
        scene.top = w[1] == "top";
      } else if (key == "count") {
        Need(w, 3, line);
        static const std::set<std::string> kChunks = {"TXTR", "SURF", "ELEM", "OBJ"};
        if (!kChunks.count(w[1])) Fail(line, "count: TXTR, SURF, ELEM or OBJ");
        scene.counts[w[1]] = Unsigned(w[2], line);
      } else if (key == "info") {
        Need(w, 1, line);
        scene.hasInfo = true;
        // ParseInfo and ParseMap take their opening line from m_at - 1, so they have to be called
        // before the cursor moves again.
        ParseInfo(&scene);
      } else if (key == "texture") {
        Need(w, 2, line);
        scene.textures.push_back(w[1]);
      } else if (key == "material") {
        scene.materials.push_back(ParseMaterial(w, line));
      } else if (key == "mesh") {
        scene.meshes.push_back(ParseMesh(w, line));
      } else if (key == "object") {
        scene.objects.push_back(ParseObject(w, line));
      } else if (key == "map") {
        Need(w, 1, line);
        scene.hasMap = true;
        ParseMap(&scene);
      } else {
        Fail(line, "unknown statement: " + key);
      }
    }
    return scene;
  }

 private:
  using Line = std::pair<int, std::vector<std::string>>;

  // n counts the keyword as well, so the message takes one off.
  static void Need(const std::vector<std::string>& w, size_t n, int line) {
    if (w.size() != n) Fail(line, w[0] + ": " + std::to_string(n - 1) + " argument(s) expected");
  }
  static void NeedAtLeast(const std::vector<std::string>& w, size_t n, int line) {
    if (w.size() < n) Fail(line, w[0] + ": missing arguments");
  }
  // Reads the lines up to the matching "end"; handle gets each.
  template <class F>
  void Block(int opened, F handle) {
    // A handler that opens an inner block consumes that block's end through the same cursor, so
    // the end seen here belongs to this block.
    while (m_at < m_lines.size()) {
      const Line& entry = m_lines[m_at++];
      if (entry.second[0] == "end") {
        Need(entry.second, 1, entry.first);
        return;
      }
      handle(entry.first, entry.second);
    }
    // Names the line that opened the block, as the text itself has run out.
    Fail(opened, "block without end");
  }
  // `out` may lie in a packed record: each value is copied in.
  void Floats(const std::vector<std::string>& w, size_t at, void* out, int n, int line) {
    // at is the index of the first number, so w[at - 1] is the word in front of it and is used in
    // the message.
    if (w.size() < at + n) Fail(line, w[at - 1] + ": " + std::to_string(n) + " numbers expected");
    for (int i = 0; i < n; ++i) {
      const float value = Float(w[at + i], line);
      std::memcpy(static_cast<char*>(out) + i * sizeof value, &value, sizeof value);
    }
  }

  // Reads one command per line up to end: a name from the table or cmd ROW, then up to six values
  // in the order duration, p0 and four floats. For cmd 3 0.5 2 1 the row is 3, the duration 0.5,
  // p0 2 and p[0] 1.
  std::vector<Command> ParseScript(int opened, const SMotionCommandTable& table) {
    std::vector<Command> commands;
    Block(opened, [&](int line, const std::vector<std::string>& w) {
      Command c;
      size_t at = 1;
      if (w[0] == "cmd") {
        NeedAtLeast(w, 2, line);
        // The row is taken without a look at the table. DumpScript prints rows outside the table
        // in this form, so they can be read back.
        c.row = Unsigned(w[1], line);
        at = 2;
      } else {
        const INT row = FindMotionCommand(table, w[0].c_str());
        if (row < 0) Fail(line, "unknown command: " + w[0]);
        c.row = static_cast<uint32_t>(row);
      }
      // Keeps the index into p below 4 in the loop further down.
      if (w.size() > at + 6) Fail(line, "too many values");
      if (w.size() > at) c.duration = Float(w[at], line);
      if (w.size() > at + 1) c.p0 = Signed(w[at + 1], line);
      for (size_t i = at + 2; i < w.size(); ++i) c.p[i - at - 2] = Float(w[i], line);
      commands.push_back(c);
    });
    return commands;
  }

  void ParseInfo(Scene* scene) {
    const int opened = m_lines[m_at - 1].first;
    Block(opened, [&](int line, const std::vector<std::string>& w) {
      if (w[0] == "proj") {
        scene->hasProj = true;
        SSceneProjection& p = scene->proj;
        // Fields come as a key followed by its values, in any order. Each branch moves i by the
        // number of its values plus one for the key.
        for (size_t i = 1; i < w.size();) {
          const std::string& k = w[i];
          auto arg = [&](size_t n) {
            // Has to run before w[i + 1] and later words are read.
            if (i + n >= w.size()) Fail(line, k + ": missing value");
          };
          if (k == "fov" || k == "near" || k == "far") {
            arg(1);
            (k == "fov" ? p.fov : k == "near" ? p.nearZ : p.farZ) = Float(w[i + 1], line);
            i += 2;
          } else if (k == "spare") {
            Floats(w, i + 1, p.spare, 4, line);
            i += 5;
          } else if (k == "fog") {
            arg(1);
            p.fogSwitch = Unsigned(w[i + 1], line);
            i += 2;
          } else if (k == "fogcolour") {
            arg(1);
            p.fogColour = Unsigned(w[i + 1], line);
            i += 2;
          } else if (k == "fogrange") {
            arg(2);
            p.fogStart = Float(w[i + 1], line);
            p.fogEnd = Float(w[i + 2], line);
            i += 3;
          } else if (k == "colour") {
            arg(1);
            p.colourWord = Unsigned(w[i + 1], line);
            i += 2;
          } else if (k == "bloom") {
            arg(4);
            p.bloomSwitch = Unsigned(w[i + 1], line);
            p.bloomBlur = static_cast<WORD>(Unsigned(w[i + 2], line));
            p.bloomPower = static_cast<WORD>(Unsigned(w[i + 3], line));
            p.bloomShade = static_cast<WORD>(Unsigned(w[i + 4], line));
            i += 5;
          } else if (k == "bytes") {
            arg(1);
            scene->projBytes = Unsigned(w[i + 1], line);
            // Write copies this many bytes out of the structure, so a larger number would read
            // past its end.
            if (scene->projBytes > sizeof(SSceneProjection)) Fail(line, "bytes: at most 176");
            i += 2;
          } else {
            Fail(line, "proj: unknown field " + k);
          }
        }
      } else if (w[0] == "camera") {
        // Keyword, name and twice three coordinates make 8 words.
        Need(w, 8, line);
        Camera camera;
        camera.name = w[1];
        Floats(w, 2, camera.first, 3, line);
        Floats(w, 5, camera.second, 3, line);
        // Each script inside has its own end, and the camera needs one more. A script left out
        // stays empty; a repeated one replaces the former.
        Block(line, [&](int inner, const std::vector<std::string>& c) {
          Need(c, 1, inner);
          if (c[0] == "first")
            camera.firstCommands = ParseScript(inner, CameraCommandTable);
          else if (c[0] == "second")
            camera.secondCommands = ParseScript(inner, CameraCommandTable);
          else
            Fail(inner, "camera: first or second expected");
        });
        scene->cameras.push_back(std::move(camera));
      } else {
        Fail(line, "info: proj or camera expected");
      }
    });
  }

  // A material has no block: its fields follow the name as key and values on the same line.
  Material ParseMaterial(const std::vector<std::string>& w, int line) {
    NeedAtLeast(w, 2, line);
    Material m;
    m.name = w[1];
    static const char* kColours[4] = {"diffuse", "ambient", "specular", "emissive"};
    for (size_t i = 2; i < w.size();) {
      const std::string& k = w[i];
      bool colour = false;
      for (int c = 0; c < 4; ++c) {
        if (k == kColours[c]) {
          Floats(w, i + 1, m.colours[c], 4, line);
          i += 5;
          colour = true;
        }
      }
      // Colours have already stepped over their four numbers; what follows handles the keys with
      // one value.
      if (colour) continue;
      if (i + 1 >= w.size()) Fail(line, k + ": missing value");
      if (k == "flags")
        m.flags = Unsigned(w[i + 1], line);
      else if (k == "power")
        m.power = Float(w[i + 1], line);
      else if (k == "image1")
        m.image1 = w[i + 1];
      else if (k == "image2")
        m.image2 = w[i + 1];
      else
        Fail(line, "material: unknown field " + k);
      i += 2;
    }
    return m;
  }

  // Vertex layout of a format, for the generators.
  struct Layout {
    UINT size = 0;
    bool rhw = false, normal = false, diffuse = false, specular = false;
    int sets = 0;
  };
  // Checks that a format consists of parts AddQuad can fill in. Formats outside this set can still
  // be used with vertex lines.
  static Layout LayoutOf(uint32_t fvf, int line) {
    Layout l;
    l.size = SceneFvfVertexSize(fvf);
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW)
      Fail(line, "generators need XYZ or XYZRHW");
    // The upper 16 bits give the number of coordinates per texture set, with 0 meaning two.
    if (fvf & 0xFFFF0000u) Fail(line, "generators need 2D texture coordinates");
    if (fvf & D3DFVF_PSIZE) Fail(line, "generators do not write point sizes");
    l.rhw = position == D3DFVF_XYZRHW;
    l.normal = fvf & D3DFVF_NORMAL;
    l.diffuse = fvf & D3DFVF_DIFFUSE;
    l.specular = fvf & D3DFVF_SPECULAR;
    l.sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    return l;
  }
  static uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  }
  // Appends a quad (corners in the order top-left, top-right, bottom-right,
  // bottom-left as seen from its front) as two clockwise triangles.
  static void AddQuad(Mesh* mesh, Subset* subset, const float corners[4][3], uint32_t colour,
                      float u, float v, int line) {
    const Layout l = LayoutOf(mesh->fvf, line);
    // Indices have 16 bits, so 65535 is the highest vertex. A mesh of 65532 vertices still takes
    // one quad and is then full.
    if (mesh->vertices.size() + 4 > 65536) Fail(line, "more than 65536 vertices");
    float a[3], b[3], n[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = corners[1][i] - corners[0][i];
      b[i] = corners[3][i] - corners[0][i];
    }
    // Left-handed: the front normal of a clockwise face.
    n[0] = b[1] * a[2] - b[2] * a[1];
    n[1] = b[2] * a[0] - b[0] * a[2];
    n[2] = b[0] * a[1] - b[1] * a[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0)
      for (float& c : n) c /= length;
    // u and v are the coordinates at the far corners, so 2 and 1 repeat a wrapping texture twice
    // across the quad.
    const float uvs[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    // Taken before the corners are added, as the triangle indices count from it.
    const uint16_t base = static_cast<uint16_t>(mesh->vertices.size());
    // The words have to follow the fixed order of a flexible vertex format: position, rhw, normal,
    // diffuse, specular, texture sets.
    for (int c = 0; c < 4; ++c) {
      std::vector<uint32_t> words;
      for (int i = 0; i < 3; ++i) words.push_back(Bits(corners[c][i]));
      if (l.rhw) words.push_back(Bits(1.0f));
      if (l.normal)
        for (float x : n) words.push_back(Bits(x));
      if (l.diffuse) words.push_back(colour);
      if (l.specular) words.push_back(0xFF000000u);
      for (int s = 0; s < l.sets; ++s) {
        words.push_back(Bits(uvs[c][0]));
        words.push_back(Bits(uvs[c][1]));
      }
      mesh->vertices.push_back(std::move(words));
    }
    // Both triangles share the diagonal from corner 0 to corner 2. With base 4 the indices are 4,
    // 5, 6 and 4, 6, 7.
    const uint16_t tris[6] = {0, 1, 2, 0, 2, 3};
    for (uint16_t t : tris) subset->indices.push_back(static_cast<uint16_t>(base + t));
  }
  static void AddBox(Mesh* mesh, Subset* subset, const float c[3], const float s[3],
                     uint32_t colour, int line) {
    // Half sizes, since c is the centre of the box.
    const float h[3] = {s[0] / 2, s[1] / 2, s[2] / 2};
    // normal, right and up of each face as seen from outside.
    static const int kFaces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    // Faces do not share corners, because their texture coordinates differ. A box adds 24 vertices
    // and 36 indices.
    for (const auto& face : kFaces) {
      float corners[4][3];
      // Signs for right and up in the corner order AddQuad expects, starting at the top left. For
      // size 2, 4, 6 around the origin, the first corner of the first face is (-1, 2, -3).
      static const int kSigns[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
          corners[k][i] =
              c[i] + h[i] * (face[0][i] + kSigns[k][0] * face[1][i] + kSigns[k][1] * face[2][i]);
      AddQuad(mesh, subset, corners, colour, 1, 1, line);
    }
  }

  // Reads vertex lines and subsets in the order written. Boxes and quads append their vertices to
  // the same list, so they shift the numbers of vertex lines that come after them.
  Mesh ParseMesh(const std::vector<std::string>& w, int opened) {
    NeedAtLeast(w, 2, opened);
    Mesh mesh;
    mesh.name = w[1];
    if (w.size() == 4 && w[2] == "fvf")
      mesh.fvf = Unsigned(w[3], opened);
    else if (w.size() != 2)
      Fail(opened, "mesh NAME [fvf F]");
    // Values a vertex line must have, one per 32-bit word; the default format asks for 8.
    const UINT words = SceneFvfVertexSize(mesh.fvf) / 4;
    Subset loose;  // triangles of generators outside subsets are refused
    Block(opened, [&](int line, const std::vector<std::string>& v) {
      if (v[0] == "vertex") {
        if (v.size() != words + 1)
          Fail(line, "vertex: " + std::to_string(words) + " values expected");
        std::vector<uint32_t> vertex;
        for (size_t i = 1; i < v.size(); ++i) vertex.push_back(Word(v[i], line));
        mesh.vertices.push_back(std::move(vertex));
      } else if (v[0] == "subset") {
        Need(v, 2, line);
        Subset subset;
        subset.material = v[1];
        Block(line, [&](int inner, const std::vector<std::string>& s) {
          if (s[0] == "tri") {
            Need(s, 4, inner);
            for (int i = 1; i <= 3; ++i)
              subset.indices.push_back(static_cast<uint16_t>(Unsigned(s[i], inner)));
          } else if (s[0] == "box") {
            Need(s, 8, inner);
            float c[3], size[3];
            Floats(s, 1, c, 3, inner);
            Floats(s, 4, size, 3, inner);
            AddBox(&mesh, &subset, c, size, Unsigned(s[7], inner), inner);
          } else if (s[0] == "quad") {
            // Keyword, 12 coordinates and a colour make 14 words; uv U V makes it 17.
            if (s.size() != 14 && s.size() != 17)
              Fail(inner, "quad: 12 coordinates, a colour [uv U V]");
            float corners[4][3];
            // The corners start at words 1, 4, 7 and 10.
            for (int k = 0; k < 4; ++k) Floats(s, 1 + 3 * k, corners[k], 3, inner);
            float u = 1, vv = 1;
            if (s.size() == 17) {
              if (s[14] != "uv") Fail(inner, "quad: uv U V expected");
              u = Float(s[15], inner);
              vv = Float(s[16], inner);
            }
            AddQuad(&mesh, &subset, corners, Unsigned(s[13], inner), u, vv, inner);
          } else if (s[0] == "script") {
            Need(s, 1, inner);
            subset.scripts.push_back(ParseScript(inner, TextureCommandTable));
          } else {
            Fail(inner, "subset: tri, box, quad or script expected");
          }
        });
        mesh.subsets.push_back(std::move(subset));
      } else {
        Fail(line, "mesh: vertex or subset expected");
      }
    });
    return mesh;
  }

  // The fields stand on the opening line and the scripts in the block. The closing end is needed
  // even for an object without scripts.
  Object ParseObject(const std::vector<std::string>& w, int opened) {
    NeedAtLeast(w, 2, opened);
    Object o;
    o.name = w[1];
    for (size_t i = 2; i < w.size();) {
      const std::string& k = w[i];
      if (k == "pos" || k == "rot" || k == "scale") {
        // Each of the three keys takes exactly three numbers, hence the step of 4.
        Floats(w, i + 1, k == "pos" ? o.pos : k == "rot" ? o.rot : o.scale, 3, opened);
        i += 4;
      } else if (k == "prio" || k == "flags") {
        if (i + 1 >= w.size()) Fail(opened, k + ": missing value");
        if (k == "prio")
          o.priority = Signed(w[i + 1], opened);
        else
          o.flags = Unsigned(w[i + 1], opened);
        i += 2;
      } else {
        Fail(opened, "object: unknown field " + k);
      }
    }
    Block(opened, [&](int line, const std::vector<std::string>& s) {
      if (s[0] != "script") Fail(line, "object: script expected");
      Need(s, 1, line);
      o.scripts.push_back(ParseScript(line, ObjectCommandTable));
    });
    return o;
  }

  void ParseMap(Scene* scene) {
    Block(m_lines[m_at - 1].first, [&](int line, const std::vector<std::string>& w) {
      if (w[0] == "point") {
        NeedAtLeast(w, 2, line);
        Point p;
        p.name = w[1];
        // Without pos, hasPos stays false and Write leaves out the POS chunk, which differs from a
        // point at 0 0 0.
        if (w.size() == 6 && w[2] == "pos") {
          p.hasPos = true;
          Floats(w, 3, p.pos, 3, line);
        } else if (w.size() != 2) {
          Fail(line, "point NAME [pos X Y Z]");
        }
        scene->points.push_back(p);
      } else if (w[0] == "node") {
        Need(w, 5, line);
        // Both numbers are given on their own, so a node can state another line count than it
        // holds.
        if (w[1] != "count" || w[3] != "lines") Fail(line, "node count N lines M");
        scene->nodes.push_back({Unsigned(w[2], line), Unsigned(w[4], line)});
      } else {
        Fail(line, "map: point or node expected");
      }
    });
  }

  std::vector<Line> m_lines;
  // Index of the next unread line.
  size_t m_at = 0;
};

// A count, then ten words per command: row, duration, p0, a zero, four floats and two zeros. Dump
// relies on these 40 bytes to step over a camera's first script.
std::string Script(const std::vector<Command>& commands) {
  Out out;
  out.U32(static_cast<uint32_t>(commands.size()));
  for (const Command& c : commands) {
    out.U32(c.row);
    out.F32(c.duration);
    out.U32(static_cast<uint32_t>(c.p0));
    out.U32(0);
    for (float p : c.p) out.F32(p);
    out.U32(0);
    out.U32(0);
  }
  return out.bytes;
}

// Callers pass a chunk's body, so tag, size and padding byte are not covered.
std::string Md5Text(const std::string& body) {
  CMD5 md5;
  md5.Init();
  md5.Update(body.data(), static_cast<DWORD>(body.size()));
  return md5.GetDigestString();
}

// Builds the content bodies first, because both their place in the file and the digests need them
// complete. The file then holds VERA, MD5, SCEN and, in the top layout, the content chunks after
// it.
std::string Write(const Scene& scene) {
  // Replaces just the stored number; the chunks written after it stay the same.
  auto count = [&](const char* tag, size_t actual) {
    auto found = scene.counts.find(tag);
    return found != scene.counts.end() ? found->second : static_cast<uint32_t>(actual);
  };
  const std::string prefix(kScenePrefixBytes, '\0');
  // A file without a version is treated as old, and Dump does the same.
  const bool old = scene.hasVersion ? scene.version <= kSceneVersionWithPrefix : true;
  std::vector<std::pair<std::string, std::string>> content;  // tag, body

  if (scene.hasInfo) {
    Out info;
    if (scene.hasProj)
      info.Chunk("PROJ", std::string(reinterpret_cast<const char*>(&scene.proj), scene.projBytes));
    for (const Camera& c : scene.cameras) {
      Out cam;
      cam.Str(c.name);
      for (float f : c.first) cam.F32(f);
      // The camera's scripts are stored bare, without the SCPT tag and size they have in subsets
      // and objects; their count tells where they end.
      cam.Raw(Script(c.firstCommands));
      for (float f : c.second) cam.F32(f);
      cam.Raw(Script(c.secondCommands));
      info.Chunk("CAM ", cam.bytes);
    }
    content.push_back({"INFO", info.bytes});
  }
  // A count statement alone is enough for the chunk, so count TXTR 5 without textures gives one
  // that holds just the number 5.
  if (!scene.textures.empty() || scene.counts.count("TXTR")) {
    Out txtr;
    txtr.U32(count("TXTR", scene.textures.size()));
    // The name needs no length of its own, as the chunk's size gives it.
    for (const std::string& name : scene.textures) txtr.Chunk("IMG ", name);
    content.push_back({"TXTR", txtr.bytes});
  }
  if (!scene.materials.empty() || scene.counts.count("SURF")) {
    Out surf;
    surf.U32(count("SURF", scene.materials.size()));
    for (const Material& m : scene.materials) {
      Out body;
      body.Str(m.name);
      body.U32(m.flags);
      for (const auto& colour : m.colours)
        for (float f : colour) body.F32(f);
      body.F32(m.power);
      body.Str(m.image1);
      body.Str(m.image2);
      surf.Chunk("MTRL", body.bytes);
    }
    content.push_back({"SURF", surf.bytes});
  }
  if (!scene.meshes.empty() || scene.counts.count("ELEM")) {
    Out elem;
    elem.U32(count("ELEM", scene.meshes.size()));
    for (const Mesh& mesh : scene.meshes) {
      Out body;
      body.Str(mesh.name);
      body.U32(mesh.fvf);
      // A size in bytes, not a number of vertices: 4 vertices of the default format give 128.
      body.U32(static_cast<uint32_t>(mesh.vertices.size() * SceneFvfVertexSize(mesh.fvf)));
      for (const auto& vertex : mesh.vertices)
        for (uint32_t word : vertex) body.U32(word);
      body.U32(static_cast<uint32_t>(mesh.subsets.size()));
      for (const Subset& subset : mesh.subsets) {
        Out indx;
        indx.Str(subset.material);
        // Two bytes per index, written low byte first below.
        indx.U32(static_cast<uint32_t>(subset.indices.size() * 2));
        for (uint16_t index : subset.indices) {
          indx.bytes.push_back(static_cast<char>(index & 0xFF));
          indx.bytes.push_back(static_cast<char>(index >> 8));
        }
        for (const auto& script : subset.scripts) indx.Chunk("SCPT", Script(script));
        body.Chunk("INDX", indx.bytes);
      }
      elem.Chunk("MESH", body.bytes);
    }
    content.push_back({"ELEM", elem.bytes});
  }
  if (!scene.objects.empty() || scene.counts.count("OBJ")) {
    Out obj;
    obj.U32(count("OBJ", scene.objects.size()));
    for (const Object& o : scene.objects) {
      Out body;
      body.Str(o.name);
      body.U32(static_cast<uint32_t>(o.priority));
      body.U32(o.flags);
      for (float f : o.pos) body.F32(f);
      for (float f : o.rot) body.F32(f);
      for (float f : o.scale) body.F32(f);
      for (const auto& script : o.scripts) body.Chunk("SCPT", Script(script));
      obj.Chunk("OBJS", body.bytes);
    }
    content.push_back({"OBJ ", obj.bytes});
  }
  if (scene.hasMap) {
    Out map;
    // In old files the MAP body has a prefix of its own, in addition to the one at the start of
    // SCEN.
    if (old) map.Raw(prefix);
    for (const Point& p : scene.points) {
      Out point;
      point.Chunk("NAME", p.name);
      if (p.hasPos) {
        Out pos;
        for (float f : p.pos) pos.F32(f);
        point.Chunk("POS ", pos.bytes);
      }
      map.Chunk("PONT", point.bytes);
    }
    for (const Node& n : scene.nodes) {
      Out node, stat, lines;
      // The line count is the fourth word of STAT, which is where Dump looks for it.
      for (uint32_t w : {0u, 0u, 0u, n.lineCount}) stat.U32(w);
      // Three words per entry, filled with running numbers: 2 entries give 1 to 6 in 24 bytes.
      for (uint32_t i = 0; i < n.entries * 3; ++i) lines.U32(i + 1);
      node.Chunk("STAT", stat.bytes);
      node.Chunk("LINE", lines.bytes);
      map.Chunk("NODE", node.bytes);
    }
    content.push_back({"MAP ", map.bytes});
  }

  Out scen;
  if (old) scen.Raw(prefix);
  Out top;
  std::string versionBody;
  if (scene.hasVersion) {
    Out v;
    v.U32(scene.version);
    versionBody = v.bytes;
  }
  // In the top layout SCEN is left with its prefix, or empty for newer versions.
  for (const auto& [tag, body] : content) (scene.top ? top : scen).Chunk(tag.c_str(), body);

  Out md5;
  // none leaves out the MD5 chunk altogether, while missing writes it empty.
  if (scene.digests != "none" && scene.digests != "missing") {
    auto digest = [&](const char* tag, const std::string& body) {
      std::string text = Md5Text(body);
      // Changes one digit, so the digest keeps its length and is wrong for sure.
      if (scene.digests == "spoilt") text[0] = text[0] == '0' ? '1' : '0';
      if (scene.digests == "upper")
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      md5.Chunk(tag, text);
    };
    if (scene.hasVersion) digest("VERA", versionBody);
    // SCEN has to be complete at this point. In the usual layout the content is covered twice, as
    // part of SCEN and by its own digests.
    digest("SCEN", scen.bytes);
    for (const auto& [tag, body] : content) digest(tag.c_str(), body);
  }

  Out file;
  if (scene.hasVersion) file.Chunk("VERA", versionBody);
  if (scene.digests != "none") file.Chunk("MD5 ", md5.bytes);
  file.Chunk("SCEN", scen.bytes);
  file.Raw(top.bytes);
  return file.bytes;
}

// Reading, for the dump.

struct In {
  // Refers to the caller's bytes, which must outlive the reader. at and end count from the start
  // of the whole file, so the messages give file positions.
  const std::string& bytes;
  size_t at, end;
  uint32_t U32() {
    if (at + 4 > end) throw Error{"truncated at byte " + std::to_string(at)};
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += 4;
    return v;
  }
  float F32() {
    const uint32_t v = U32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  std::string Str() {
    const uint32_t n = U32();
    // Compares with the bytes left instead of adding n to at, so a huge length cannot overflow the
    // sum.
    if (n > end - at) throw Error{"string past its chunk at byte " + std::to_string(at)};
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  }
};

// Position and size of a body within the file; nothing is copied but the tag. The size leaves out
// the padding byte.
struct Chunk {
  std::string tag;
  size_t body, size;
};

// Lists the chunks of one level without going into them. Fewer than 8 bytes left over at the end
// cannot hold a header and are ignored.
std::vector<Chunk> Chunks(const std::string& bytes, size_t at, size_t end) {
  std::vector<Chunk> chunks;
  while (at + 8 <= end) {
    In in{bytes, at + 4, end};
    const uint32_t size = in.U32();
    if (size > end - at - 8) throw Error{"chunk past its container at byte " + std::to_string(at)};
    chunks.push_back({bytes.substr(at, 4), at + 8, size});
    // Steps over the padding byte of an odd body: after a chunk at 0 with size 3 the next one
    // starts at 12.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

std::string Num(float f) {
  char text[48];
  // Nine significant digits are enough to read the same float back.
  std::snprintf(text, sizeof text, "%.9g", f);
  return text;
}
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}
std::string Quote(const std::string& s) {
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '#' || c == '"') return "\"" + s + "\"";
  // An empty name must still be written as a word, or the statement would be one argument short.
  return s.empty() ? "\"\"" : s;
}

// Prints a script in the form ParseScript reads, reading the words in the order Script writes
// them. The table supplies the names, so it has to suit the chunk's owner.
void DumpScript(const std::string& bytes, const Chunk& c, const SMotionCommandTable& table,
                const std::string& indent, std::ostringstream& out) {
  In in{bytes, c.body, c.body + c.size};
  const uint32_t n = in.U32();
  // n comes from the file unchecked, but the reads are bounded, so a count that is too large ends
  // in the truncated error.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = in.U32();
    const float duration = in.F32();
    const int32_t p0 = static_cast<int32_t>(in.U32());
    in.U32();
    float p[4];
    for (float& x : p) x = in.F32();
    in.U32();
    in.U32();
    out << indent;
    // Rows the table does not have are printed by number.
    if (row < table.count)
      out << table.rows[row].name;
    else
      out << "cmd " << row;
    out << " " << Num(duration) << " " << p0;
    for (float x : p) out << " " << Num(x);
    out << "\n";
  }
}

// Looks through the top level for the version, the digests and SCEN, then gathers the content from
// both possible places and prints it. The version has to be known first, as it decides whether
// prefixes are skipped.
std::string Dump(const std::string& bytes) {
  std::ostringstream out;
  const auto top = Chunks(bytes, 0, bytes.size());
  uint32_t version = 0;
  bool hasVersion = false, hasMd5 = false;
  // Points into top, which is not changed afterwards.
  const Chunk* scen = nullptr;
  for (const Chunk& c : top) {
    if (c.tag == "VERA" && c.size >= 4) {
      hasVersion = true;
      version = In{bytes, c.body, c.body + 4}.U32();
    }
    if (c.tag == "MD5 ") hasMd5 = true;
    if (c.tag == "SCEN") scen = &c;
  }
  if (!scen) throw Error{"no SCEN chunk"};
  // Without a VERA chunk the version is still 0 and counts as old.
  const bool old = version <= kSceneVersionWithPrefix;
  out << "version " << (hasVersion ? Hex(version) : "none") << "\n";
  std::vector<Chunk> content;
  const size_t skip = old ? kScenePrefixBytes : 0;
  // Checked first, because the start of the content would otherwise lie behind its end.
  if (scen->size < skip) throw Error{"SCEN shorter than its prefix"};
  for (const Chunk& c : Chunks(bytes, scen->body + skip, scen->body + scen->size))
    content.push_back(c);
  bool topLayout = false;
  for (const Chunk& c : top)
    if (c.tag != "VERA" && c.tag != "MD5 " && c.tag != "SCEN") {
      content.push_back(c);
      topLayout = true;
    }
  if (topLayout) out << "layout top\n";
  // Digests: right when every stored one matches, upper when they match but
  // in upper case, else spoilt.
  std::string digests = hasMd5 ? "right" : "none";
  for (const Chunk& c : top) {
    if (c.tag != "MD5 ") continue;
    if (Chunks(bytes, c.body, c.body + c.size).empty()) digests = "missing";
    for (const Chunk& d : Chunks(bytes, c.body, c.body + c.size)) {
      const std::string stored = bytes.substr(d.body, d.size);
      // VERA and SCEN are looked up at the top level, other tags among the gathered content, which
      // works for both layouts.
      const bool atTop = d.tag == "VERA" || d.tag == "SCEN";
      for (const Chunk& covered : atTop ? top : content) {
        if (covered.tag != d.tag) continue;
        const std::string right = Md5Text(bytes.substr(covered.body, covered.size));
        if (stored == right) continue;
        std::string upper = right;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        digests = stored == upper ? "upper" : "spoilt";
      }
    }
  }
  out << "digests " << digests << "\n";

  for (const Chunk& c : content) {
    In in{bytes, c.body, c.body + c.size};
    if (c.tag == "INFO") {
      out << "info\n";
      for (const Chunk& s : Chunks(bytes, c.body, c.body + c.size)) {
        if (s.tag == "PROJ") {
          SSceneProjection p{};
          // Fields missing from a short chunk stay 0, and a longer one is cut to the structure.
          std::memcpy(&p, bytes.data() + s.body, std::min(s.size, sizeof p));
          out << "  proj fov " << Num(p.fov) << " near " << Num(p.nearZ) << " far " << Num(p.farZ)
              << " spare " << Num(p.spare[0]) << " " << Num(p.spare[1]) << " " << Num(p.spare[2])
              << " " << Num(p.spare[3]) << " fog " << p.fogSwitch << " fogcolour "
              << Hex(p.fogColour) << " fogrange " << Num(p.fogStart) << " " << Num(p.fogEnd)
              << " colour " << Hex(p.colourWord) << " bloom " << p.bloomSwitch << " " << p.bloomBlur
              << " " << p.bloomPower << " " << p.bloomShade;
          // Printed for short chunks only, so that building the text again gives a PROJ of the
          // same size.
          if (s.size < sizeof p) out << " bytes " << s.size;
          out << "\n";
        } else if (s.tag == "CAM ") {
          In cam{bytes, s.body, s.body + s.size};
          out << "  camera " << Quote(cam.Str());
          float a[3], b[3];
          for (float& f : a) f = cam.F32();
          // The second point is stored behind the first script but printed before it, so the
          // script's place is noted, stepped over and dumped later.
          const size_t firstAt = cam.at;
          const uint32_t n = cam.U32();
          // Dividing the room instead of multiplying n keeps a huge count from overflowing.
          if (n > (cam.end - cam.at) / 40) throw Error{"camera commands past the chunk"};
          cam.at += n * 40;
          for (float& f : b) f = cam.F32();
          const size_t secondAt = cam.at;
          for (float f : a) out << " " << Num(f);
          for (float f : b) out << " " << Num(f);
          out << "\n    first\n";
          // Makes up a chunk for the bare script: it ends 12 bytes before secondAt, where the
          // second point begins. With one command its size is 4 + 40 = 44.
          DumpScript(bytes, {"SCPT", firstAt, secondAt - 12 - firstAt}, CameraCommandTable,
                     "      ", out);
          out << "    end\n    second\n";
          DumpScript(bytes, {"SCPT", secondAt, s.body + s.size - secondAt}, CameraCommandTable,
                     "      ", out);
          out << "    end\n  end\n";
        }
      }
      out << "end\n";
    } else if (c.tag == "TXTR") {
      const uint32_t n = in.U32();
      // Printed as stored, so a count that does not match the chunks survives a rebuild.
      out << "count TXTR " << n << "\n";
      for (const Chunk& s : Chunks(bytes, in.at, in.end))
        if (s.tag == "IMG ") out << "texture " << Quote(bytes.substr(s.body, s.size)) << "\n";
    } else if (c.tag == "SURF") {
      out << "count SURF " << in.U32() << "\n";
      for (const Chunk& s : Chunks(bytes, in.at, in.end)) {
        if (s.tag != "MTRL") continue;
        In m{bytes, s.body, s.body + s.size};
        // The reads depend on << evaluating its operands from left to right, which C++17
        // guarantees.
        out << "material " << Quote(m.Str()) << " flags " << Hex(m.U32());
        for (const char* name : {"diffuse", "ambient", "specular", "emissive"}) {
          out << " " << name;
          for (int i = 0; i < 4; ++i) out << " " << Num(m.F32());
        }
        out << " power " << Num(m.F32());
        // The declarators are evaluated in order, so a gets the first image and b the second.
        const std::string a = m.Str(), b = m.Str();
        if (!a.empty()) out << " image1 " << Quote(a);
        if (!b.empty()) out << " image2 " << Quote(b);
        out << "\n";
      }
    } else if (c.tag == "ELEM") {
      out << "count ELEM " << in.U32() << "\n";
      for (const Chunk& s : Chunks(bytes, in.at, in.end)) {
        if (s.tag != "MESH") continue;
        In m{bytes, s.body, s.body + s.size};
        const std::string name = m.Str();
        const uint32_t fvf = m.U32(), vertexBytes = m.U32();
        const UINT size = SceneFvfVertexSize(fvf);
        // A size of 0 stands for an unusable format and has to be caught before the division.
        if (!size || vertexBytes % size || vertexBytes > m.end - m.at)
          throw Error{"bad vertices in " + name};
        out << "mesh " << Quote(name) << " fvf " << Hex(fvf) << "\n";
        // Colour words are written in hexadecimal, the rest as floats.
        const UINT position = SceneFvfVertexSize(fvf & D3DFVF_POSITION_MASK) / 4;
        // Index of the diffuse word within a vertex. With XYZ and a normal it is 3 + 3 = 6, and
        // specular follows at 7, or takes 6 itself when there is no diffuse.
        const UINT diffuseAt =
            position + ((fvf & D3DFVF_NORMAL) ? 3 : 0) + ((fvf & D3DFVF_PSIZE) ? 1 : 0);
        for (uint32_t v = 0; v < vertexBytes / size; ++v) {
          out << "  vertex";
          for (UINT w = 0; w < size / 4; ++w) {
            const bool colour =
                ((fvf & D3DFVF_DIFFUSE) && w == diffuseAt) ||
                ((fvf & D3DFVF_SPECULAR) && w == diffuseAt + ((fvf & D3DFVF_DIFFUSE) ? 1 : 0));
            // Looks at the word and goes back, so it can be read again as a float. Either way m.at
            // ends up one word further.
            const size_t keep = m.at;
            const uint32_t word = m.U32();
            m.at = keep;
            out << " " << (colour ? Hex(word) : Num(m.F32()));
            if (colour) m.at += 4;
          }
          out << "\n";
        }
        // Read to step over it; the subsets are found by their chunks, and Write counts them anew.
        m.U32();  // subset count
        for (const Chunk& x : Chunks(bytes, m.at, m.end)) {
          if (x.tag != "INDX") continue;
          In i{bytes, x.body, x.body + x.size};
          out << "  subset " << Quote(i.Str()) << "\n";
          const uint32_t indexBytes = i.U32();
          // A triangle is three 16-bit indices, so 6 bytes. The check also covers the direct byte
          // reads below.
          if (indexBytes % 6 || indexBytes > i.end - i.at) throw Error{"bad indices in " + name};
          for (uint32_t t = 0; t < indexBytes / 6; ++t) {
            out << "    tri";
            for (int k = 0; k < 3; ++k) {
              const unsigned lo = static_cast<unsigned char>(bytes[i.at]);
              const unsigned hi = static_cast<unsigned char>(bytes[i.at + 1]);
              out << " " << (lo | (hi << 8));
              i.at += 2;
            }
            out << "\n";
          }
          // i.at now stands behind the indices, where the scripts begin.
          for (const Chunk& sc : Chunks(bytes, i.at, i.end)) {
            if (sc.tag != "SCPT") continue;
            out << "    script\n";
            DumpScript(bytes, sc, TextureCommandTable, "      ", out);
            out << "    end\n";
          }
          out << "  end\n";
        }
        out << "end\n";
      }
    } else if (c.tag == "OBJ ") {
      out << "count OBJ " << in.U32() << "\n";
      for (const Chunk& s : Chunks(bytes, in.at, in.end)) {
        if (s.tag != "OBJS") continue;
        In o{bytes, s.body, s.body + s.size};
        out << "object " << Quote(o.Str());
        // Stored as an unsigned word; the cast brings negative priorities back.
        out << " prio " << static_cast<int32_t>(o.U32());
        out << " flags " << Hex(o.U32());
        for (const char* name : {"pos", "rot", "scale"}) {
          out << " " << name;
          for (int k = 0; k < 3; ++k) out << " " << Num(o.F32());
        }
        out << "\n";
        for (const Chunk& sc : Chunks(bytes, o.at, o.end)) {
          if (sc.tag != "SCPT") continue;
          out << "  script\n";
          DumpScript(bytes, sc, ObjectCommandTable, "    ", out);
          out << "  end\n";
        }
        out << "end\n";
      }
    } else if (c.tag == "MAP ") {
      out << "map\n";
      if (c.size < skip) throw Error{"MAP shorter than its prefix"};
      for (const Chunk& s : Chunks(bytes, c.body + skip, c.body + c.size)) {
        const auto parts = Chunks(bytes, s.body, s.body + s.size);
        if (s.tag == "PONT") {
          std::string name;
          const Chunk* pos = nullptr;
          for (const Chunk& p : parts) {
            if (p.tag == "NAME") name = bytes.substr(p.body, p.size);
            // A position too short for three floats is treated as absent.
            if (p.tag == "POS " && p.size >= 12) pos = &p;
          }
          out << "  point " << Quote(name);
          if (pos) {
            In in3{bytes, pos->body, pos->body + 12};
            out << " pos";
            for (int k = 0; k < 3; ++k) out << " " << Num(in3.F32());
          }
          out << "\n";
        } else if (s.tag == "NODE") {
          uint32_t lineCount = 0, entries = 0;
          for (const Chunk& p : parts) {
            // The count is the fourth word, so the body needs at least 16 bytes.
            if (p.tag == "STAT" && p.size >= 16)
              lineCount = In{bytes, p.body + 12, p.body + 16}.U32();
            // Derived from the chunk's size at 12 bytes per entry, independently of the count in
            // STAT.
            if (p.tag == "LINE") entries = static_cast<uint32_t>(p.size / 12);
          }
          out << "  node count " << lineCount << " lines " << entries << "\n";
        }
      }
      out << "end\n";
    }
  }
  return out.str();
}

}  // namespace

// out is assigned after parsing and writing have succeeded, so it keeps its old content on
// failure.
bool BuildScene(const std::string& text, std::string* out, std::string* error) {
  try {
    Parser parser(text);
    *out = Write(parser.Parse());
    return true;
  } catch (const Error& e) {
    *error = e.text;
    return false;
  }
}

// As in BuildScene, out is left alone on failure: the dump is complete before it is assigned.
bool DumpScene(const std::string& bytes, std::string* out, std::string* error) {
  try {
    *out = Dump(bytes);
    return true;
  } catch (const Error& e) {
    *error = e.text;
    return false;
  }
}

}  // namespace scene3d
