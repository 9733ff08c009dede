/*
 * Turns UTF-8 text into positioned glyph quads whose pixels lie in one shared atlas texture.
 * LayoutText decodes the text to code points, breaks them into lines, shrinks or cuts lines that
 * may not wrap, then walks a pen along each line and asks the Font singleton for glyphs. Font
 * caches metrics in font units, valid at any size, and rasterises bitmaps on first use for each
 * style and pixel size. A full atlas is wiped and its generation raised, which makes earlier
 * texture coordinates stale, so whoever keeps them must compare generations and lay out again.
 */
#include "platform/ui/Font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/core/Log.h"

namespace vq {

// ---------------------------------------------------------------- UTF-8

void DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
    // Malformed input never stops the decoding: each bad piece becomes U+FFFD and at least one
    // byte is consumed, so the loop always ends.
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        // `min` is the smallest code point that needs this many bytes; a smaller result is an
        // overlong form and is rejected below.
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(0xFFFD);  // stray continuation byte or invalid lead
            ++i;
            continue;
        }
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        int k = 1;
        for (; k < len && i + static_cast<std::size_t>(k) < n; ++k) {
            const unsigned char cc = p[i + static_cast<std::size_t>(k)];
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (k < len) {  // truncated sequence: replace what was read, resume at the offending byte
            out.push_back(0xFFFD);
            i += static_cast<std::size_t>(k);
            continue;
        }
        // The sequence is complete here, so an overlong form, a surrogate or a value past U+10FFFF
        // gives one replacement for all its bytes. C0 80 yields a single U+FFFD, not a zero.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
}

// Counts the bytes that are not continuation bytes, which equals the number of code points in
// well-formed text. For malformed text it can differ from what DecodeUtf8 produces: a stray
// continuation byte counts as nothing here but decodes to one U+FFFD.
std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Code points that UTF-8 cannot carry are written as U+FFFD, that is EF BF BD, so the appended
// bytes are well-formed.
void AppendUtf8(std::string& s, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Removes the last code point by stepping back over continuation bytes to its lead byte. The guard
// stops after three steps, the most a valid sequence has, so a malformed tail loses at most four
// bytes per call.
void Utf8PopBack(std::string& s) {
    if (s.empty()) return;
    std::size_t i = s.size() - 1;
    int guard = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && guard < 3) {
        --i;
        ++guard;
    }
    s.erase(i);
}

// Cuts at the lead byte of the first code point beyond the limit, so no sequence is split. With
// "aé" and a limit of 1, the lead byte of é at index 1 finds the count already at 1, and the
// string becomes "a".
void Utf8Truncate(std::string& s, std::size_t maxCodePoints) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == maxCodePoints) {
                s.erase(i);
                return;
            }
            ++count;
        }
    }
}

// ---------------------------------------------------------------- faces

struct Font::Face {
    std::string path;
    // The whole file stays in memory because `info` points into these bytes; they must live
    // unchanged as long as `info` is used.
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;
    float emScale = 0;  // font units → em
    // Drawn for characters the face lacks; 0 when the face has neither U+FFFD nor a question mark.
    int fallbackGlyph = 0;
};

namespace {
constexpr int kAtlasSize = 1024;
constexpr int kMaxRasterPixels = 256;  // bigger text is drawn from a 256 px raster, scaled

const char* FaceFile(FontStyle s) { return s == FontStyle::Bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf"; }

// The size is left out of the key because metrics are stored in font units. The code point fills
// the low 32 bits and the style sits above them.
std::uint64_t MetricKey(FontStyle s, char32_t cp) {
    return (static_cast<std::uint64_t>(s) << 32) | static_cast<std::uint64_t>(cp);
}
// The pixel size takes bits 32 to 47 and the style starts at bit 48. Glyph clamps the size to 256
// before calling this, so it cannot spill into the style bits.
std::uint64_t GlyphKey(FontStyle s, char32_t cp, int px) {
    return (static_cast<std::uint64_t>(s) << 48) | (static_cast<std::uint64_t>(px) << 32) | cp;
}
}  // namespace

// Returns the first candidate that can be opened, with the folder from the environment ahead of
// the system ones, or an empty string when none opens.
std::string Font::FindFontFile(const std::string& fileName) {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("VQ_FONT_DIR"); env && *env) dirs.emplace_back(env);
    // Standard system font folders (Debian's fonts-dejavu-core first).
    dirs.emplace_back("/usr/share/fonts/truetype/dejavu");
    dirs.emplace_back("/usr/share/fonts/dejavu");
    dirs.emplace_back("/usr/share/fonts/TTF");
    dirs.emplace_back("/usr/local/share/fonts");
    for (const auto& d : dirs) {
        std::string p = d + "/" + fileName;
        if (std::ifstream(p, std::ios::binary).good()) return p;
    }
    return {};
}

