/*
 * Reads a text script of shots and overlays and paints any frame of the resulting movie as RGB24.
 * ReadStory fills a Story line by line and loads each picture once; shots and overlays refer to
 * pictures by index. DrawFrame then depends on nothing but the Story and the frame number, so
 * frames can be drawn in any order. For every output pixel it samples the current shot, blends in
 * the next one during a cross-fade, lays the overlays on top and finally dims the result. Colours
 * stay premultiplied by alpha from sampling to the end.
 */
#include "tools/movgen/Story.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace movgen {

namespace {

// channels must match format: 4 with RGBA, 1 with grey. A grey picture comes out black with its
// values as alpha, in the same layout, so that ReadStory can copy them across.
bool ReadPicture(const std::filesystem::path& file, png_uint_32 format, int channels, Picture* out,
                 std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    *error = "cannot read " + file.string() + ": " + image.message;
    return false;
  }
  // Set before PNG_IMAGE_SIZE, which works out the buffer size from it.
  image.format = format;
  std::vector<uint8_t> samples(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) {
    *error = "cannot read " + file.string() + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  if (channels == 4) {
    out->rgba = std::move(samples);
  } else {
    // A grey picture: its value as the alpha of an RGBA picture.
    out->rgba.assign(samples.size() * 4, 0);
    for (size_t i = 0; i < samples.size(); ++i) out->rgba[i * 4 + 3] = samples[i];
  }
  return true;
}

// The picture's colour at (x, y), bilinear, premultiplied by its alpha.
// Beyond its edges a shot's picture repeats its edge; an overlay's is
// transparent.
struct Sample {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class Beyond { kEdge, kClear };

Sample At(const Picture& p, double x, double y, Beyond beyond) {
  Sample s;
  // Pixel centres lie at halves, so this shift makes whole numbers mean centres. x = 1.25 becomes
  // 0.75: pixel 0 counts a quarter and pixel 1 three quarters.
  x -= 0.5;
  y -= 0.5;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const bool outside = x0 + dx < 0 || x0 + dx >= p.width || y0 + dy < 0 || y0 + dy >= p.height;
      // The skipped weight is not shared among the other pixels, so an overlay's border fades out
      // smoothly when it stands between pixels.
      if (outside && beyond == Beyond::kClear) continue;
      const int px = std::clamp(x0 + dx, 0, p.width - 1);
      const int py = std::clamp(y0 + dy, 0, p.height - 1);
      const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const uint8_t* q = &p.rgba[(static_cast<size_t>(py) * p.width + px) * 4];
      // Colours are weighted by alpha as well, so the hidden colour of transparent pixels does not
      // bleed into edges. r, g and b run to 255, a to 1.
      const double a = q[3] / 255.0 * w;
      s.r += q[0] * a;
      s.g += q[1] * a;
      s.b += q[2] * a;
      s.a += a;
    }
  return s;
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }
// Starts and ends at rest: 0.25 gives about 0.16, 0.5 stays 0.5.
double Ease(double t) { return t * t * (3 - 2 * t); }

// The shot's picture at canvas point (cx, cy) at local frame f.
Sample ShotAt(const Story& story, const Shot& shot, int f, double cx, double cy) {
  // Divides by frames - 1 so that the last frame lands exactly on the end view. A shot of one
  // frame stays at its start view.
  const double t = shot.frames > 1 ? static_cast<double>(f) / (shot.frames - 1) : 0.0;
  const double sx =
      Mix(shot.from.x, shot.to.x, t) + cx / story.canvasWidth * Mix(shot.from.w, shot.to.w, t);
  const double sy =
      Mix(shot.from.y, shot.to.y, t) + cy / story.canvasHeight * Mix(shot.from.h, shot.to.h, t);
  return At(story.pictures[shot.picture], sx, sy, Beyond::kEdge);
}

bool Fail(int line, const std::string& message, std::string* error) {
  *error = "line " + std::to_string(line) + ": " + message;
  return false;
}

}  // namespace

