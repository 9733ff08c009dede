// The run record's file form: what goes in comes out bit for bit, the frames collapse as they
// should, and files of another version, damaged or cut short are refused with their reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/replay/ReplayFile.h"
#include "platform/replay/ReplayRecorder.h"

namespace {

using namespace vq;
using namespace vq::replay;

// Fills in just what a key event uses; position, number and text keep their defaults, which have
// to survive the file as well.
FeedEvent Key(KeyCode k, bool down) {
    FeedEvent e;
    e.kind = FeedEvent::Kind::Key;
    e.key = k;
    e.down = down;
    return e;
}

// Every kind of event and of frame: tick-exact and odd frame times, repeats, a time scale change,
// a resize, fractional and negative positions.
Record Sample() {
    Record r;
    r.start.simulationVersion = 0x1234567890abcdefULL;
    r.start.seed = 7;
    r.start.random = {1, 2, 3, 4};
    r.start.clockUtc = "2026-03-01T10:00:00.000Z";
    r.start.timeZone = "Europe/Berlin";
    r.start.time = 12.5;
    r.start.unscaledTime = 13.25;
    r.start.realtime = 14.125;
    r.start.fixedAccumulator = 0.0125;
    r.start.frameCount = 1500;
    r.start.screenWidth = 540;
    r.start.screenHeight = 960;
    // The second value contains a zero byte. The length of 3 is given because a string built from
    // the bare literal would end at the "a".
    r.start.stored = {{"prefs", "{\"values\": {}}"}, {"file:daily_tasks.json", std::string("a\0b", 3)}};
    std::vector<std::vector<FeedEvent>> perFrame(40);
    perFrame[3] = {Key(KeyCode::LeftArrow, true), Key(KeyCode::LeftArrow, false)};
    FeedEvent move;
    move.kind = FeedEvent::Kind::MouseMove;
    // Half a pixel and a negative value, as when the pointer leaves the window: neither would
    // survive being stored as an unsigned whole number.
    move.pos = {270.5f, -3.0f};
    FeedEvent button;
    button.kind = FeedEvent::Kind::MouseButton;
    button.small = 0;
    button.down = true;
    button.pos = {270, 480};
    perFrame[10] = {move, button};
    FeedEvent touch;
    touch.kind = FeedEvent::Kind::Touch;
    touch.number = 2;
    touch.small = static_cast<std::uint8_t>(TouchPhase::Moved);
    // A large value next to 0.1, which has no exact binary form, so a rounded or decimal storage
    // would be noticed.
    touch.pos = {1e7f, 0.1f};
    FeedEvent dir;
    dir.kind = FeedEvent::Kind::Direction;
    dir.small = static_cast<std::uint8_t>(SwipeDirection::Down);
    FeedEvent text;
    text.kind = FeedEvent::Kind::Text;
    text.text = "héllo";
    FeedEvent swipe;
    swipe.kind = FeedEvent::Kind::Swipe;
    swipe.small = 1;
    swipe.number = 4;
    swipe.pos = {300, 0};
    FeedEvent scroll;
    scroll.kind = FeedEvent::Kind::Scroll;
    scroll.pos = {-1.5f, 0};
    FeedEvent scheme;
    scheme.kind = FeedEvent::Kind::Scheme;
    scheme.small = 2;
    perFrame[20] = {touch, dir, text, swipe, scroll, scheme};
    // The changes fall on different frames so that each is stored on its own: frame time at 15 and
    // 30, time scale at 25, screen size at 33.
    for (int i = 0; i < 40; ++i) {
        Frame f;
        // Frames 0 to 14 use 1/120 s, which is no whole number of 0.1 ms. Frames 15, 16 and 17
        // take 0.0080, 0.0081 and 0.0082 s, and this repeats up to frame 29. The last ten share
        // one value.
        f.dt = i < 15 ? 1.0 / 120.0 : (i < 30 ? static_cast<double>(80 + i % 3) / 10000.0 : 0.0173);
        f.timeScale = i >= 25 ? 0.0f : 1.0f;
        f.screenWidth = i >= 33 ? 960 : 540;
        f.screenHeight = i >= 33 ? 540 : 960;
        // Set before the events are appended, so it is the index of the frame's first event in the
        // one list all frames share. Frame 10 gets first 2 and count 2, frame 20 first 4 and count
        // 6.
        f.firstEvent = static_cast<std::uint32_t>(r.events.size());
        f.eventCount = static_cast<std::uint32_t>(perFrame[i].size());
        for (auto& e : perFrame[i]) r.events.push_back(e);
        r.frames.push_back(f);
    }
    r.ghost = {{0, 0, 0}, {-2.0f, 0.5f, 3.25f}, {-4.0f, 1.0f, 6.5f}};
    r.result = {123, 45.5f, 6, 0xfeedfacecafebeefULL};
    return r;
}

void ExpectSameEvents(const FeedEvent& a, const FeedEvent& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.down, b.down);
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.number, b.number);
    // Compares the bytes and not the values, because == would accept -0 for 0.
    EXPECT_EQ(std::memcmp(&a.pos, &b.pos, sizeof a.pos), 0) << a.pos.x << "," << a.pos.y << " vs " << b.pos.x << "," << b.pos.y;
    EXPECT_EQ(a.text, b.text);
}

