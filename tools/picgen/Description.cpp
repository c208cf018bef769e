/*
 * Turns the text of a description into a list of pictures, each with the drawing commands between
 * its picture and end lines. ParseDescription takes the text line by line: Tokenize splits a line
 * into words and strings, ParseCommand reads the fixed arguments through an ArgReader, and
 * ReadOptions takes what follows them. A stack of open command lists decides where a new command
 * goes, which lets repeats nest. Parsing stops at the first error, whose message gets the line
 * number in front.
 */
#include "Description.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace picgen {

namespace {

constexpr double kCoordinateLimit = 100000;
// The error texts in ParseDescription and ParseCommand spell out 8192 and 1024, so a new limit has
// to be carried over there.
constexpr int kMaxSide = 8192;
constexpr int kMaxRepeat = 1024;

// The flag keeps apart tokens with the same text: 12 in quotes is a string and is not taken as a
// number, colour or keyword.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line into words and quoted strings; false on an unterminated
// string or a bad escape.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    // A # opens a comment only where a word could start and only before a blank or the line's end.
    // #ff0000 therefore stays a word, and colours need no quotes.
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t' ||
                            line[i + 1] == '\r')) {
      return true;  // a comment
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) {
          *error = "unterminated string";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) {
            *error = "bad escape in a string (only \\\" and \\\\)";
            return false;
          }
          // Steps over the backslash, so an escaped quote is stored and does not end the string.
          ++i;
        }
        t.text.push_back(line[i]);
      }
      ++i;
      tokens->push_back(std::move(t));
    } else {
      Token t;
      // A quote ends a word too: ab"cd" gives the word ab and the string cd.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '"')
        t.text.push_back(line[i++]);
      tokens->push_back(std::move(t));
    }
  }
  return true;
}

// True for a finite decimal that fills the whole token. value may be null when only the kind of
// token matters, as in the polygon loop.
bool IsNumber(const Token& t, double* value) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  // strtod also takes hexadecimal and exponents; the form has plain decimals.
  for (char c : t.text)
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.') return false;
  if (value) *value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes transparent, #rrggbb or #rrggbbaa. Alpha starts at 1 and is replaced only by a fourth