// Built on the first call, so the font files are read and the atlas is allocated only once text is
// first needed.
Font& Font::Get() {
    static Font font;
    return font;
}

Font::Font() {
    atlas_ = std::make_shared<Texture2D>("ui-glyphs", kAtlasSize, kAtlasSize);
    atlas_->filter = TextureFilter::Linear;
    // White colour, coverage in alpha: right whether the renderer samples alpha only or all of RGBA.
    for (std::size_t i = 0; i < atlas_->pixels.size(); i += 4) atlas_->pixels[i] = atlas_->pixels[i + 1] = atlas_->pixels[i + 2] = 255;
    // A face that fails to load leaves its slot null and the loop goes on, so one missing file
    // does not cost the other style.
    for (int i = 0; i < 2; ++i) {
        const auto style = static_cast<FontStyle>(i);
        const std::string path = FindFontFile(FaceFile(style));
        if (path.empty()) {
            Log::Error("UI: font {} not found (install fonts-dejavu-core or set VQ_FONT_DIR); text will not draw",
                       FaceFile(style));
            continue;
        }
        auto f = std::make_unique<Face>();
        f->path = path;
        std::ifstream in(path, std::ios::binary);
        f->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // An empty file is caught before stb_truetype reads its header; the offset is also
        // negative for data it does not recognise as a font.
        const int offset = f->data.empty() ? -1 : stbtt_GetFontOffsetForIndex(f->data.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&f->info, f->data.data(), offset)) {
            Log::Error("UI: font file {} is not a usable TrueType font; text will not draw", path);
            continue;
        }
        stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->lineGap);
        // The size of one font unit in ems: with 2048 units per em this is 1/2048. Multiplying a
        // metric by it and by the text size gives layout units.
        f->emScale = stbtt_ScaleForMappingEmToPixels(&f->info, 1.0f);
        f->fallbackGlyph = stbtt_FindGlyphIndex(&f->info, 0xFFFD);
        if (f->fallbackGlyph == 0) f->fallbackGlyph = stbtt_FindGlyphIndex(&f->info, '?');
        faces_[i] = std::move(f);
    }
}

Font::~Font() = default;

// A style without its own face borrows the face in slot 0. The result is still null when that one
// is missing too, so callers have to check it.
Font::Face* Font::face(FontStyle style) const {
    Face* f = faces_[static_cast<int>(style)].get();
    return f ? f : faces_[0].get();
}

// Looks at the style's own slot, without the borrowing that face() does; path() does the same.
bool Font::loaded(FontStyle style) const { return faces_[static_cast<int>(style)] != nullptr; }

const std::string& Font::path(FontStyle style) const {
    static const std::string none;
    const Face* f = faces_[static_cast<int>(style)].get();
    return f ? f->path : none;
}

// Without a face this and the next two methods return fixed fractions of the size, so layout still
// yields usable line heights and caret positions.
float Font::Ascent(FontStyle style, float size) const {
    const Face* f = face(style);
    return f ? static_cast<float>(f->ascent) * f->emScale * size : 0.8f * size;
}
// Negative for a font that reaches below the baseline, since y grows upwards; LayoutText adds it
// to the baseline to find the bottom of the caret.
float Font::Descent(FontStyle style, float size) const {
    const Face* f = face(style);
    return f ? static_cast<float>(f->descent) * f->emScale * size : -0.2f * size;
}
float Font::LineHeight(FontStyle style, float size) const {
    const Face* f = face(style);
    return f ? static_cast<float>(f->ascent - f->descent + f->lineGap) * f->emScale * size : 1.15f * size;
}