TEST(ReplayFile, EverythingComesBackBitForBit) {
    const Record in = Sample();
    auto out = Decode(Encode(in));
    // Must hold before anything is read through out; on failure it carries the reason instead of a
    // record.
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->start.simulationVersion, in.start.simulationVersion);
    EXPECT_EQ(out->start.random.w, 4u);
    EXPECT_EQ(out->start.clockUtc, in.start.clockUtc);
    EXPECT_EQ(out->start.timeZone, in.start.timeZone);
    EXPECT_EQ(out->start.time, in.start.time);
    EXPECT_EQ(out->start.fixedAccumulator, in.start.fixedAccumulator);
    EXPECT_EQ(out->start.frameCount, 1500);
    EXPECT_EQ(out->start.stored, in.start.stored);
    ASSERT_EQ(out->frames.size(), in.frames.size());
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& a = in.frames[i];
        const Frame& b = out->frames[i];
        // The simulation is stepped with this number, so even a difference in the last bit could
        // lead a replay astray.
        EXPECT_EQ(std::memcmp(&a.dt, &b.dt, sizeof a.dt), 0) << a.dt << " vs " << b.dt;
        EXPECT_EQ(a.timeScale, b.timeScale);
        EXPECT_EQ(a.screenWidth, b.screenWidth);
        EXPECT_EQ(a.screenHeight, b.screenHeight);
        ASSERT_EQ(a.eventCount, b.eventCount);
        // Each side is followed through its own firstEvent. The index itself is not compared, just
        // the events it leads to.
        for (std::uint32_t k = 0; k < a.eventCount; ++k) ExpectSameEvents(in.events[a.firstEvent + k], out->events[b.firstEvent + k]);
    }
    ASSERT_EQ(out->ghost.size(), 3u);
    EXPECT_FLOAT_EQ(out->ghost[1].x, -2.0f);
    EXPECT_FLOAT_EQ(out->ghost[2].z, 6.5f);
    EXPECT_EQ(out->result.score, 123);
    EXPECT_EQ(out->result.runTime, 45.5f);
    EXPECT_EQ(out->result.collectibles, 6);
    EXPECT_EQ(out->result.stateHash, in.result.stateHash);
}

TEST(ReplayFile, QuietFramesCollapseIntoRuns) {
    Record a = Sample();
    Record b = a;
    // Ten thousand more frames like the last: a few bytes, not ten thousand.
    for (int i = 0; i < 10000; ++i) {
        Frame f = b.frames.back();
        // The copied frame still has the event count of its source; setting it to 0 keeps the
        // added frames free of input whatever the last frame of the sample holds.
        f.eventCount = 0;
        b.frames.push_back(f);
    }
    // Eight bytes of room for 10000 frames: the run has to be stored as a count.
    EXPECT_LT(Encode(b).size(), Encode(a).size() + 8);
    // Desktop frame times (whole 0.1 ms) that jitter take about a byte a frame.
    Record c = a;
    for (int i = 0; i < 1000; ++i) {
        Frame f = c.frames.back();
        f.eventCount = 0;
        // Gives 81, 83, 85, 82, 84 tenths of a millisecond and then starts over. No two neighbours
        // are equal, so these frames cannot collapse into a run and the cost of a single frame
        // shows.
        f.dt = static_cast<double>(83 + (i * 7) % 5 - 2) / 10000.0;
        c.frames.push_back(f);
    }
    EXPECT_LE(Encode(c).size(), Encode(a).size() + 1000 + 8);  // a few bytes for the change from odd times
}

