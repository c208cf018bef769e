// picgen: draws PNG pictures from a text description (tools/README.md).
//
//   picgen SOURCE OUTDIR [NAME...]
//   picgen --list SOURCE
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Description.h"
#include "Renderer.h"
#include "tools/common/Tool.h"

namespace {

const char kUsage[] =
    "usage: picgen SOURCE OUTDIR [NAME...]\n"
    "       picgen --list SOURCE\n"
    "\n"
    "Draws the pictures SOURCE describes and writes each as OUTDIR/NAME.png\n"
    "(a picture of the format rgb+alpha also as OUTDIR/NAME_a.png, its alpha);\n"
    "with NAMEs only those. --list prints NAME WIDTHxHEIGHT FORMAT per picture.\n"
    "The text form is described in tools/README.md.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("picgen", kUsage);

// Clamps first, because a value outside 0 to 1 would not fit a byte. 0.5 gives 127.5 and is
// rounded to 128.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Writes samples (channels per pixel, 8 bits each) as a PNG; removes the
// file when writing fails.
bool WritePng(const std::filesystem::path& path, int width, int height, int channels,
              const std::vector<uint8_t>& samples) {
  // libpng's simplified interface expects a zeroed structure with the version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  // The rows are packed without gaps, so the stride is the number of samples in a row.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, samples.data(), width * channels,
                                          nullptr) != 0;
  png_image_free(&image);
  if (!ok) std::filesystem::remove(path);
  return ok;
}

// Converts the canvas floats to bytes in the layout of the picture's format and writes one file,
// or two when the alpha goes into its own.
bool WritePicture(const picgen::Picture& p, const picgen::Canvas& canvas,
                  const std::filesystem::path& dir, std::string* error) {
  const std::vector<float>& px = canvas.pixels();
  const size_t count = static_cast<size_t>(p.width) * p.height;
  std::vector<uint8_t> colour, alpha;
  for (size_t i = 0; i < count; ++i) {
    const float* s = &px[i * 4];
    const float a = s[3];
    // Straight colour for the formats that keep the alpha; over black otherwise.
    const bool straight =
        p.format == picgen::Format::kRgba || p.format == picgen::Format::kRgbAlpha;
    float rgb[3];
    // Canvas colours are already multiplied by alpha, which equals the colour over black. For
    // straight colour they are divided again: 0.25 at alpha 0.5 becomes 0.5. Fully transparent
    // pixels become 0 instead of dividing by zero.
    for (int k = 0; k < 3; ++k) rgb[k] = straight ? (a > 0 ? s[k] / a : 0) : s[k];
    if (p.format == picgen::Format::kGray) {
      // The weights add up to 1, so white stays 255.
      colour.push_back(ToByte(0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]));
      continue;
    }
    for (float v : rgb) colour.push_back(ToByte(v));
    if (p.format == picgen::Format::kRgba) colour.push_back(ToByte(a));
    if (p.format == picgen::Format::kRgbAlpha) alpha.push_back(ToByte(a));
  }
  // Has to match the number of bytes pushed per pixel above, or the rows would shift.
  const int channels = p.format == picgen::Format::kGray   ? 1
                       : p.format == picgen::Format::kRgba ? 4
                                                           : 3;
  const std::filesystem::path file = dir / (p.name + ".png");
  if (!WritePng(file, p.width, p.height, channels, colour)) {
    *error = "cannot write " + file.string();
    return false;
  }
  if (p.format == picgen::Format::kRgbAlpha) {
    const std::filesystem::path alphaFile = dir / (p.name + "_a.png");
    if (!WritePng(alphaFile, p.width, p.height, 1, alpha)) {
      *error = "cannot write " + alphaFile.string();
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads and parses the source, then either lists the pictures or draws them and writes the wanted
// ones. Nothing is written until the whole description has been parsed and drawn.
int main(int argc, char** argv) {
  if (argc < 2) return kTool.Usage();
  const std::string first = argv[1];
  if (first == "--help") return kTool.Help();
  const bool list = first == "--list";
  if (list ? argc != 3 : argc < 3) return kTool.Usage();
  const std::string source = list ? argv[2] : argv[1];

  std::string text, error;
  if (!kptool::ReadWholeFile(source, &text)) return kTool.Fail("cannot read " + source);
  std::vector<picgen::Picture> pictures;
  // The error starts with the line number, so the message reads SOURCE:LINE: text.
  if (!picgen::ParseDescription(text, &pictures, &error)) return kTool.Fail(source + ":" + error);
  if (list) {
    for (const picgen::Picture& p : pictures)
      std::printf("%s %dx%d %s\n", p.name.c_str(), p.width, p.height, picgen::FormatName(p.format));
    return 0;
  }

  std::set<std::string> wanted;
  for (int i = 3; i < argc; ++i) {
    // Names are checked before any drawing, so a misspelt one fails without leaving output behind.
    const bool known = std::any_of(pictures.begin(), pictures.end(),
                                   [&](const picgen::Picture& p) { return p.name == argv[i]; });
    if (!known) return kTool.Fail(std::string("no picture \"") + argv[i] + "\" in " + source);
    wanted.insert(argv[i]);
  }
  picgen::Renderer renderer;
  // Draws the unwanted pictures too, since a wanted one may place them.
  if (!renderer.Render(pictures, &error)) return kTool.Fail(source + ":" + error);

  const std::filesystem::path dir = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Checks the outcome rather than ec, so a folder that already exists is fine.
  if (!std::filesystem::is_directory(dir))
    return kTool.Fail("cannot make the folder " + dir.string());
  for (const picgen::Picture& p : pictures) {
    // Without names on the command line the set is empty and every picture is written.
    if (!wanted.empty() && !wanted.count(p.name)) continue;
    // Find cannot return null here: Render succeeded, so each parsed picture has a canvas.
    if (!WritePicture(p, *renderer.Find(p.name), dir, &error)) return kTool.Fail(error);
  }
  return 0;
}
