// The scene editor's recorded replays: the idle frame, the trimmed tail, the rifle test, the
// Sniper aim marker of a run-and-stop and the replay names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dev/kit/editor_recording.h"

namespace vorelix::dev {
namespace {

using training::BotReplayFrame;
using training::BotReplayRecording;

// A comparison with NaN is false, so a rule written as "larger than the tolerance" would take a
// NaN field for an idle one. The rows that use this constant catch that.
constexpr float kEditorRecordingNan = std::numeric_limits<float>::quiet_NaN();

// A standing frame at (10, 20, 30) looking along yaw 90, holding an AWP.
BotReplayFrame EditorRecordingIdleFrame() {
    // Fields not set here keep their defaults, and the frame relies on them being idle. The attack
    // start indexes are an example: 0 already counts as an attack, so their default has to be
    // something else.
    BotReplayFrame frame;
    frame.position = {10.0F, 20.0F, 30.0F};
    frame.viewRotation = {5.0F, 90.0F, 0.0F};
    frame.activeWeaponDesignerName = "weapon_awp";
    return frame;
}

TEST(EditorKitRecordingTest, NeutralFrameBrokenByEachFieldThatCounts) {
    // The untouched frame must be neutral first. Otherwise the rows that expect false would pass
    // whatever they changed.
    EXPECT_TRUE(IsNeutral(EditorRecordingIdleFrame()));
    const struct {
        const char* what;
        std::function<void(BotReplayFrame&)> change;
        bool neutral;
    } cases[] = {
        {"buttons0", [](BotReplayFrame& f) { f.userCmd.buttons0 = 1; }, false},
        {"buttons1", [](BotReplayFrame& f) { f.userCmd.buttons1 = 0x8; }, false},
        {"buttons2", [](BotReplayFrame& f) { f.userCmd.buttons2 = 0x8; }, false},
        {"command forward", [](BotReplayFrame& f) { f.userCmd.cmdForwardMove = 0.02F; }, false},
        {"command left NaN", [](BotReplayFrame& f) { f.userCmd.cmdLeftMove = kEditorRecordingNan; },
         false},
        {"command up", [](BotReplayFrame& f) { f.userCmd.cmdUpMove = -0.5F; }, false},
        {"services forward", [](BotReplayFrame& f) { f.movementInput.ForwardMove = 250; }, false},
        {"services left", [](BotReplayFrame& f) { f.movementInput.LeftMove = -0.02F; }, false},
        {"services up", [](BotReplayFrame& f) { f.movementInput.UpMove = 1; }, false},
        {"impulse", [](BotReplayFrame& f) { f.userCmd.cmdImpulse = 101; }, false},
        {"mouse dx", [](BotReplayFrame& f) { f.userCmd.cmdMouseDx = -1; }, false},
        {"mouse dy", [](BotReplayFrame& f) { f.userCmd.cmdMouseDy = 3; }, false},
        {"attack 1 start", [](BotReplayFrame& f) { f.userCmd.attack1StartHistoryIndex = 0; },
         false},
        {"attack 2 start", [](BotReplayFrame& f) { f.userCmd.attack2StartHistoryIndex = 2; },
         false},
        {"velocity", [](BotReplayFrame& f) { f.absVelocity.y = 0.6F; }, false},
        {"base velocity", [](BotReplayFrame& f) { f.baseVelocity.z = -0.51F; }, false},
        {"impulses", [](BotReplayFrame& f) { f.movementInput.LastMovementImpulses.x = 0.02F; },
         false},
        {"sub-tick move", [](BotReplayFrame& f) { f.userCmd.subtickMoves.emplace_back(); }, false},
        // Within the tolerances, or fields that do not count.
        {"small moves",
         [](BotReplayFrame& f) {
             // Movement input is tolerated up to and including 0.01 in either direction; the rows
             // with 0.02 are over it.
             f.userCmd.cmdForwardMove = 0.01F;
             f.movementInput.UpMove = -0.01F;
         },
         true},
        {"slow drift",
         [](BotReplayFrame& f) {
             // The velocity limit of 0.5 applies per axis. This vector is about 0.87 long, so a
             // test of its length would wrongly call the frame moving.
             f.absVelocity = {0.5F, -0.5F, 0.5F};
             f.baseVelocity = {-0.5F, 0, 0};
         },
         true},
        {"seed, flags, angle changes, history",
         [](BotReplayFrame& f) {
             f.userCmd.cmdRandomSeed = 77;
             f.userCmd.cmdFlags = 4;
             f.userCmd.cmdConsumedServerAngleChanges = 9;
             // An entry in the input history leaves the frame neutral, while a sub-tick move, even
             // a default one, does not.
             f.userCmd.inputHistory.emplace_back();
         },
         true},
    };
    for (const auto& c : cases) {
        // The change edits the frame in place, so each row needs a fresh copy; otherwise the
        // changes would add up.
        BotReplayFrame frame = EditorRecordingIdleFrame();
        c.change(frame);
        EXPECT_EQ(IsNeutral(frame), c.neutral) << c.what;
    }
}

// The tolerance is inclusive, so 0.5 passes within 0.5 and the next float above it fails. NaN and
// infinity fail even with a tolerance of 100.
TEST(EditorKitRecordingTest, NearZeroVectorPerAxis) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        training::BotReplayVector v;
        float tolerance;
        bool near;
    } cases[] = {
        {{0, 0, 0}, 0.0F, true},
        {{0.5F, -0.5F, 0.5F}, 0.5F, true},
        {{0, 0, std::nextafter(0.5F, 1.0F)}, 0.5F, false},
        {{-0.02F, 0, 0}, 0.01F, false},
        {{0, kEditorRecordingNan, 0}, 100.0F, false},
        {{0, 0, -kInf}, 100.0F, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNearZeroVector(c.v, c.tolerance), c.near)
            << c.v.x << " " << c.v.y << " " << c.v.z << " within " << c.tolerance;
    }
}