int Story::FrameCount() const {
  // Overlays do not count, so one that runs past the last shot is cut off.
  int n = 0;
  for (const Shot& s : shots) n += s.frames;
  return n;
}

void Story::DrawFrame(int index, int width, int height, std::vector<uint8_t>* rgb) const {
  rgb->assign(static_cast<size_t>(width) * height * 3, 0);
  // The shot the frame falls in, and the next one it fades into.
  size_t k = 0;
  // Becomes the frame within the shot: with shots of 30 and 20 frames, index 35 is frame 5 of the
  // second. An index past the end stays in the last shot.
  int f = index;
  while (k + 1 < shots.size() && f >= shots[k].frames) f -= shots[k++].frames;
  if (shots.empty()) return;
  const Shot& shot = shots[k];
  const Shot* next = k + 1 < shots.size() ? &shots[k + 1] : nullptr;
  // Cross-fade over the shot's last frames; from black at the start, to
  // black at the end.
  const int span = std::min(fade, shot.frames / 2);
  double into = 0;
  // Never reaches 0 or 1, since the plain frames on both sides do. With span 3 and 10 frames,
  // frames 7, 8 and 9 give 0.25, 0.5 and 0.75.
  if (span > 0 && f >= shot.frames - span) into = (f - (shot.frames - span) + 1.0) / (span + 1.0);
  double light = 1;
  const int total = FrameCount();
  if (span > 0) {
    light = std::min(light, (index + 1.0) / (span + 1.0));
    light = std::min(light, (total - index) / (span + 1.0));
  }
  struct Placed {
    const Overlay* overlay;
    double x, y, alpha;
  };
  // Position and strength are the same for the whole frame, so they are worked out once, outside
  // the pixel loop.
  std::vector<Placed> placed;
  for (const Overlay& o : overlays) {
    const int g = index - o.first;
    if (g < 0 || g >= o.frames) continue;
    const double t = o.frames > 1 ? Ease(static_cast<double>(g) / (o.frames - 1)) : 0.0;
    // With no fades (fade 0) an overlay stands at full strength from its
    // first frame to its last, as a looping movie wants.
    const int ramp = fade > 0 ? std::max(1, std::min(fade, o.frames / 2)) : 0;
    // Rises and falls in equal steps: 5 frames with a ramp of 2 give 1/3, 2/3, 1, 2/3, 1/3.
    const double alpha =
        ramp > 0 ? std::min({1.0, (g + 1.0) / (ramp + 1.0), (o.frames - g) / (ramp + 1.0)}) : 1.0;
    placed.push_back({&o, Mix(o.x0, o.x1, t), Mix(o.y0, o.y1, t), alpha});
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Maps pixel centres to canvas units, so the layout holds at any output size.
      const double cx = (x + 0.5) * canvasWidth / width;
      const double cy = (y + 0.5) * canvasHeight / height;
      Sample s = ShotAt(*this, shot, f, cx, cy);
      if (next != nullptr && into > 0) {
        // The next shot waits at its frame 0 during the fade and starts from there, so its picture
        // does not jump when it takes over.
        const Sample n = ShotAt(*this, *next, 0, cx, cy);
        s = {Mix(s.r, n.r, into), Mix(s.g, n.g, into), Mix(s.b, n.b, into), Mix(s.a, n.a, into)};
      }
      // Over black: the premultiplied colour is the colour.
      double r = s.r, g = s.g, b = s.b;
      for (const Placed& p : placed) {
        // Overlays are not scaled: one picture pixel covers one canvas unit. Later ones in the
        // script cover earlier ones.
        const Sample o = At(pictures[p.overlay->picture], cx - p.x, cy - p.y, Beyond::kClear);
        const double a = o.a * p.alpha;
        // o.r already contains the picture's alpha, so it is multiplied by the fade strength alone
        // and not by a.
        r = r * (1 - a) + o.r * p.alpha;
        g = g * (1 - a) + o.g * p.alpha;
        b = b * (1 - a) + o.b * p.alpha;
      }
      uint8_t* q = &(*rgb)[(static_cast<size_t>(y) * width + x) * 3];
      q[0] = static_cast<uint8_t>(std::clamp(std::lround(r * light), 0L, 255L));
      q[1] = static_cast<uint8_t>(std::clamp(std::lround(g * light), 0L, 255L));
      q[2] = static_cast<uint8_t>(std::clamp(std::lround(b * light), 0L, 255L));
    }
}

