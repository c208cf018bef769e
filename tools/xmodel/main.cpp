// xmodel: writes small text-form X files: a tube around a chain of bones, with
// its skin weights, materials, optional normals and animation sets that bend
// the chain while a camera frame moves.
//
//   xmodel [OPTIONS] OUT.x
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/Tool.h"

namespace {

// Generates a skinned, animated test model as text: options are parsed into one Options value,
// Write turns that into the complete X file in a string, and main saves it in one go. The mesh is
// made of rings of vertices numbered ring by ring, so vertex s of ring k has index k * sides + s.
// Positions, normals, texture coordinates, faces and skin weights all rely on that numbering.
// There is one more ring than there are segments, and as many bones as segments. Write does no
// checking, so ranges and names must be validated while parsing.
const char kUsage[] =
    "usage: xmodel [OPTIONS] OUT.x\n"
    "\n"
    "Writes a text-form X file: a tube of S segments around a chain of S bones\n"
    "along +y (frames \"Bone0\" .. under \"Root\"), every vertex weighted to up to\n"
    "three bones (--weights), and a frame \"Camera\".\n"
    "\n"
    "  --segments S      segments and bones (1..64, default 3)\n"
    "  --sides R         vertices around each ring (3..4096, default 8)\n"
    "  --vertices N      at least N vertices: sets the sides (overrides --sides)\n"
    "  --length L        length of a segment (default 1)\n"
    "  --radius R        radius of the tube (default 0.25)\n"
    "  --no-normals      no MeshNormals\n"
    "  --no-uvs          no MeshTextureCoords\n"
    "  --no-materials    no MeshMaterialList\n"
    "  --texture FILE    the first material names FILE as its texture\n"
    "  --sets N          animation sets (0..8, default 1)\n"
    "  --weights W       bones weighting each vertex (1..4, default 3)\n"
    "  --camera NAME     name of the camera frame (default \"Camera\")\n"
    "  --stray-bone      the last bone's weights name a frame that does not exist\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("xmodel", kUsage);

// The initial values are the defaults quoted in the usage text. vertices == 0 means that sides is
// used as given, and an empty out means no output path has been seen yet.
struct Options {
  int segments = 3, sides = 8, vertices = 0, sets = 1, weights = 3;
  double length = 1.0, radius = 0.25;
  bool normals = true, uvs = true, materials = true, strayBone = false;
  std::string texture, camera = "Camera", out;
};

// Values that would round to zero are written as plain 0, because tiny negative results such as
// cos(3π/2), about -1.8e-16, would otherwise print as "-0.000000".
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
  return text;
}

// A pure translation, with the offset in the fourth row as Direct3D's row-vector matrices have it.
// The text includes the closing ";;", so callers add no separator.
std::string Matrix(double tx, double ty, double tz) {
  return "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
         "0.000000,0.000000,1.000000,0.000000," +
         Num(tx) + "," + Num(ty) + "," + Num(tz) + ",1.000000;;";
}

std::string BoneName(int i) { return "Bone" + std::to_string(i); }

// Bones of ring k with their weights: `weights` bones in a row from
// k - (weights - 1) / 2, bone k getting 2 parts and the others 1, over the
// bones that exist.
std::vector<std::pair<int, double>> RingWeights(int ring, int bones, int weights) {
  std::vector<std::pair<int, double>> out;
  double total = 0;
  const int first = ring - (weights - 1) / 2;
  for (int b = first; b < first + weights; ++b) {
    // Bones beyond either end of the chain are dropped, and the division below shares the weight
    // among the rest. With 3 bones and 3 weights, ring 0 considers bones -1, 0 and 1 and gives
    // bone 0 2/3 and bone 1 1/3; ring 3 keeps just bone 2, with weight 1.
    if (b < 0 || b >= bones) continue;
    const double part = b == ring ? 2.0 : 1.0;
    out.push_back({b, part});
    total += part;
  }
  for (auto& w : out) w.second /= total;
  return out;
}