// Looks up glyph index and advance once per style and character, then serves them from the cache.
// Characters missing from the face get the fallback glyph together with its advance, so measuring
// and drawing agree.
const Font::Metric& Font::MetricOf(FontStyle style, char32_t cp) {
    const std::uint64_t key = MetricKey(style, cp);
    auto it = metrics_.find(key);
    if (it != metrics_.end()) return it->second;
    Metric m;
    if (Face* f = face(style)) {
        // A tab is measured as one space; other control characters keep the default metric and are
        // not looked up.
        if (cp >= 0x20 || cp == '\t') {
            m.glyph = stbtt_FindGlyphIndex(&f->info, cp == '\t' ? ' ' : static_cast<int>(cp));
            if (m.glyph == 0) m.glyph = f->fallbackGlyph;
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&f->info, m.glyph, &adv, &lsb);
            m.advance = static_cast<float>(adv);
        }
    } else if (cp >= 0x20) {
        m.advance = 0.55f;  // estimated: font units are em here
    }
    return metrics_.emplace(key, m).first->second;
}

// Asks the face directly instead of using MetricOf, which would hide a missing character behind
// the fallback glyph.
bool Font::HasGlyph(FontStyle style, char32_t cp) {
    Face* f = face(style);
    return f && stbtt_FindGlyphIndex(&f->info, static_cast<int>(cp)) != 0;
}

// Scales the cached advance: 1024 units in a 2048-unit font at size 40 give 20. Without a face the
// cached estimate is already in ems, hence the factor 1.
float Font::Advance(FontStyle style, char32_t cp, float size) {
    const Metric& m = MetricOf(style, cp);
    const Face* f = face(style);
    return m.advance * (f ? f->emScale : 1.0f) * size;
}

// The adjustment to add between `a` and `b`, in the same units as Advance. Control characters
// never kern, and neither does text without a face.
float Font::Kerning(FontStyle style, char32_t a, char32_t b, float size) {
    Face* f = face(style);
    if (!f || a < 0x20 || b < 0x20) return 0.0f;
    const int ga = MetricOf(style, a).glyph, gb = MetricOf(style, b).glyph;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&f->info, ga, gb)) * f->emScale * size;
}

// Drops the glyph cache along with the pixels, because its entries hold texture coordinates into
// them. References returned by Glyph before this call are dead, and the raised generation tells
// holders of copied coordinates that these are stale.
void Font::ClearAtlas() {
    glyphs_.clear();
    std::fill(atlas_->pixels.begin(), atlas_->pixels.end(), std::uint8_t{0});
    // Keep the colour white so that a renderer sampling RGBA (not only alpha) still gets white text.
    for (std::size_t i = 0; i < atlas_->pixels.size(); i += 4) atlas_->pixels[i] = atlas_->pixels[i + 1] = atlas_->pixels[i + 2] = 255;
    shelfX_ = 1;
    shelfY_ = 1;
    shelfH_ = 0;
    ++generation_;
    atlas_->MarkChanged();
}

// Fills the atlas in shelves, left to right, and starts a new shelf above the tallest glyph of the
// current one. The one-pixel gaps keep linear filtering from picking up a neighbour. At shelfX_
// 1000 a glyph 30 wide would need 1031 of 1024 pixels, so it opens a new shelf. Returns false when
// no height is left.
bool Font::Pack(int w, int h, int& x, int& y) {
    // Too large even for an empty atlas, counting the border on one side and the gap on the other.
    if (w + 2 > kAtlasSize || h + 2 > kAtlasSize) return false;
    if (shelfX_ + w + 1 > kAtlasSize) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > kAtlasSize) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