std::string WithVersion(std::string bytes, std::uint16_t v) {
    // The version is the two bytes after the first four. The checksum is left as it was, so the
    // cases that expect the version message also show that the version is looked at before the
    // checksum.
    std::memcpy(bytes.data() + 4, &v, 2);
    return bytes;
}

TEST(ReplayFile, RefusesOtherVersionsDamageAndTruncation) {
    const std::string good = Encode(Sample());
    std::string flipped = good;
    // Changes one bit in the middle and leaves the length alone, so nothing but the checksum can
    // notice it.
    flipped[good.size() / 2] ^= 0x01;
    std::string badTail = good;
    // The last byte belongs to the stored checksum itself; here the contents are intact and the
    // checksum is wrong.
    badTail.back() ^= 0x40;
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Several of these files have more than one thing wrong, and the expected message settles
    // which check comes first. A file cut in half also fails its checksum, but the reader has to
    // be told that it is truncated and how much is there.
    const Case cases[] = {
        {"empty", std::string(), "not a Velquor replay"},
        {"another kind of file", std::string("PK\x03\x04 not a replay at all"), "not a Velquor replay"},
        {"header cut", good.substr(0, 7), "truncated: 7 bytes, shorter than the header"},
        {"a newer version", WithVersion(good, 9), "written in replay format version 9; this game reads versions 1 to 2"},
        {"an older version", WithVersion(good, 0), "written in replay format version 0"},
        {"cut in the middle", good.substr(0, good.size() / 2),
         "truncated: " + std::to_string(good.size() / 2) + " of " + std::to_string(good.size()) + " bytes"},
        {"last byte missing", good.substr(0, good.size() - 1), "truncated"},
        {"one bit flipped", flipped, "damaged: the checksum does not match"},
        {"checksum damaged", badTail, "damaged: the checksum does not match"},
        {"bytes appended", good + "xyz", "damaged: 3 bytes after the end of the record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Decode(c.bytes);
        ASSERT_FALSE(r);
        // Looks for a part of the message, so wording around it may change.
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
    // The untouched bytes still decode, so the refusals above come from the edits.
    EXPECT_TRUE(Decode(good));
}

// A record's checksum is no seal: anyone can write a well-formed file. Counts that would make the
// reader allocate without end are refused all the same.
std::string Resealed(std::string body) {
    // The length stored at offset 6 counts the whole file, including the four checksum bytes that
    // are not appended yet.
    const auto total = static_cast<std::uint32_t>(body.size() + 4);
    std::memcpy(body.data() + 6, &total, 4);
    // Computed after the length is written, since the checksum covers it; the other way round the
    // file would be refused as damaged before its counts are read.
    const std::uint32_t crc = Crc32(body);
    body.append(reinterpret_cast<const char*>(&crc), 4);
    return body;
}

TEST(ReplayFile, HugeCountsInAWellFormedFileAreRefused) {
    Record empty;
    const std::string bytes = Encode(empty);
    // The tail of a record without frames or ghost: frame count 0, f32 interval, ghost count 0, CRC.
    const std::size_t frameCountAt = bytes.size() - 10, ghostCountAt = bytes.size() - 5;
    // These two checks guard the offsets: 1 + 4 + 1 + 4 bytes from the end give 10 for the frame
    // count and 5 for the ghost count. Should the layout change, the test is meant to stop here
    // instead of overwriting some other field.
    ASSERT_EQ(bytes[frameCountAt], 0);
    ASSERT_EQ(bytes[ghostCountAt], 0);
    // Seven bits to a byte, lowest first, with the high bit meaning that more follow: three empty
    // groups and then 0x40 shifted by 21 give 2^27.
    const std::string big = "\x80\x80\x80\x40";  // 2^27: below any fixed bound a reader might pick
    // Without the old checksum, as Resealed appends a new one.
    const std::string body = bytes.substr(0, bytes.size() - 4);
    // Four bytes take the place of one, so the file grows by three and the stored length has to be
    // renewed too.
    std::string manyFrames = body.substr(0, frameCountAt) + big + body.substr(frameCountAt + 1);
    std::string manyGhosts = body.substr(0, ghostCountAt) + big + body.substr(ghostCountAt + 1);
    auto a = Decode(Resealed(manyFrames));
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().find("the frame count is out of range"), std::string::npos) << a.error();
    auto b = Decode(Resealed(manyGhosts));
    ASSERT_FALSE(b);
    EXPECT_NE(b.error().find("the ghost is out of range"), std::string::npos) << b.error();
    // The same treatment without the edit decodes, so it is the counts that are refused and not
    // the resealing.
    EXPECT_TRUE(Decode(Resealed(body)));
}

TEST(ReplayFile, ReadFileNamesTheFileAndWriteIsWhole) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vq_replay_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.vqr").string();
    std::string err;
    ASSERT_TRUE(WriteFile(path, Sample(), &err)) << err;
    EXPECT_TRUE(ReadFile(path));
    {
        // The inner block closes the stream, which writes the bytes out before ReadFile opens the
        // file.
        std::ofstream cut(path, std::ios::binary | std::ios::trunc);
        cut << Encode(Sample()).substr(0, 30);
    }
    auto r = ReadFile(path);
    ASSERT_FALSE(r);
    // rfind with position 0 finds a match at the very start only, so the message has to begin with
    // the path.
    EXPECT_EQ(r.error().rfind(path + ": truncated", 0), 0u) << r.error();
    auto missing = ReadFile((dir / "none.vqr").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot be opened"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The recorder keeps what is fed between frames, with the frame it arrives in, and leaves out what
// the simulation feeds itself while a frame runs.
TEST(ReplayRecorder, KeepsFeedsBetweenFramesWithTheirFrame) {
    // Engine and input are global, and earlier tests may have left frames or keys behind.
    Engine::Get().Reset();
    Input::Reset();
    Recorder rec;
    rec.Begin(Recorder::CaptureStart(1, 99));
    Engine::Get().Frame(0.01);
    rec.CaptureFrame();  // no module here: the test plays the module's part after the frame started
    // Fed after frame 0 was captured, so both events belong to the next frame: frame 0 has none
    // and frame 1 has two.
    Input::FeedKey(KeyCode::UpArrow, true);
    Input::FeedDirection(SwipeDirection::Left);
    Engine::Get().Frame(0.0125);
    rec.CaptureFrame();
    // Changed between two frames, so it must show up with the frame that runs next.
    Time::timeScale = 0.5f;
    Engine::Get().Frame(1.0);
    rec.CaptureFrame();
    Record r = rec.Finish({});
    // Put back because the scale outlives the test; the record already holds its own value.
    Time::timeScale = 1.0f;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0].eventCount, 0u);
    EXPECT_EQ(r.frames[1].eventCount, 2u);
    EXPECT_EQ(r.frames[1].dt, 0.0125);
    EXPECT_EQ(r.events[0].key, KeyCode::UpArrow);
    EXPECT_EQ(r.events[1].kind, FeedEvent::Kind::Direction);
    EXPECT_EQ(r.frames[2].dt, 1.0);  // the real time, before the engine's cap
    EXPECT_EQ(r.frames[2].timeScale, 0.5f);
    EXPECT_EQ(r.start.simulationVersion, 99u);
    // After Finish the feeds are no longer watched.
    Input::FeedKey(KeyCode::A, true);
    EXPECT_FALSE(rec.recording());
    Engine::Get().Reset();
    Input::Reset();
}

}  // namespace