std::string Write(const Options& o) {
  // With 3 segments and 8 sides this makes 4 rings, 32 vertices and 48 triangles, two for each
  // side of a segment.
  const int rings = o.segments + 1, sides = o.sides;
  const int vertexCount = rings * sides, faceCount = o.segments * sides * 2;
  // The header announces a text file with 32-bit floats. The 100 ticks per second set the time
  // scale for the animation keys at the end.
  std::string x = "xof 0303txt 0032\n\nAnimTicksPerSecond {\n 100;\n}\n\n";
  if (o.materials) {
    x += "Material Skin {\n 0.800000;0.600000;0.400000;1.000000;;\n 10.000000;\n"
         " 0.200000;0.200000;0.200000;;\n 0.000000;0.000000;0.000000;;\n";
    if (!o.texture.empty()) x += " TextureFilename {\n  \"" + o.texture + "\";\n }\n";
    x += "}\n\nMaterial Plain {\n 0.200000;0.400000;0.800000;1.000000;;\n 5.000000;\n"
         " 0.000000;0.000000;0.000000;;\n 0.000000;0.000000;0.000000;;\n}\n\n";
  }
  x += "Frame Root {\n FrameTransformMatrix {\n  " + Matrix(0, 0, 0) + "\n }\n";
  // The chain: each bone a child of the one before, one segment further up.
  std::string closing;
  // Bone frames nest, so their closing braces collect in reverse: each new one goes in front, and
  // the innermost frame closes first. Bone 0 stays at Root's origin; the others are offset by one
  // length from their parent, which puts bone b at height b * length.
  for (int b = 0; b < o.segments; ++b) {
    const std::string indent(size_t(b + 1), ' ');
    x += indent + "Frame " + BoneName(b) + " {\n" + indent + " FrameTransformMatrix {\n" + indent +
         "  " + Matrix(0, b ? o.length : 0, 0) + "\n" + indent + " }\n";
    closing = indent + "}\n" + closing;
  }
  x += closing;
  x += "\n Mesh Tube {\n  " + std::to_string(vertexCount) + ";\n";
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < rings; ++k)
    for (int s = 0; s < sides; ++s) {
      const double a = 2 * pi * s / sides;
      // In X text an array's items are separated by commas and its last item ends with a
      // semicolon, hence the test for the final vertex here and in the loops below.
      x += "  " + Num(o.radius * std::cos(a)) + ";" + Num(k * o.length) + ";" +
           Num(o.radius * std::sin(a)) + ";" + (k + 1 == rings && s + 1 == sides ? ";\n" : ",\n");
    }
  // Clockwise seen from outside (left-handed).
  std::vector<int> faces;
  for (int k = 0; k < o.segments; ++k)
    for (int s = 0; s < sides; ++s) {
      // a and b are neighbours on ring k, c and d the vertices above them. The modulo closes the
      // ring: with 8 sides, s = 7 pairs vertex 7 with vertex 0.
      const int a = k * sides + s, b = k * sides + (s + 1) % sides;
      const int c = a + sides, d = b + sides;
      faces.insert(faces.end(), {a, c, b, b, c, d});
    }
  // Used for the mesh and again for its normals. The same indices fit both because normals are
  // written one per vertex in vertex order.
  auto faceList = [&](const std::string& indent) {
    std::string t = indent + std::to_string(faceCount) + ";\n";
    for (int f = 0; f < faceCount; ++f)
      t += indent + "3;" + std::to_string(faces[f * 3]) + "," + std::to_string(faces[f * 3 + 1]) +
           "," + std::to_string(faces[f * 3 + 2]) + ";" + (f + 1 == faceCount ? ";\n" : ",\n");
    return t;
  };
  x += faceList("  ");
  if (o.normals) {
    x += "  MeshNormals {\n   " + std::to_string(vertexCount) + ";\n";
    for (int k = 0; k < rings; ++k)
      for (int s = 0; s < sides; ++s) {
        const double a = 2 * pi * s / sides;
        // The tube's sides are parallel to y, so the normal is the unit radial direction with no y
        // part.
        x += "   " + Num(std::cos(a)) + ";0.000000;" + Num(std::sin(a)) + ";" +
             (k + 1 == rings && s + 1 == sides ? ";\n" : ",\n");
      }
    x += faceList("   ") + "  }\n";
  }
  if (o.uvs) {
    x += "  MeshTextureCoords {\n   " + std::to_string(vertexCount) + ";\n";
    for (int k = 0; k < rings; ++k)
      for (int s = 0; s < sides; ++s)
        x += "   " + Num(double(s) / sides) + ";" + Num(double(k) / o.segments) + ";" +
             (k + 1 == rings && s + 1 == sides ? ";\n" : ",\n");
    x += "  }\n";
  }
  if (o.materials) {
    // Even segments use the first material, odd ones the second.
    x += "  MeshMaterialList {\n   2;\n   " + std::to_string(faceCount) + ";\n";
    // A segment owns sides * 2 consecutive faces. With 8 sides, faces 0 to 15 get material 0, 16
    // to 31 material 1, and 32 to 47 material 0 again.
    for (int f = 0; f < faceCount; ++f)
      x += "   " + std::to_string((f / (sides * 2)) % 2) + (f + 1 == faceCount ? ";\n" : ",\n");
    x += "   {Skin}\n   {Plain}\n  }\n";
  }
  // The last number must equal the count of SkinWeights blocks written below, one per bone.
  x += "  XSkinMeshHeader {\n   3;\n   6;\n   " + std::to_string(o.segments) + ";\n  }\n";
  // RingWeights answers per ring but the file wants weights per bone, so each bone scans the rings
  // and keeps its own entries. ids and weights grow together and must stay parallel. Neither is
  // empty, since ring b includes bone b for each allowed weight count.
  for (int b = 0; b < o.segments; ++b) {
    std::vector<int> ids;
    std::vector<double> weights;
    for (int k = 0; k < rings; ++k)
      for (const auto& [bone, w] : RingWeights(k, o.segments, o.weights))
        if (bone == b)
          for (int s = 0; s < sides; ++s) {
            ids.push_back(k * sides + s);
            weights.push_back(w);
          }
    // Only the name in the weights changes; the frame itself keeps its normal name, which leaves
    // the reference unresolved.
    const std::string name = o.strayBone && b + 1 == o.segments ? "Missing" : BoneName(b);
    x += "  SkinWeights {\n   \"" + name + "\";\n   " + std::to_string(ids.size()) + ";\n";
    for (size_t i = 0; i < ids.size(); ++i)
      x += "   " + std::to_string(ids[i]) + (i + 1 == ids.size() ? ";\n" : ",\n");
    for (size_t i = 0; i < weights.size(); ++i)
      x += "   " + Num(weights[i]) + (i + 1 == weights.size() ? ";\n" : ",\n");
    // Mesh space to bone space: the bone sits b segments up.
    x += "   " + Matrix(0, -b * o.length, 0) + "\n  }\n";
  }
  // The opening braces close the mesh and Root, which makes the camera a top-level frame
  // unaffected by the bones.
  x += " }\n}\n\nFrame " + o.camera + " {\n FrameTransformMatrix {\n  " + Matrix(0, o.length, -5) +
       "\n }\n}\n";
  // Set n (from 0) bends every bone but the first about z by up to
  // 0.25 × (n + 1) radians and back over 2 × (n + 1) seconds, and moves the
  // camera from (0, L, -5) to (2 × (n + 1), L, -5) and back.
  for (int n = 0; n < o.sets; ++n) {
    // Times are in ticks, 100 to the second: set 1 runs 400 ticks, or 4 seconds, and peaks at tick
    // 200.
    const int end = 200 * (n + 1), mid = end / 2;
    const double angle = 0.25 * (n + 1);
    x += "\nAnimationSet Bend" + std::to_string(n) + " {\n";
    for (int b = 1; b < o.segments; ++b) {
      x += " Animation {\n  {" + BoneName(b) + "}\n  AnimationKey {\n   0;\n   3;\n";
      // Key type 0 holds quaternions written w, x, y, z, and a quaternion uses half the rotation
      // angle. A turn about z is therefore (cos, 0, 0, sin): set 0 peaks at 0.25 radians with half
      // angle 0.125.
      const double half[3] = {0, angle / 2, 0};
      const int times[3] = {0, mid, end};
      for (int k = 0; k < 3; ++k)
        x += "   " + std::to_string(times[k]) + ";4;" + Num(std::cos(half[k])) +
             ",0.000000,0.000000," + Num(std::sin(half[k])) + ";;" + (k == 2 ? ";\n" : ",\n");
      // Both position keys repeat the bone's offset from its parent, so a player that rebuilds the
      // frame's matrix from keys alone keeps the segment length.
      x += "  }\n  AnimationKey {\n   2;\n   2;\n   0;3;0.000000," + Num(o.length) +
           ",0.000000;;,\n   " + std::to_string(end) + ";3;0.000000," + Num(o.length) +
           ",0.000000;;;\n  }\n }\n";
    }
    // Written even with a single segment, when no bone is animated, so the set isn't empty.
    x += " Animation {\n  {" + o.camera + "}\n  AnimationKey {\n   2;\n   3;\n";
    const double cx[3] = {0, 2.0 * (n + 1), 0};
    const int times[3] = {0, mid, end};
    for (int k = 0; k < 3; ++k)
      x += "   " + std::to_string(times[k]) + ";3;" + Num(cx[k]) + "," + Num(o.length) +
           ",-5.000000;;" + (k == 2 ? ";\n" : ",\n");
    x += "  }\n }\n}\n";
  }
  return x;
}