// Returns the cached bitmap entry or rasterises it now. Any call may clear the atlas, so the
// reference should be used before the next one. Blank characters are cached as well, without
// taking atlas space.
const GlyphBitmap& Font::Glyph(FontStyle style, char32_t cp, int pixelSize) {
    // Clamping comes before the key is built, so all sizes above the limit share one entry.
    pixelSize = std::clamp(pixelSize, 1, kMaxRasterPixels);
    const std::uint64_t key = GlyphKey(style, cp, pixelSize);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    GlyphBitmap g;
    Face* f = face(style);
    const Metric& m = MetricOf(style, cp);
    if (f && m.glyph != 0 && cp > 0x20) {
        const float scale = f->emScale * static_cast<float>(pixelSize);
        int x0, y0, x1, y1;
        // The box is relative to the pen on the baseline with y pointing down, so y0 is negative
        // for parts above the baseline; `top` flips the sign.
        stbtt_GetGlyphBitmapBox(&f->info, m.glyph, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        int ax = 0, ay = 0;
        if (w > 0 && h > 0) {
            if (!Pack(w, h, ax, ay)) {
                ClearAtlas();  // full: start over; labels notice the new generation and lay out again
                // The entry goes into the freshly cleared cache without a bitmap, so asking for
                // this glyph again does not clear the atlas again.
                if (!Pack(w, h, ax, ay)) return glyphs_.emplace(key, g).first->second;
            }
            std::vector<unsigned char> bmp(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            stbtt_MakeGlyphBitmap(&f->info, bmp.data(), w, h, w, scale, scale, m.glyph);
            // stb rows run top to bottom; the atlas runs bottom to top like every Texture2D.
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) atlas_->At(ax + c, ay + h - 1 - r)[3] = bmp[static_cast<std::size_t>(r * w + c)];
            atlas_->MarkChanged();
            g.width = w;
            g.height = h;
            g.left = x0;
            g.top = -y0;
            g.u0 = static_cast<float>(ax) / kAtlasSize;
            g.u1 = static_cast<float>(ax + w) / kAtlasSize;
            g.v0 = static_cast<float>(ay) / kAtlasSize;
            g.v1 = static_cast<float>(ay + h) / kAtlasSize;
            g.empty = false;
        }
    }
    return glyphs_.emplace(key, g).first->second;
}

// ---------------------------------------------------------------- layout

namespace {
struct LineSpan {
    // Half-open range of indices into the decoded code points; a newline belongs to no span.
    int begin, end;
    float width;       // without trailing spaces (alignment)
    float fullWidth;   // with them (caret)
};

void BreakLines(const std::vector<char32_t>& cps, const TextSettings& s, float maxWidth, Font& font,
                std::vector<LineSpan>& lines) {
    // Greedy wrapping: characters are added until one would cross `maxWidth`, then the line ends
    // at its last space. At least one line always results, even for empty text, which gives the
    // caret a line to stand on.
    lines.clear();
    const int n = static_cast<int>(cps.size());
    auto measure = [&](int b, int e, bool trim) {
        if (trim)
            while (e > b && (cps[static_cast<size_t>(e - 1)] == ' ' || cps[static_cast<size_t>(e - 1)] == '\t')) --e;
        float w = 0;
        for (int i = b; i < e; ++i) {
            w += font.Advance(s.style, cps[static_cast<size_t>(i)], s.fontSize);
            if (i > b) w += font.Kerning(s.style, cps[static_cast<size_t>(i - 1)], cps[static_cast<size_t>(i)], s.fontSize);
        }
        return w;
    };
    auto push = [&](int b, int e) { lines.push_back({b, e, measure(b, e, true), measure(b, e, false)}); };
    int lineStart = 0, lastSpace = -1;
    float x = 0;
    for (int i = 0; i < n; ++i) {
        const char32_t c = cps[static_cast<size_t>(i)];
        if (c == '\n') {
            push(lineStart, i);
            lineStart = i + 1;
            x = 0;
            lastSpace = -1;
            continue;
        }
        float adv = font.Advance(s.style, c, s.fontSize);
        if (i > lineStart) adv += font.Kerning(s.style, cps[static_cast<size_t>(i - 1)], c, s.fontSize);
        // A space never causes a break, so trailing spaces may hang past the edge. `i > lineStart`
        // keeps at least one character on each wrapped line, however narrow the rectangle, and the
        // small slack absorbs rounding when the text fits exactly.
        if (s.wrap && c != ' ' && i > lineStart && x + adv > maxWidth + 0.01f) {
            // The space at the break is dropped. With characters 10 wide and a limit of 45, "aa
            // bb" overflows at the second b: the line [0, 2) is pushed and the next one starts at
            // index 3.
            if (lastSpace >= lineStart) {
                push(lineStart, lastSpace);
                lineStart = lastSpace + 1;
            } else {
                push(lineStart, i);  // one word wider than the rectangle: break inside it
                lineStart = i;
            }
            lastSpace = -1;
            // Characters between the space and `i` have moved to the new line, so their width is
            // measured again; in that example x becomes 10. The advance is redone as well, since a
            // character that now starts a line has no kerning before it.
            x = measure(lineStart, i, false);
            adv = font.Advance(s.style, c, s.fontSize) +
                  (i > lineStart ? font.Kerning(s.style, cps[static_cast<size_t>(i - 1)], c, s.fontSize) : 0.0f);
        }
        if (c == ' ') lastSpace = i;
        x += adv;
    }
    push(lineStart, n);
}
}  // namespace

namespace {
// Uses the widths without trailing spaces, so invisible spaces never make FitLines shrink or cut a
// line.
float WidestLine(const std::vector<LineSpan>& lines) {
    float w = 0;
    for (const LineSpan& L : lines) w = std::max(w, L.width);
    return w;
}

// Lines that do not wrap but are wider than `maxWidth`: first a smaller size, down to `minFontSize`
// (in whole pixels, so the glyphs stay crisp), then each line still too wide cut to end in "…".
// Rewrites `cps` and `lines` and the font size in `s`.
void FitLines(std::vector<char32_t>& cps, TextSettings& s, float maxWidth, Font& font, std::vector<LineSpan>& lines) {
    constexpr char32_t kEllipsis = 0x2026;
    const float slack = 0.01f;
    if (s.minFontSize > 0 && s.minFontSize < s.fontSize) {
        const float widest = WidestLine(lines);
        if (widest > maxWidth + slack) {
            // Advances and kerning grow in proportion to the size, so one ratio suffices: size 40
            // with a widest line of 500 in 400 gives 32.
            float fit = s.fontSize * std::max(0.0f, maxWidth) / widest;
            // Rounds down to a whole pixel size so the text does not grow past the limit again:
            // 31.2 at scale 1.5 is 46.8 px, becomes 46 and gives about 30.67. The tiny addend
            // keeps an exact value from losing a pixel to float error.
            if (s.pixelScale > 0) fit = std::floor(fit * s.pixelScale + 1e-3f) / s.pixelScale;
            s.fontSize = std::max(s.minFontSize, fit);
            // The spans still carry widths from the old size and have to be measured again before
            // the ellipsis test.
            BreakLines(cps, s, maxWidth, font, lines);
        }
    }
    if (!s.ellipsis || WidestLine(lines) <= maxWidth + slack) return;
    const float mark = font.Advance(s.style, kEllipsis, s.fontSize);
    std::vector<char32_t> cut;
    cut.reserve(cps.size() + lines.size());
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const LineSpan& L = lines[li];
        // Spans leave newlines out, so they are put back here; without them the final BreakLines
        // would join the lines.
        if (li > 0) cut.push_back('\n');
        if (L.width <= maxWidth + slack) {
            cut.insert(cut.end(), cps.begin() + L.begin, cps.begin() + L.end);
            continue;
        }
        // The longest head that leaves room for the mark; spaces before the mark are dropped.
        float w = 0;
        int end = L.begin;
        for (int i = L.begin; i < L.end; ++i) {
            const char32_t c = cps[static_cast<std::size_t>(i)];
            float adv = font.Advance(s.style, c, s.fontSize);
            if (i > L.begin) adv += font.Kerning(s.style, cps[static_cast<std::size_t>(i - 1)], c, s.fontSize);
            // Room for the mark is reserved at every step. With characters and mark 10 wide and a
            // limit of 45, three characters fit, since a fourth would need 50.
            if (w + adv + mark > maxWidth + slack) break;
            w += adv;
            end = i + 1;
        }
        while (end > L.begin && (cps[static_cast<std::size_t>(end - 1)] == ' ' || cps[static_cast<std::size_t>(end - 1)] == '\t'))
            --end;
        cut.insert(cut.end(), cps.begin() + L.begin, cps.begin() + end);
        // A rectangle too narrow for even the mark shows nothing of the line.
        if (mark <= maxWidth + slack) cut.push_back(kEllipsis);
    }
    cps.swap(cut);
    // The old spans index the uncut text, so they are rebuilt for the new one.
    BreakLines(cps, s, maxWidth, font, lines);
}
}  // namespace

