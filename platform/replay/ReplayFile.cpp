/*
 * Turns a run record into a compact byte string and back, and moves it to and from disk. Encode
 * writes a header (magic, version, total length), a body of fields without names or tags, then a
 * CRC-32 of everything before it; Decode checks those outer layers before it parses the body.
 * Since nothing in the body says what comes next, both sides must keep the same field order and
 * the same running values for the frame and ghost deltas. Writer gathers bytes in one string;
 * Reader walks a view of the body and holds the first error, which Decode tests at the end.
 */
#include "ReplayFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/storage/FileIO.h"

namespace vq::replay {

namespace {

constexpr char kMagic[4] = {'V', 'Q', 'R', 'P'};
constexpr std::size_t kHeaderSize = 10;  // magic, version (u16), total length (u32)
constexpr std::size_t kTrailerSize = 4;  // CRC-32
// Bounds on counts read from a file, so that a doctored count cannot make the reader allocate
// gigabytes: other counts are bounded by the bytes left (every item takes at least one).
constexpr std::uint64_t kMaxCount = 1ull << 28;
// Frames need a bound of their own: a run of repeats costs a few bytes however many frames it
// stands for, so the bytes left say nothing about how many there can be.
constexpr std::uint64_t kMaxFrames = 1ull << 23;  // 19 hours at 120 frames a second

// Frame ops: the low two bits say what follows.
enum : std::uint32_t { kOpRepeat = 0, kOpTickDelta = 1, kOpFull = 2 };
enum : std::uint32_t { kHasTicks = 1, kHasRawDt = 2, kHasScale = 4, kHasScreen = 8, kHasEvents = 16 };

class Writer {
public:
    std::string out;
    void U8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    // Values under 128 take one byte, zero included.
    void Varint(std::uint64_t v) {
        while (v >= 0x80) {
            U8(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        U8(static_cast<std::uint8_t>(v));
    }
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. A plain cast of -1 would take ten bytes.
    void Signed(std::int64_t v) { Varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
    template <class T>
    void Raw(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.append(b, sizeof(T));  // little-endian machines only (every target of the game)
    }
    void Text(std::string_view s) {
        Varint(s.size());
        out.append(s);
    }
    // Whole numbers (pixel positions, mostly) as a varint; anything else as its 4 bytes.
    void Coord(float f) {
        // The lowest bit tells the forms apart: 5 is folded to 10, then shifted to 20, while a
        // lone 1 announces four raw bytes. The magnitude test keeps the integer cast in range, and
        // negative zero goes raw because an integer would lose its sign.
        if (std::isfinite(f) && f == std::floor(f) && std::fabs(f) < 16777216.0f && !(f == 0 && std::signbit(f))) {
            auto i = static_cast<std::int64_t>(f);
            Varint(((static_cast<std::uint64_t>(i) << 1) ^ static_cast<std::uint64_t>(i >> 63)) << 1);
        } else {
            Varint(1);
            Raw(f);
        }
    }
};

class Reader {
public:
    Reader(std::string_view b, std::string* err) : b_(b), err_(err) {}
    bool ok() const { return err_->empty(); }
    // Only the first failure is kept, so the message names where the trouble began. The false it
    // returns lets a caller report and leave in one statement.
    bool Fail(const std::string& what) {
        if (err_->empty()) *err_ = "damaged: " + what;
        return false;
    }
    std::uint8_t U8(const char* what) {
        if (pos_ >= b_.size()) return Fail(std::string(what) + " runs past the end"), 0;
        return static_cast<std::uint8_t>(b_[pos_++]);
    }
    std::uint64_t Varint(const char* what) {
        std::uint64_t v = 0;
        // Ten bytes at most, at shifts 0 to 63, cover 64 bits. A failed U8 gives 0, whose clear
        // top bit ends the loop; a tenth byte that still asks for more is refused below.
        for (int shift = 0; shift < 64; shift += 7) {
            if (!ok()) return 0;
            std::uint8_t byte = U8(what);
            v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return v;
        }
        Fail(std::string(what) + " is not a number");
        return 0;
    }
    std::int64_t Signed(const char* what) {
        std::uint64_t z = Varint(what);
        return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
    }
    // A count that is out of range or unreadable comes back as 0, so a loop or reserve that uses
    // it does nothing even before the caller looks at ok().
    std::uint64_t Count(const char* what, std::uint64_t max = kMaxCount) {
        std::uint64_t n = Varint(what);
        if (n > max) Fail(std::string(what) + " is out of range (" + std::to_string(n) + ")");
        return ok() ? n : 0;
    }
    template <class T>
    T Raw(const char* what) {
        T v{};
        if (pos_ + sizeof(T) > b_.size()) return Fail(std::string(what) + " runs past the end"), v;
        std::memcpy(&v, b_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::string Text(const char* what) {
        std::uint64_t n = Count(what, b_.size());
        if (!ok()) return {};
        if (pos_ + n > b_.size()) return Fail(std::string(what) + " runs past the end"), std::string();
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    float Coord(const char* what) {
        std::uint64_t v = Varint(what);
        // Odd means the raw form, and 1 is the only odd value Writer::Coord makes. Even values
        // undo the shift and then the sign: 20 gives z = 10 and so 5.
        if (v & 1) return v == 1 ? Raw<float>(what) : (Fail(std::string(what) + " has a bad form"), 0.0f);
        std::uint64_t z = v >> 1;
        return static_cast<float>(static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1));
    }
    bool AtEnd() const { return pos_ == b_.size(); }
    std::uint64_t left() const { return b_.size() - pos_; }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
    std::string* err_;
};

// True only when dividing the tick count by 10000.0 gives back an equal double, as that is the
// division ReadFrames does. 0.0167 passes as 167 ticks; 1/60 also rounds to 167 but would come
// back as 0.0167, so it has to be stored raw. The negated comparison turns NaN away as well, and
// ticks is left alone on false.
bool TickExact(double dt, std::int64_t* ticks) {
    if (!(dt >= 0) || dt > 1e6) return false;
    std::int64_t t = std::llround(dt / kTickSeconds);
    if (static_cast<double>(t) / 10000.0 != dt) return false;
    *ticks = t;
    return true;
}

// One head byte holds the kind in its low bits and the down flag in 0x10; after it come just the
// fields that kind uses. A new field or a changed order here needs the same in ReadEvent, as the
// bytes carry no labels.
void WriteEvent(Writer& w, const FeedEvent& e) {
    const auto kind = static_cast<std::uint8_t>(e.kind);
    w.U8(static_cast<std::uint8_t>(kind | (e.down ? 0x10 : 0)));
    switch (e.kind) {
        case FeedEvent::Kind::Key: w.Varint(static_cast<std::uint64_t>(e.key)); break;
        case FeedEvent::Kind::Direction:
        case FeedEvent::Kind::Scheme: w.U8(e.small); break;
        case FeedEvent::Kind::MouseMove: w.Coord(e.pos.x), w.Coord(e.pos.y); break;
        case FeedEvent::Kind::MouseButton: w.U8(e.small), w.Coord(e.pos.x), w.Coord(e.pos.y); break;
        case FeedEvent::Kind::Scroll: w.Coord(e.pos.x); break;
        case FeedEvent::Kind::Text: w.Text(e.text); break;
        case FeedEvent::Kind::Touch:
            w.Signed(e.number), w.U8(e.small), w.Coord(e.pos.x), w.Coord(e.pos.y);
            break;
        case FeedEvent::Kind::Swipe: w.U8(e.small), w.Signed(e.number), w.Coord(e.pos.x); break;
    }
}

bool ReadEvent(Reader& r, FeedEvent& e) {
    std::uint8_t head = r.U8("an input event");
    if (!r.ok()) return false;
    std::uint8_t kind = head & 0x0f;
    // Checked before the cast, so that the switch below sees no kind above Scheme. Bits 0x20 and
    // up must be clear.
    if (kind > static_cast<std::uint8_t>(FeedEvent::Kind::Scheme) || (head & 0xe0))
        return r.Fail("an input event has an unknown kind (" + std::to_string(head) + ")");
    e = FeedEvent{};
    e.kind = static_cast<FeedEvent::Kind>(kind);
    e.down = (head & 0x10) != 0;
    switch (e.kind) {
        case FeedEvent::Kind::Key: {
            std::uint64_t k = r.Varint("a key");
            if (k >= static_cast<std::uint64_t>(KeyCode::Count)) return r.Fail("a key code is out of range");
            e.key = static_cast<KeyCode>(k);
            break;
        }
        case FeedEvent::Kind::Direction:
        case FeedEvent::Kind::Scheme: e.small = r.U8("an input event"); break;
        case FeedEvent::Kind::MouseMove:
            e.pos.x = r.Coord("a pointer position");
            e.pos.y = r.Coord("a pointer position");
            break;
        case FeedEvent::Kind::MouseButton:
            e.small = r.U8("a mouse button");
            e.pos.x = r.Coord("a pointer position");
            e.pos.y = r.Coord("a pointer position");
            break;
        case FeedEvent::Kind::Scroll: e.pos.x = r.Coord("a scroll"); break;
        case FeedEvent::Kind::Text: e.text = r.Text("typed text"); break;
        case FeedEvent::Kind::Touch:
            e.number = static_cast<int>(r.Signed("a finger"));
            e.small = r.U8("a touch phase");
            e.pos.x = r.Coord("a touch position");
            e.pos.y = r.Coord("a touch position");
            break;
        case FeedEvent::Kind::Swipe:
            e.small = r.U8("a swipe");
            e.number = static_cast<int>(r.Signed("a swipe"));
            e.pos.x = r.Coord("a swipe");
            break;
    }
    return r.ok();
}

// Writes frames as differences from the one before, in the shortest op that fits: a counted run
// when nothing changed and no events came, a tick delta when only the time changed and is exact,
// otherwise flags and the changed fields. ReadFrames must update its previous values by the same
// rules.
void WriteFrames(Writer& w, const Record& rec) {
    // Starting point of the deltas: the record's own start (frame time 0, its time scale, its screen).
    double prevDt = 0;
    std::int64_t prevTicks = 0;
    float prevScale = rec.start.timeScale;
    int prevW = rec.start.screenWidth, prevH = rec.start.screenHeight;
    std::uint64_t repeat = 0;
    auto flush = [&] {
        // The count is stored less one, as an empty run is not written: five unchanged frames give
        // 4 << 2, a single byte of 16.
        if (repeat) w.Varint(((repeat - 1) << 2) | kOpRepeat);
        repeat = 0;
    };
    for (const Frame& f : rec.frames) {
        const bool sameScale = std::memcmp(&f.timeScale, &prevScale, sizeof(float)) == 0;
        const bool sameScreen = f.screenWidth == prevW && f.screenHeight == prevH;
        const bool sameDt = std::memcmp(&f.dt, &prevDt, sizeof(double)) == 0;
        if (sameDt && sameScale && sameScreen && f.eventCount == 0) {
            ++repeat;
            continue;
        }
        flush();
        std::int64_t ticks = 0;
        const bool exact = TickExact(f.dt, &ticks);
        if (sameScale && sameScreen && f.eventCount == 0 && exact) {
            // Going from 167 to 168 ticks is a delta of 1, folded to 2, and 2 << 2 | 1 = 9 fits in
            // one byte.
            w.Varint((((static_cast<std::uint64_t>(ticks - prevTicks) << 1) ^
                       static_cast<std::uint64_t>((ticks - prevTicks) >> 63))
                      << 2) |
                     kOpTickDelta);
        } else {
            std::uint32_t flags = 0;
            if (!sameDt) flags |= exact ? kHasTicks : kHasRawDt;
            if (!sameScale) flags |= kHasScale;
            if (!sameScreen) flags |= kHasScreen;
            if (f.eventCount) flags |= kHasEvents;
            w.Varint((static_cast<std::uint64_t>(flags) << 2) | kOpFull);
            if (flags & kHasTicks) w.Signed(ticks - prevTicks);
            if (flags & kHasRawDt) w.Raw(f.dt);
            if (flags & kHasScale) w.Raw(f.timeScale);
            if (flags & kHasScreen) w.Varint(static_cast<std::uint64_t>(f.screenWidth)), w.Varint(static_cast<std::uint64_t>(f.screenHeight));
            if (flags & kHasEvents) {
                w.Varint(f.eventCount);
                for (std::uint32_t i = 0; i < f.eventCount; ++i) WriteEvent(w, rec.events[f.firstEvent + i]);
            }
        }
        // A raw time leaves prevTicks at the last exact frame, and ReadFrames does the same, so
        // the next delta starts from one number on both sides.
        if (exact) prevTicks = ticks;
        prevDt = f.dt;
        prevScale = f.timeScale;
        prevW = f.screenWidth;
        prevH = f.screenHeight;
    }
    flush();
}

bool ReadFrames(Reader& r, Record& rec, std::uint64_t frameCount) {
    double prevDt = 0;
    std::int64_t prevTicks = 0;
    float prevScale = rec.start.timeScale;
    int prevW = rec.start.screenWidth, prevH = rec.start.screenHeight;
    // The count is only the file's claim, so room is set aside for at most 65536 frames; the
    // vector grows as further ones are really decoded.
    rec.frames.reserve(std::min<std::uint64_t>(frameCount, 1u << 16));
    auto push = [&](std::uint32_t first, std::uint32_t count) {
        Frame f;
        f.dt = prevDt;
        f.timeScale = prevScale;
        f.screenWidth = prevW;
        f.screenHeight = prevH;
        f.firstEvent = first;
        f.eventCount = count;
        rec.frames.push_back(f);
    };
    // Does the same division that TickExact tested, so the frame gets the recorded time back.
    // prevTicks is kept apart from prevDt because raw times change only the latter.
    auto setTicks = [&](std::int64_t delta) {
        prevTicks += delta;
        if (prevTicks < 0) return r.Fail("a frame time is negative");
        prevDt = static_cast<double>(prevTicks) / 10000.0;
        return true;
    };
    while (rec.frames.size() < frameCount) {
        std::uint64_t op = r.Varint("a frame");
        if (!r.ok()) return false;
        switch (op & 3) {
            case kOpRepeat: {
                std::uint64_t n = (op >> 2) + 1;
                if (n > frameCount - rec.frames.size()) return r.Fail("a run of frames goes past the frame count");
                for (std::uint64_t i = 0; i < n; ++i) push(0, 0);
                break;
            }
            case kOpTickDelta: {
                std::uint64_t z = op >> 2;
                if (!setTicks(static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1))) return false;
                push(0, 0);
                break;
            }
            case kOpFull: {
                std::uint64_t flags = op >> 2;
                if (flags & ~std::uint64_t{31} || ((flags & kHasTicks) && (flags & kHasRawDt)))
                    return r.Fail("a frame has unknown flags");
                if (flags & kHasTicks && !setTicks(r.Signed("a frame time"))) return false;
                if (flags & kHasRawDt) {
                    prevDt = r.Raw<double>("a frame time");
                    if (!(prevDt >= 0) || !std::isfinite(prevDt)) return r.Fail("a frame time is not a time");
                }
                if (flags & kHasScale) prevScale = r.Raw<float>("a time scale");
                if (flags & kHasScreen) {
                    prevW = static_cast<int>(r.Count("a screen width", 1u << 16));
                    prevH = static_cast<int>(r.Count("a screen height", 1u << 16));
                }
                // Events of all frames lie in one list in file order, so the start index has to be
                // taken before this frame's own are appended.
                std::uint32_t first = static_cast<std::uint32_t>(rec.events.size()), count = 0;
                if (flags & kHasEvents) {
                    count = static_cast<std::uint32_t>(r.Count("an event count", 1u << 16));
                    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
                        FeedEvent e;
                        if (!ReadEvent(r, e)) return false;
                        rec.events.push_back(std::move(e));
                    }
                }
                if (!r.ok()) return false;
                push(first, count);
                break;
            }
            default: return r.Fail("a frame has an unknown kind");
        }
    }
    return r.ok();
}

std::string Hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

}  // namespace

// A linear search in which the first of any duplicate names wins. The pointer leads into stored,
// so a change to that vector can leave it dangling; null means no such name.
const std::string* StartState::Find(std::string_view name) const {
    for (auto& [k, v] : stored)
        if (k == name) return &v;
    return nullptr;
}

// Works byte by byte through a table built once, on the first call; each entry is the effect of
// eight single-bit steps. Empty input gives 0, because the initial and final inversions cancel.
std::uint32_t Crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Builds the whole file in memory. The order of the writes is the format, so Decode has to read
// the same fields in the same order and widths; a field added here needs a new version number and
// a version test in Decode, as the device has.
std::string Encode(const Record& rec) {
    Writer w;
    w.out.append(kMagic, 4);
    w.Raw<std::uint16_t>(kFormatVersion);
    w.Raw<std::uint32_t>(0);  // total length, filled in below
    const StartState& s = rec.start;
    w.Raw(s.simulationVersion);
    w.Varint(s.seed);
    w.Raw(s.random.x), w.Raw(s.random.y), w.Raw(s.random.z), w.Raw(s.random.w);
    w.Text(s.clockUtc);
    w.Text(s.timeZone);
    w.Raw(s.time), w.Raw(s.unscaledTime), w.Raw(s.realtime), w.Raw(s.fixedAccumulator);
    w.Signed(s.frameCount);
    w.Raw(s.fixedTime), w.Raw(s.timeScale), w.Raw(s.maximumDeltaTime), w.Raw(s.fixedDeltaTime);
    w.Raw(s.deltaTime), w.Raw(s.unscaledDeltaTime);
    w.Varint(static_cast<std::uint64_t>(s.screenWidth)), w.Varint(static_cast<std::uint64_t>(s.screenHeight));
    w.Varint(s.stored.size());
    for (auto& [k, v] : s.stored) w.Text(k), w.Text(v);

    w.Signed(rec.result.score);
    w.Raw(rec.result.runTime);
    w.Signed(rec.result.collectibles);
    w.Raw(rec.result.stateHash);
    w.Text(rec.device);
    w.Signed(rec.runStartFrame);
    w.Varint(rec.developerTools ? 1u : 0u);

    w.Varint(rec.frames.size());
    WriteFrames(w, rec);

    // The ghost: centimetres, each sample a delta from the one before.
    w.Raw(rec.ghostInterval);
    w.Varint(rec.ghost.size());
    std::int64_t px = 0, py = 0, pz = 0;
    for (const GhostSample& g : rec.ghost) {
        // Rounding first and taking deltas of the rounded values keeps errors from adding up:
        // 1.234 and 1.238 become 123 and 124, written as 123 and 1. llround has no defined result
        // for NaN or infinity, so those become 0.
        auto cm = [](float v) { return std::isfinite(v) ? static_cast<std::int64_t>(std::llround(static_cast<double>(v) * 100.0)) : 0; };
        std::int64_t x = cm(g.x), y = cm(g.y), z = cm(g.z);
        w.Signed(x - px), w.Signed(y - py), w.Signed(z - pz);
        px = x, py = y, pz = z;
    }

    // The length counts the trailer, which is not written yet. It goes in at offset 6, after four
    // bytes of magic and two of version, and before the checksum is taken, since the checksum
    // covers the header too.
    const auto total = static_cast<std::uint32_t>(w.out.size() + kTrailerSize);
    std::memcpy(w.out.data() + 6, &total, 4);
    w.Raw(Crc32(w.out));
    return w.out;
}

vq::Result<Record> Decode(std::string_view b) {
    using R = vq::Result<Record>;
    // The checks run from the outside in, so that the reason given is the most telling one: a
    // foreign file, a cut header, another version, a wrong length, and only then a checksum that
    // fails.
    if (b.size() < 4 || std::memcmp(b.data(), kMagic, 4) != 0) return R::Fail("not a Velquor replay (it does not start with VQRP)");
    if (b.size() < kHeaderSize) return R::Fail("truncated: " + std::to_string(b.size()) + " bytes, shorter than the header");
    std::uint16_t version = 0;
    std::uint32_t total = 0;
    std::memcpy(&version, b.data() + 4, 2);
    std::memcpy(&total, b.data() + 6, 4);
    if (version < kOldestFormatVersion || version > kFormatVersion)
        return R::Fail("written in replay format version " + std::to_string(version) + "; this game reads versions " +
                       std::to_string(kOldestFormatVersion) + " to " + std::to_string(kFormatVersion));
    if (total < kHeaderSize + kTrailerSize) return R::Fail("damaged: the header's length is impossible");
    if (b.size() < total)
        return R::Fail("truncated: " + std::to_string(b.size()) + " of " + std::to_string(total) + " bytes");
    if (b.size() > total)
        return R::Fail("damaged: " + std::to_string(b.size() - total) + " bytes after the end of the record");
    std::uint32_t stored = 0;
    std::memcpy(&stored, b.data() + total - kTrailerSize, 4);
    const std::uint32_t computed = Crc32(b.substr(0, total - kTrailerSize));
    if (stored != computed)
        return R::Fail("damaged: the checksum does not match (stored " + Hex32(stored) + ", computed " + Hex32(computed) + ")");

    std::string err;
    // The reads that follow are not tested one by one: the reader keeps the first failure, counts
    // fall to 0 after it, and the half-filled record is dropped at the end.
    Reader r(b.substr(kHeaderSize, total - kHeaderSize - kTrailerSize), &err);
    Record rec;
    StartState& s = rec.start;
    s.simulationVersion = r.Raw<std::uint64_t>("the simulation version");
    s.seed = static_cast<std::uint32_t>(r.Varint("the seed"));
    s.random.x = r.Raw<std::uint32_t>("the generator state");
    s.random.y = r.Raw<std::uint32_t>("the generator state");
    s.random.z = r.Raw<std::uint32_t>("the generator state");
    s.random.w = r.Raw<std::uint32_t>("the generator state");
    s.clockUtc = r.Text("the clock");
    s.timeZone = r.Text("the time zone");
    s.time = r.Raw<double>("the clocks");
    s.unscaledTime = r.Raw<double>("the clocks");
    s.realtime = r.Raw<double>("the clocks");
    s.fixedAccumulator = r.Raw<double>("the clocks");
    s.frameCount = r.Signed("the frame count");
    s.fixedTime = r.Raw<float>("the clocks");
    s.timeScale = r.Raw<float>("the time scale");
    s.maximumDeltaTime = r.Raw<float>("the clocks");
    s.fixedDeltaTime = r.Raw<float>("the clocks");
    s.deltaTime = r.Raw<float>("the clocks");
    s.unscaledDeltaTime = r.Raw<float>("the clocks");
    s.screenWidth = static_cast<int>(r.Count("the screen width", 1u << 16));
    s.screenHeight = static_cast<int>(r.Count("the screen height", 1u << 16));
    // Each pair takes at least two bytes, one for each text's length, so left() / 2 bounds the
    // count: with 100 bytes left, 50 pairs at most.
    std::uint64_t nStored = r.Count("the stored state", std::min<std::uint64_t>(4096, r.left() / 2));
    for (std::uint64_t i = 0; i < nStored && r.ok(); ++i) {
        std::string k = r.Text("a stored name");
        std::string v = r.Text("a stored value");
        s.stored.emplace_back(std::move(k), std::move(v));
    }
    rec.result.score = r.Signed("the score");
    rec.result.runTime = r.Raw<float>("the run time");
    rec.result.collectibles = r.Signed("the collectibles");
    rec.result.stateHash = r.Raw<std::uint64_t>("the state hash");
    // A version 1 body goes straight on to the frames, so reading these fields there would eat
    // frame data; the defaults in Record stand instead.
    if (version >= 2) {
        rec.device = r.Text("the device");
        rec.runStartFrame = r.Signed("the run's first frame");
        const std::uint64_t flags = r.Varint("the flags");
        rec.developerTools = (flags & 1u) != 0;
        if (r.ok() && (flags > 1u || rec.device.size() > 128)) r.Fail("the device or the flags are out of range");
    }
    std::uint64_t frames = r.Count("the frame count", kMaxFrames);
    if (r.ok()) ReadFrames(r, rec, frames);
    rec.ghostInterval = r.Raw<float>("the ghost");
    if (r.ok() && !(rec.ghostInterval > 0 && std::isfinite(rec.ghostInterval))) r.Fail("the ghost's interval is not a time");
    std::uint64_t nGhost = r.Count("the ghost", r.left() / 3);
    rec.ghost.reserve(nGhost);
    std::int64_t px = 0, py = 0, pz = 0;
    for (std::uint64_t i = 0; i < nGhost && r.ok(); ++i) {
        // The sums stay in whole centimetres and become floats only for storing, so no rounding
        // error builds up from sample to sample.
        px += r.Signed("the ghost"), py += r.Signed("the ghost"), pz += r.Signed("the ghost");
        rec.ghost.push_back({static_cast<float>(px) / 100.0f, static_cast<float>(py) / 100.0f, static_cast<float>(pz) / 100.0f});
    }
    if (r.ok() && !r.AtEnd()) r.Fail("bytes left over after the ghost");
    // Tested this late because the frames must be read first. An index equal to the number of
    // frames is accepted too.
    if (r.ok() && (rec.runStartFrame < -1 || rec.runStartFrame > static_cast<std::int64_t>(rec.frames.size())))
        r.Fail("the run's first frame is not one of its frames");
    if (!err.empty()) return R::Fail(err);
    return R::Ok(std::move(rec));
}

vq::Result<Record> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return vq::Result<Record>::Fail(path + ": cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return vq::Result<Record>::Fail(path + ": cannot be read");
    auto r = Decode(bytes);
    if (!r) return vq::Result<Record>::Fail(path + ": " + r.error());
    return r;
}

bool WriteFile(const std::string& path, const Record& record, std::string* error) {
    return WriteFileAtomic(path, Encode(record), error);
}

}  // namespace vq::replay