// Frames come off the end while the last one is idle and matches the one before it in view,
// position and weapon, but two frames are kept at least. Five equal idle frames become 2; one
// frame that differs at the very end keeps all 5.
TEST(EditorKitRecordingTest, IdleTailTrimmedDownToTwoFramesAtMost) {
    const struct {
        const char* what;
        // The last frame's change from the idle frames before it.
        std::function<void(BotReplayFrame&)> change;
        std::size_t kept;
    } cases[] = {
        {"all idle", [](BotReplayFrame&) {}, 2},
        {"yaw 179.99 against -179.99", [](BotReplayFrame& f) { f.viewRotation.yaw = -179.99F; }, 2},
        {"yaw NaN", [](BotReplayFrame& f) { f.viewRotation.yaw = kEditorRecordingNan; }, 5},
        {"pitch moved", [](BotReplayFrame& f) { f.viewRotation.pitch += 0.06F; }, 5},
        {"position moved", [](BotReplayFrame& f) { f.position.x += 0.2F; }, 5},
        {"weapon changed", [](BotReplayFrame& f) { f.activeWeaponDesignerName = "weapon_knife"; },
         5},
        {"a button held", [](BotReplayFrame& f) { f.userCmd.buttons0 = 0x8; }, 5},
    };
    for (const auto& c : cases) {
        BotReplayRecording recording;
        for (int i = 0; i < 5; ++i) {
            BotReplayFrame frame = EditorRecordingIdleFrame();
            frame.index = i;
            // The yaw sits next to the wrap at 180. A last frame at -179.99 is 0.02 degrees away
            // around the circle, not 359.98, and has to count as unchanged.
            frame.viewRotation.yaw = 179.99F;
            recording.frames.push_back(frame);
        }
        // Only the last frame is changed, so the comparison of the last pair decides whether
        // trimming starts at all.
        c.change(recording.frames.back());
        TrimIdleTail(recording);
        EXPECT_EQ(recording.frames.size(), c.kept) << c.what;
    }
    // A moving start keeps its frames and loses only the still ones after it.
    BotReplayRecording walk;
    for (int i = 0; i < 6; ++i) {
        BotReplayFrame frame = EditorRecordingIdleFrame();
        if (i < 3) {
            frame.userCmd.buttons0 = 0x8;
            frame.position.x = static_cast<float>(i);
        }
        walk.frames.push_back(frame);
    }
    // Frames 0 to 2 walk and 3 to 5 stand still. Frames 5 and 4 are dropped, then frame 3 stays
    // because the one before it holds a button, which leaves 4.
    TrimIdleTail(walk);
    EXPECT_EQ(walk.frames.size(), 4U);
}

// The whole name has to match after surrounding white space is removed, in any letter case.
// "weapon_awp2" shows that a known name as a prefix is not enough.
TEST(EditorKitRecordingTest, RiflesAndSniperRiflesByName) {
    const struct {
        const char* name;
        bool rifle;
    } cases[] = {
        {"weapon_ak47", true},       {"WEAPON_AWP", true},
        {" \tweapon_ssg08\n", true}, {"weapon_m4a1_silencer", true},
        {"weapon_deagle", false},    {"weapon_knife", false},
        {"weapon_awp2", false},      {"", false},
    };
    for (const auto& c : cases) {
        BotReplayFrame frame;
        frame.activeWeaponDesignerName = c.name;
        EXPECT_EQ(IsRifleOrSniperWeapon(frame), c.rifle) << c.name;
    }
    BotReplayFrame frame;
    // Only x and y count: 3 and 4 give 5, and the vertical 100 is ignored.
    frame.absVelocity = {3.0F, -4.0F, 100.0F};
    EXPECT_FLOAT_EQ(HorizontalSpeed(frame), 5.0F);
}