void LayoutText(std::string_view utf8, const TextSettings& settings, Vector2 size, TextLayout& out,
                std::vector<char32_t>& scratch) {
    Font& font = Font::Get();
    static std::vector<LineSpan> lines;  // main thread only, like the whole UI
    // Glyph may clear the atlas halfway through a text, which spoils the coordinates of quads
    // already made. A changed generation triggers one more pass, and the limit of two keeps a text
    // that overflows the atlas from looping.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint32_t gen = font.generation();
        // FitLines alters both the settings and the decoded text, so each pass starts again from
        // the caller's originals.
        TextSettings s = settings;
        DecodeUtf8(utf8, scratch);
        out.glyphs.clear();
        BreakLines(scratch, s, size.x, font, lines);
        if (!s.wrap) FitLines(scratch, s, size.x, font, lines);
        out.fontSize = s.fontSize;
        const float asc = font.Ascent(s.style, s.fontSize);
        const float desc = font.Descent(s.style, s.fontSize);
        const float lh = font.LineHeight(s.style, s.fontSize) * s.lineSpacing;
        std::size_t kept = lines.size();
        if (s.truncate && lh > 0) {
            // Only whole lines are kept: a height of 100 with lines of 30 keeps 3. The lower bound
            // of 0 matters because a negative value must not be cast to an unsigned type.
            const auto fit = static_cast<std::size_t>(std::max(0.0f, std::floor((size.y + 0.01f) / lh)));
            kept = std::min(kept, fit);
        }
        out.lineHeight = lh;
        // BreakLines returns one line for empty text too, so the count is forced to 0 and the
        // preferred height follows. The block height below still allows for one line, to place the
        // caret.
        out.lineCount = scratch.empty() ? 0 : static_cast<int>(kept);
        out.preferredWidth = 0;
        for (std::size_t i = 0; i < kept; ++i) out.preferredWidth = std::max(out.preferredWidth, lines[i].width);
        out.preferredHeight = lh * static_cast<float>(out.lineCount);

        const int a = static_cast<int>(s.alignment);
        // Alignment values run row by row from the top left: 5 gives column 2 and row 1,
        // right-aligned in the middle.
        const int col = a % 3, row = a / 3;
        const float block = lh * static_cast<float>(std::max<std::size_t>(kept, 1));
        // The top edge of the text block, with y measured up from the bottom of the rectangle. For
        // a height of 100 and a block of 60, middle alignment gives 80, leaving 20 above and 20
        // below.
        const float top = row == 0 ? size.y : (row == 1 ? (size.y + block) * 0.5f : block);
        const int px = std::max(1, static_cast<int>(std::lround(s.fontSize * s.pixelScale)));
        // Layout units per raster pixel: size 20 at scale 1.5 is drawn at 30 px, so a pixel is 2/3
        // of a unit.
        const float unitsPerPixel = s.fontSize / static_cast<float>(px);
        auto lineX = [&](float w) { return col == 0 ? 0.0f : (col == 1 ? (size.x - w) * 0.5f : size.x - w); };

        for (std::size_t li = 0; li < kept; ++li) {
            const LineSpan& L = lines[li];
            const float baseline = top - asc - lh * static_cast<float>(li);
            // Aligned by the trimmed width, so trailing spaces do not push centred or
            // right-aligned text aside.
            float pen = lineX(L.width);
            for (int i = L.begin; i < L.end; ++i) {
                const char32_t c = scratch[static_cast<size_t>(i)];
                // The pen repeats the steps BreakLines measured, kerning then advance; if the two
                // differed, lines would miss their computed widths.
                if (i > L.begin) pen += font.Kerning(s.style, scratch[static_cast<size_t>(i - 1)], c, s.fontSize);
                if (c > 0x20) {
                    const GlyphBitmap& g = font.Glyph(s.style, c, px);
                    if (!g.empty) {
                        LaidGlyph q;
                        q.x0 = pen + static_cast<float>(g.left) * unitsPerPixel;
                        q.y1 = baseline + static_cast<float>(g.top) * unitsPerPixel;
                        q.x1 = q.x0 + static_cast<float>(g.width) * unitsPerPixel;
                        q.y0 = q.y1 - static_cast<float>(g.height) * unitsPerPixel;
                        q.u0 = g.u0, q.v0 = g.v0, q.u1 = g.u1, q.v1 = g.v1;
                        q.pixelWidth = static_cast<float>(g.width);
                        q.pixelHeight = static_cast<float>(g.height);
                        out.glyphs.push_back(q);
                    }
                }
                pen += font.Advance(s.style, c, s.fontSize);
            }
        }
        // Caret: after the last character of the last line (an empty text gets a caret on line one).
        const std::size_t last = kept ? kept - 1 : 0;
        // The caret starts from the same aligned x as the glyphs but moves by the full width, so
        // typed trailing spaces show. Centred in 200 with widths of 80 trimmed and 90 full, the
        // line starts at 60 and the caret stands at 150.
        const float lastWidth = kept ? lines[last].fullWidth : 0.0f;
        const float lastAligned = kept ? lines[last].width : 0.0f;
        out.caretX = lineX(lastAligned) + lastWidth;
        out.caretBottom = top - asc - lh * static_cast<float>(last) + desc;
        out.caretHeight = asc - desc;
        if (font.generation() == gen) return;  // otherwise the atlas was cleared midway: lay out again
    }
}

}  // namespace vq
