#pragma once
// Text support: UTF-8 decoding, the DejaVu Sans faces, a glyph atlas filled on demand and the text
// layout used by labels.
//
// Glyphs are rasterised with stb_truetype at the pixel size they are shown at (font size × canvas
// scale, rounded), so text stays sharp on a phone and on a desktop window alike. They are packed
// into one atlas texture (coverage in alpha, white colour); when it is full it is cleared and its
// generation bumped, and every label lays itself out again.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/MathTypes.h"
#include "platform/render/Texture.h"

namespace vq {

// --- UTF-8 ---
// Decodes `s`; malformed or overlong sequences and surrogates become U+FFFD.
void DecodeUtf8(std::string_view s, std::vector<char32_t>& out);
std::size_t Utf8Length(std::string_view s);
void AppendUtf8(std::string& s, char32_t cp);
// Removes the last code point (a whole multi-byte sequence).
void Utf8PopBack(std::string& s);
// Keeps at most `maxCodePoints` code points.
void Utf8Truncate(std::string& s, std::size_t maxCodePoints);

enum class FontStyle : std::uint8_t { Normal = 0, Bold = 1 };

// The nine alignments of a label's text inside its rectangle.
enum class TextAnchor : std::uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight
};

struct GlyphBitmap {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // atlas coordinates (v up)
    int width = 0, height = 0;             // pixels
    int left = 0, top = 0;                 // pixel offset of the bitmap's top-left from the pen on the baseline (y up)
    bool empty = true;                     // nothing to draw (space, missing font)
};

class Font {
public:
    static Font& Get();

    // True when the face was found and loaded. Without it labels still lay out (with estimated
    // metrics, so headless layout stays meaningful) but draw nothing.
    bool loaded(FontStyle style = FontStyle::Normal) const;
    const std::string& path(FontStyle style = FontStyle::Normal) const;

    // Metrics in the units of `size` (the em size).
    float Ascent(FontStyle style, float size) const;
    float Descent(FontStyle style, float size) const;  // negative
    float LineHeight(FontStyle style, float size) const;
    float Advance(FontStyle style, char32_t cp, float size);
    float Kerning(FontStyle style, char32_t a, char32_t b, float size);
    // True when the face has a glyph for `cp` (otherwise U+FFFD, or '?', stands in).
    bool HasGlyph(FontStyle style, char32_t cp);

    // The glyph rasterised at `pixelSize`, packed into the atlas on first use.
    const GlyphBitmap& Glyph(FontStyle style, char32_t cp, int pixelSize);
    const TexturePtr& atlas() const { return atlas_; }
    std::uint32_t generation() const { return generation_; }
    // Drops every packed glyph (the atlas was full, or tests want a clean slate).
    void ClearAtlas();

    // Where a face is looked for: $VQ_FONT_DIR, then the standard system font folders.
    static std::string FindFontFile(const std::string& fileName);

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

private:
    Font();
    struct Face;
    struct Metric {
        int glyph = 0;
        float advance = 0;  // font units
    };
    Face* face(FontStyle style) const;
    const Metric& MetricOf(FontStyle style, char32_t cp);
    bool Pack(int w, int h, int& x, int& y);

    std::unique_ptr<Face> faces_[2];
    std::unordered_map<std::uint64_t, Metric> metrics_;
    std::unordered_map<std::uint64_t, GlyphBitmap> glyphs_;
    TexturePtr atlas_;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    std::uint32_t generation_ = 1;
};

struct TextSettings {
    float fontSize = 36.0f;
    FontStyle style = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;          // wrap words at the rectangle's width (else lines overflow sideways)
    bool truncate = false;     // drop lines that do not fit the rectangle's height
    float lineSpacing = 1.0f;  // multiplier of the face's line height
    float pixelScale = 1.0f;   // screen pixels per canvas unit (glyph raster size)
    // Lines that do not wrap and are wider than the rectangle are laid out smaller, down to this
    // size (0: never smaller), and then, with `ellipsis`, cut to end in "…". Neither applies to
    // wrapped text.
    float minFontSize = 0.0f;
    bool ellipsis = false;
};

// One glyph quad, relative to the bottom-left of the label's rectangle, in canvas units.
struct LaidGlyph {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float pixelWidth, pixelHeight;  // bitmap size, for pixel-exact placement
};

struct TextLayout {
    std::vector<LaidGlyph> glyphs;
    int lineCount = 0;
    float preferredWidth = 0;   // widest line
    float preferredHeight = 0;  // lines × line height
    float lineHeight = 0;
    float fontSize = 0;  // the size the text was laid out at (smaller than asked when shrunk to fit)
    // Caret after the last character: x, and the bottom and height of its line.
    float caretX = 0, caretBottom = 0, caretHeight = 0;
};

// Lays out `utf8` in a rectangle of `size` canvas units. `scratch` avoids reallocations.
void LayoutText(std::string_view utf8, const TextSettings& settings, Vector2 size, TextLayout& out,
                std::vector<char32_t>& scratch);

}  // namespace vq