// pair: #ff800040 gives 1, 128/255, 0 and 64/255. A failure leaves *colour unchanged.
bool ParseColour(const Token& t, Colour* colour) {
  if (t.quoted) return false;
  if (t.text == "transparent") {
    *colour = Colour{};
    return true;
  }
  if (t.text.size() != 7 && t.text.size() != 9) return false;
  if (t.text[0] != '#') return false;
  float parts[4] = {0, 0, 0, 1};
  for (size_t k = 0; k * 2 + 1 < t.text.size(); ++k) {
    const int hi = HexDigit(t.text[1 + 2 * k]), lo = HexDigit(t.text[2 + 2 * k]);
    if (hi < 0 || lo < 0) return false;
    parts[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  *colour = Colour{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Allows 1 to 64 letters, digits, _, - and dots, without a leading dot, so a name cannot hold a
// slash or a blank.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

// Reads the arguments of one command line after its keyword.
class ArgReader {
 public:
  // The tokens and the error string are not copied and must outlive the reader. *error has to
  // start out empty, because Fail writes only into an empty string.
  ArgReader(const std::vector<Token>& tokens, std::string* error)
      : m_tokens(tokens), m_error(error) {}

  bool AtEnd() const { return m_at >= m_tokens.size(); }
  // Call it only while AtEnd() is false.
  const Token& Peek() const { return m_tokens[m_at]; }
  // The first message wins, so a caller may add a general one after a failed read without hiding
  // the exact cause. "repeat 0" reports the count as out of range, while "repeat 2.5" passes
  // Number and gets the whole-number message.
  bool Fail(const std::string& message) {
    if (m_error->empty()) *m_error = message;
    return false;
  }

  // Reads a number from low to high, both included, and moves on only if it is good. *value may
  // already have changed when the range check fails.
  bool Number(const char* what, double* value, double low = -kCoordinateLimit,
              double high = kCoordinateLimit) {
    if (AtEnd()) return Fail(std::string("missing ") + what);
    if (!IsNumber(m_tokens[m_at], value))
      return Fail(std::string("bad ") + what + " \"" + m_tokens[m_at].text + "\"");
    if (*value < low || *value > high)
      return Fail(std::string(what) + " " + m_tokens[m_at].text + " out of range");
    ++m_at;
    return true;
  }
  bool Numbers(std::initializer_list<const char*> whats, std::vector<double>* out) {
    for (const char* what : whats) {
      double v;
      if (!Number(what, &v)) return false;
      out->push_back(v);
    }
    return true;
  }
  bool Size(const char* what, std::vector<double>* out) {
    double v;
    if (!Number(what, &v, 0)) return false;
    out->push_back(v);
    return true;
  }
  bool ColourArg(const char* what, Colour* colour) {
    if (AtEnd()) return Fail(std::string("missing ") + what);
    if (!ParseColour(m_tokens[m_at], colour))
      return Fail(std::string("bad colour \"") + m_tokens[m_at].text + "\"");
    ++m_at;
    return true;
  }
  // Reads a gradient keyword with two colours, or else a single colour. A quoted token is never
  // taken for a gradient keyword; it goes on to ColourArg, which refuses it. A solid paint leaves
  // paint->to as it was.
  bool PaintArg(Paint* paint) {
    if (AtEnd()) return Fail("missing paint");
    const std::string& word = m_tokens[m_at].quoted ? std::string() : m_tokens[m_at].text;
    static const std::map<std::string, Paint::Kind> kGradients = {
        {"vgrad", Paint::kVertical}, {"hgrad", Paint::kHorizontal}, {"rgrad", Paint::kRadial}};
    auto gradient = kGradients.find(word);
    if (gradient == kGradients.end()) {
      paint->kind = Paint::kSolid;
      return ColourArg("paint", &paint->from);
    }
    ++m_at;
    paint->kind = gradient->second;
    return ColourArg("gradient colour", &paint->from) && ColourArg("gradient colour", &paint->to);
  }
  // With quotedToo a string is accepted as well, which lets a font name contain blanks.
  bool Word(const char* what, std::string* out, bool quotedToo) {
    if (AtEnd()) return Fail(std::string("missing ") + what);
    if (m_tokens[m_at].quoted && !quotedToo) return Fail(std::string("bad ") + what);
    *out = m_tokens[m_at++].text;
    return true;
  }
  bool String(const char* what, std::string* out) {
    if (AtEnd() || !m_tokens[m_at].quoted)
      return Fail(std::string("missing ") + what + " (a quoted string)");
    *out = m_tokens[m_at++].text;
    return true;
  }
  void Skip() { ++m_at; }

 private:
  const std::vector<Token>& m_tokens;
  std::string* m_error;
  // Starts at 1 because token 0 is the command's keyword.
  size_t m_at = 1;
};

// The options after a command's positional arguments.
bool ReadOptions(ArgReader& args, const std::set<std::string>& allowed, Command* c) {
  // Options may come in any order, and a repeated one overwrites the earlier value. mode is
  // accepted for every command that gets here, the others only if they are in allowed.
  while (!args.AtEnd()) {
    const Token& t = args.Peek();
    if (t.quoted || (!allowed.count(t.text) && t.text != "mode"))
      return args.Fail("unexpected \"" + t.text + "\"");
    const std::string option = t.text;
    args.Skip();
    double v;
    if (option == "mode") {
      std::string mode;
      if (!args.Word("mode", &mode, false)) return false;
      if (mode != "replace" && mode != "over") return args.Fail("mode is replace or over");
      c->replace = mode == "replace";
    } else if (option == "radius") {
      if (!args.Number("radius", &c->radius, 0)) return false;
    } else if (option == "stroke") {
      if (!args.Number("stroke", &c->stroke, 0)) return false;
      if (c->stroke == 0) return args.Fail("stroke must be above 0");
    } else if (option == "font") {
      if (!args.Word("font", &c->font, true)) return false;
      if (c->font.empty()) return args.Fail("empty font name");
    } else if (option == "align") {
      std::string align;
      if (!args.Word("alignment", &align, false)) return false;
      if (align == "left")
        c->align = -1;
      else if (align == "center")
        c->align = 0;
      else if (align == "right")
        c->align = 1;
      else
        return args.Fail("align is left, center or right");
    } else if (option == "vertical") {
      c->vertical = true;
    } else if (option == "pose") {
      if (!args.Number("pose", &v, 0, 2) || v != std::floor(v))
        return args.Fail("pose is 0, 1 or 2");
      c->pose = static_cast<int>(v);
    }
  }
  return true;
}

// Fills c from one line, which must have at least one token. The keyword picks the fixed arguments
// and the options allowed after them. c->numbers holds bare values in the order of the line, such
// as x, y, width, height for rect, so a new argument must not shift the existing places.
bool ParseCommand(const std::vector<Token>& tokens, Command* c, std::string* error) {
  ArgReader args(tokens, error);
  const std::string& word = tokens[0].text;
  std::set<std::string> options;
  if (word == "fill") {
    c->kind = Command::kFill;
    if (!args.PaintArg(&c->paint)) return false;
  } else if (word == "rect") {
    c->kind = Command::kRect;
    if (!args.Numbers({"x", "y"}, &c->numbers) || !args.Size("width", &c->numbers) ||
        !args.Size("height", &c->numbers) || !args.PaintArg(&c->paint))
      return false;
    options = {"radius", "stroke"};
  } else if (word == "ellipse") {
    c->kind = Command::kEllipse;
    if (!args.Numbers({"centre x", "centre y"}, &c->numbers) || !args.Size("radius", &c->numbers) ||
        !args.Size("radius", &c->numbers) || !args.PaintArg(&c->paint))
      return false;
    options = {"stroke"};
  } else if (word == "line") {
    c->kind = Command::kLine;
    if (!args.Numbers({"x1", "y1", "x2", "y2"}, &c->numbers) || !args.Size("width", &c->numbers) ||
        !args.PaintArg(&c->paint))
      return false;
  } else if (word == "polygon") {
    c->kind = Command::kPolygon;
    // The paint comes first because the number of points is open: coordinates run until a token
    // that is no number, and the options start there.
    if (!args.PaintArg(&c->paint)) return false;
    while (!args.AtEnd() && IsNumber(args.Peek(), nullptr))
      if (!args.Numbers({"coordinate"}, &c->numbers)) return false;
    if (c->numbers.size() % 2 != 0) return args.Fail("odd number of polygon coordinates");
    if (c->numbers.size() < 6) return args.Fail("a polygon needs at least 3 points");
  } else if (word == "text") {
    c->kind = Command::kText;
    c->align = -1;
    double size;
    if (!args.Numbers({"x", "y"}, &c->numbers) || !args.Number("size", &size, 1, 1000) ||
        !args.PaintArg(&c->paint) || !args.String("text", &c->text))
      return false;
    c->numbers.push_back(size);
    options = {"font", "align", "vertical"};
  } else if (word == "figure") {
    c->kind = Command::kFigure;
    c->colours.resize(3);
    double height;
    if (!args.Numbers({"x", "bottom"}, &c->numbers) || !args.Number("height", &height, 1) ||
        !args.ColourArg("clothes colour", &c->colours[0]) ||
        !args.ColourArg("hair colour", &c->colours[1]) ||
        !args.ColourArg("skin colour", &c->colours[2]))
      return false;
    c->numbers.push_back(height);
    options = {"pose"};
  } else if (word == "image") {
    c->kind = Command::kImage;
    if (!args.Word("picture name", &c->text, false) || !args.Numbers({"x", "y"}, &c->numbers))
      return false;
  } else if (word == "repeat") {
    c->kind = Command::kRepeat;
    double count;
    if (!args.Number("count", &count, 1, kMaxRepeat) || count != std::floor(count))
      return args.Fail("repeat count is a whole number 1..1024");
    c->numbers.push_back(count);
    if (!args.Numbers({"dx", "dy"}, &c->numbers)) return false;
    // repeat takes no options, not even mode. It returns before ReadOptions and so has to check
    // for leftover tokens itself.
    if (!args.AtEnd()) return args.Fail("unexpected \"" + args.Peek().text + "\"");
    return true;
  } else {
    *error = "unknown command \"" + word + "\"";
    return false;
  }
  return ReadOptions(args, options, c);
}

}  // namespace

// Returns the words that the picture line accepts; keep them in step with kFormats in
// ParseDescription.
const char* FormatName(Format format) {
  switch (format) {
    case Format::kRgb: return "rgb";
    case Format::kRgba: return "rgba";
    case Format::kGray: return "gray";
    case Format::kRgbAlpha: return "rgb+alpha";
  }
  return "?";
}

// Returns false at the first error, with the message as "LINE: text"; pictures then still holds
// what was read up to there. An empty text is valid and gives no pictures.
bool ParseDescription(const std::string& text, std::vector<Picture>* pictures, std::string* error) {
  pictures->clear();
  std::set<std::string> names;
  // These pointers lead into vectors that may move their elements when they grow. They stay valid
  // because a picture is added only while open is empty, and because a list gets no new commands
  // while a repeat inside it is open.
  std::vector<std::vector<Command>*> open;  // the picture's list, then open repeats
  int lineNumber = 0;
  size_t at = 0;
  auto fail = [&](const std::string& message) {
    *error = std::to_string(lineNumber) + ": " + message;
    return false;
  };
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (line.find('\0') != std::string::npos) return fail("NUL byte in the text");
    std::vector<Token> tokens;
    std::string message;
    if (!Tokenize(line, &tokens, &message)) return fail(message);
    if (tokens.empty()) continue;
    if (tokens[0].quoted) return fail("a line starts with a command, not a string");
    const std::string& word = tokens[0].text;
    if (word == "picture") {
      if (!open.empty()) return fail("picture inside a picture (missing end)");
      if (tokens.size() != 5) return fail("picture NAME WIDTH HEIGHT FORMAT");
      Picture p;
      p.line = lineNumber;
      p.name = tokens[1].text;
      if (tokens[1].quoted || !ValidName(p.name))
        return fail("bad picture name \"" + p.name + "\"");
      if (!names.insert(p.name).second) return fail("picture \"" + p.name + "\" defined twice");
      double w, h;
      if (!IsNumber(tokens[2], &w) || !IsNumber(tokens[3], &h) || w != std::floor(w) ||
          h != std::floor(h) || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return fail("width and height are whole numbers 1..8192");
      p.width = static_cast<int>(w);
      p.height = static_cast<int>(h);
      static const std::map<std::string, Format> kFormats = {{"rgb", Format::kRgb},
                                                             {"rgba", Format::kRgba},
                                                             {"gray", Format::kGray},
                                                             {"rgb+alpha", Format::kRgbAlpha}};
      auto format = kFormats.find(tokens[4].text);
      if (tokens[4].quoted || format == kFormats.end())
        return fail("format is rgb, rgba, gray or rgb+alpha");
      p.format = format->second;
      pictures->push_back(std::move(p));
      open.push_back(&pictures->back().commands);
      continue;
    }
    if (open.empty()) return fail("\"" + word + "\" outside a picture");
    if (word == "end") {
      if (tokens.size() != 1) return fail("unexpected \"" + tokens[1].text + "\"");
      // Closes the innermost list: a repeat if one is open, else the picture.
      open.pop_back();
      continue;
    }
    Command c;
    c.line = lineNumber;
    if (!ParseCommand(tokens, &c, &message)) return fail(message);
    if (c.kind == Command::kImage) {
      bool earlier = false;
      // The last entry is the picture being read and is left out, so a picture cannot draw itself
      // or a later one, and no cycles can arise.
      for (size_t i = 0; i + 1 < pictures->size(); ++i) earlier |= (*pictures)[i].name == c.text;
      if (!earlier) return fail("no earlier picture \"" + c.text + "\"");
    }
    open.back()->push_back(std::move(c));
    // Commands after a repeat go into its body until the matching end. The address is taken from
    // the copy in the list, because c is gone after this round.
    if (open.back()->back().kind == Command::kRepeat) open.push_back(&open.back()->back().body);
  }
  if (!open.empty()) {
    // Points the message at the line where the picture starts instead of the last line of the
    // text.
    lineNumber = pictures->back().line;
    return fail("picture \"" + pictures->back().name + "\" has no end");
  }
  return true;
}

}  // namespace picgen