bool Integer(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // strtol returns its limit value on overflow, which lies outside the ranges passed here, so the
  // range test also refuses numbers that are too long.
  if (!*text || *end || v < low || v > high) return false;
  *out = int(v);
  return true;
}
bool Positive(const char* text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod also accepts "nan" and "inf". Writing the test as !(v > 0) refuses NaN, for which any
  // comparison is false, and the upper limit refuses infinity.
  if (!*text || *end || !(v > 0) || v > 1e6) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Options and the output path may come in any order. An option lacking its value, an unknown
  // option or a second path ends in the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (kptool::IsHelpFlag(a)) return kTool.Help();
    if (a == "--no-normals")
      o.normals = false;
    else if (a == "--no-uvs")
      o.uvs = false;
    else if (a == "--no-materials")
      o.materials = false;
    else if (a == "--stray-bone")
      o.strayBone = true;
    else if (a == "--segments" && hasValue) {
      if (!Integer(argv[++i], 1, 64, &o.segments)) return kTool.Usage();
    } else if (a == "--sides" && hasValue) {
      if (!Integer(argv[++i], 3, 4096, &o.sides)) return kTool.Usage();
    } else if (a == "--vertices" && hasValue) {
      if (!Integer(argv[++i], 1, 1000000, &o.vertices)) return kTool.Usage();
    } else if (a == "--weights" && hasValue) {
      if (!Integer(argv[++i], 1, 4, &o.weights)) return kTool.Usage();
    } else if (a == "--sets" && hasValue) {
      if (!Integer(argv[++i], 0, 8, &o.sets)) return kTool.Usage();
    } else if (a == "--length" && hasValue) {
      if (!Positive(argv[++i], &o.length)) return kTool.Usage();
    } else if (a == "--radius" && hasValue) {
      if (!Positive(argv[++i], &o.radius)) return kTool.Usage();
    } else if ((a == "--texture" || a == "--camera") && hasValue) {
      const std::string value = argv[++i];
      // These characters delimit strings, blocks and values in X text, so a name holding one would
      // break the file's structure.
      if (value.empty() || value.find_first_of("\"{};, \t\n") != std::string::npos)
        return kTool.Fail("the name \"" + value + "\" cannot be written in an X file");
      (a == "--texture" ? o.texture : o.camera) = value;
    } else if (a.rfind("--", 0) == 0 || !o.out.empty()) {
      return kTool.Usage();
    } else {
      o.out = a;
    }
  }
  if (o.out.empty()) return kTool.Usage();
  if (o.vertices > 0) {
    const int rings = o.segments + 1;
    // Done after parsing because it needs the final segment count. The division rounds up: 101
    // vertices over 4 rings give 26 sides, so 104 vertices. The result isn't held to the 4096
    // limit of --sides.
    o.sides = std::max(3, (o.vertices + rings - 1) / rings);
  }
  const std::string text = Write(o);
  return kTool.WriteFile(o.out, text.data(), text.size()) ? 0 : kptool::kFailure;
}