bool ReadStory(const std::filesystem::path& file, const std::filesystem::path& pictures,
               Story* story, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read " + file.string();
    return false;
  }
  std::map<std::string, int> loaded;
  // The index of a picture (its colours, and the grey picture of its alpha
  // when one is named), read once.
  auto picture = [&](const std::string& name, const std::string& alpha, int* index) {
    // Neither name can hold a line break, as both come from one line, so two different pairs
    // cannot share a key.
    const std::string key = name + "\n" + alpha;
    if (auto it = loaded.find(key); it != loaded.end()) {
      *index = it->second;
      return true;
    }
    Picture p;
    if (!ReadPicture(pictures / name, PNG_FORMAT_RGBA, 4, &p, error)) return false;
    if (!alpha.empty()) {
      Picture a;
      if (!ReadPicture(pictures / alpha, PNG_FORMAT_GRAY, 1, &a, error)) return false;
      if (a.width != p.width || a.height != p.height) {
        *error = alpha + " is not as large as " + name;
        return false;
      }
      // Both pictures are RGBA by now, so index 3, 7, 11 and so on is the alpha in each.
      for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = a.rgba[i];
    }
    *index = static_cast<int>(story->pictures.size());
    story->pictures.push_back(std::move(p));
    loaded[key] = *index;
    return true;
  };
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "canvas") {
      if (!(words >> story->canvasWidth >> story->canvasHeight) || story->canvasWidth < 1 ||
          story->canvasHeight < 1)
        return Fail(line, "canvas wants WIDTH HEIGHT", error);
    } else if (word == "fade") {
      if (!(words >> story->fade) || story->fade < 0)
        return Fail(line, "fade wants a number of frames", error);
    } else if (word == "shot") {
      std::string name;
      Shot s{};
      if (!(words >> name >> s.frames >> s.from.x >> s.from.y >> s.from.w >> s.from.h >> s.to.x >>
            s.to.y >> s.to.w >> s.to.h) ||
          s.frames < 1)
        return Fail(line, "shot wants FILE FRAMES X0 Y0 W0 H0 X1 Y1 W1 H1", error);
      // Puts the line number in front of the message that the picture loader left in *error.
      if (!picture(name, "", &s.picture)) return Fail(line, *error, error);
      story->shots.push_back(s);
    } else if (word == "overlay") {
      std::string name, alpha;
      Overlay o{};
      if (!(words >> name >> o.first >> o.frames >> o.x0 >> o.y0 >> o.x1 >> o.y1) || o.first < 0 ||
          o.frames < 1)
        return Fail(line, "overlay wants FILE FIRST FRAMES X0 Y0 X1 Y1 [alpha FILE]", error);
      if (words >> word) {
        if (word != "alpha" || !(words >> alpha))
          return Fail(line, "overlay wants FILE FIRST FRAMES X0 Y0 X1 Y1 [alpha FILE]", error);
      }
      if (!picture(name, alpha, &o.picture)) return Fail(line, *error, error);
      story->overlays.push_back(o);
    } else {
      return Fail(line, "unknown statement " + word, error);
    }
    // Catches surplus words after any statement, such as an eleventh value for a shot.
    if (words >> word) return Fail(line, "more than the statement wants: " + word, error);
  }
  if (story->shots.empty()) {
    *error = file.string() + " has no shot";
    return false;
  }
  return true;
}

}  // namespace movgen