// Speeds (x velocity) and weapons, one frame each.
BotReplayRecording EditorRecordingRun(const std::vector<float>& speeds,
                                      const std::vector<const char*>& weapons) {
    BotReplayRecording recording;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        BotReplayFrame frame;
        // The index equals the position in the list, so the frame numbers of the expected markers
        // can be read straight from the speed rows.
        frame.index = static_cast<std::int32_t>(i);
        frame.absVelocity.x = speeds[i];
        // One weapon stands for all frames; otherwise the list needs an entry for every speed, or
        // this reads past its end.
        frame.activeWeaponDesignerName = weapons.size() == 1 ? weapons[0] : weapons[i];
        recording.frames.push_back(frame);
    }
    return recording;
}

TEST(EditorKitRecordingTest, SniperAimMarkerAtTheLastRifleRunAndStop) {
    using Marker = training::BotReplaySniperAiMarker;
    // The first number is the frame where the aim is released, the second the frame where the run
    // has stopped.
    const Marker kStop{5, 6, std::string("auto-final-stop")};
    const struct {
        const char* what;
        std::vector<float> speeds;
        std::vector<const char*> weapons;
        std::optional<Marker> marker;
    } cases[] = {
        // Run at 250, slow through 140 and 120, stop below 100 at frame 6; the aim is released
        // after frame 4, the last one faster than 150.
        {"run and stop", {0, 250, 250, 250, 200, 140, 90, 0}, {"weapon_awp"}, kStop},
        {"a slow run-up", {0, 170, 170, 170, 170, 140, 90, 0}, {"weapon_awp"}, std::nullopt},
        {"a knife in the run-up",
         {0, 250, 250, 250, 150, 140, 90, 0},
         {"weapon_awp", "weapon_awp", "weapon_awp", "weapon_awp", "weapon_knife", "weapon_awp",
          "weapon_awp", "weapon_awp"},
         std::nullopt},
        {"a pistol", {0, 250, 250, 250, 200, 140, 90, 0}, {"weapon_deagle"}, std::nullopt},
        {"no stop", {250, 250, 250, 250}, {"weapon_ak47"}, std::nullopt},
        // Slow frames between the run-up and the stop: the aim goes after the run-up.
        {"slowing before the stop",
         {180, 120, 110, 90},
         {"weapon_ak47"},
         Marker{1, 3, std::string("auto-final-stop")}},
        {"the later of two stops",
         {250, 50, 0, 250, 250, 90},
         {"weapon_ak47"},
         Marker{5, 5, std::string("auto-final-stop")}},
    };
    // The release is one frame after the last one faster than 150, and the stop is the first frame
    // below 100. In the row with speeds 180, 120, 110, 90 that is frames 1 and 3. With two stops
    // the later counts: the last 250 is frame 4, so release and stop are both frame 5. A peak of
    // 170 is too slow to count as a run-up.
    for (const auto& c : cases) {
        EXPECT_EQ(FindSniperAimMarker(EditorRecordingRun(c.speeds, c.weapons)), c.marker) << c.what;
    }
    // A run-up more than 192 frames before the stop does not count.
    std::vector<float> speeds(200, 120.0F);
    speeds[0] = 250.0F;
    // The stop becomes frame 200, so the only fast frame, number 0, lies 200 frames before it.
    speeds.push_back(90.0F);
    EXPECT_EQ(FindSniperAimMarker(EditorRecordingRun(speeds, {"weapon_awp"})), std::nullopt);
    // Frame 8 is exactly 192 frames before the stop and still counts, which puts the release at
    // frame 9.
    speeds[200 - 192] = 250.0F;
    EXPECT_EQ(FindSniperAimMarker(EditorRecordingRun(speeds, {"weapon_awp"})),
              (Marker{200 - 192 + 1, 200, std::string("auto-final-stop")}));
}

TEST(EditorKitRecordingTest, ReplayNamesKeepSixtyCharactersBeforeTheirNumber) {
    EXPECT_EQ(ReplayNameBase("bot1", 1'800'000'000'123), "bot1_1800000000123");
    // The number has 13 digits and takes 14 characters with its "_". Of the 60 allowed, 46 remain
    // for the id. The id is shortened and not the number, which keeps the names of separate
    // recordings apart.
    const std::string id(60, 'a');
    const std::string base = ReplayNameBase(id, 1'800'000'000'123);
    EXPECT_EQ(base, std::string(46, 'a') + "_1800000000123");
    EXPECT_EQ(base.size(), 60U);
    // Attempt 0 is the base name itself; later attempts append their number.
    EXPECT_EQ(ReplayNameCandidate(base, 0), base);
    EXPECT_EQ(ReplayNameCandidate(base, 999), base + "_999");
    // "_999" adds four characters to a full base of 60, so a name with a three-digit attempt stays
    // within 64.
    EXPECT_EQ(ReplayNameCandidate(base, 999).size(), 64U);
}

}  // namespace
}  // namespace vorelix::dev
