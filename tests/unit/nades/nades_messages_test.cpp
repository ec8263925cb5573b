// The Nades module's messages without a game server: the chat colour tags and the leading space,
// the console warning line, the 56 practice server commands, and the desktop events and
// refusals that need no HUD.

#include "nades/core/nades_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/nades_server_settings.h"
#include "training/session/training_event_publisher.h"
#include "ui/chat_color_tags.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::nades {
namespace {

using Lines = std::vector<std::string>;

// The text begins with a letter, so the rule for a leading bracket adds no space and the result
// shows the tags alone. Several names share a byte: [default], [/] and [white] all become 0x01.
TEST(NadesChatTextTest, EveryTagBecomesItsByte) {
    // The whole table in one line, each tag between letters; no tag becomes 0x0D.
    const std::string text =
        "a[default]b[/]c[white]d[darkred]e[lightpurple]f[green]g[olive]h[lime]i[red]j[gray]k"
        "[grey]l[lightyellow]m[yellow]n[silver]o[bluegrey]p[lightblue]q[blue]r[darkblue]s"
        "[purple]t[magenta]u[lightred]v[gold]w[orange]x";
    // The literal is cut after each escape because a hex escape takes in every hex digit that
    // follows: "\x01b" would be the single byte 0x1B, not 0x01 and the letter b.
    const std::string expected =
        "a\x01"
        "b\x01"
        "c\x01"
        "d\x02"
        "e\x03"
        "f\x04"
        "g\x05"
        "h\x06"
        "i\x07"
        "j\x08"
        "k\x08"
        "l\x09"
        "m\x09"
        "n\x0A"
        "o\x0A"
        "p\x0B"
        "q\x0B"
        "r\x0C"
        "s\x0E"
        "t\x0E"
        "u\x0F"
        "v\x10"
        "w\x10"
        "x";
    EXPECT_EQ(ui::FormatChatColorTags(text), expected);
    // Ties the text above to the table: a tag added to the table fails here until the text and
    // this count include it.
    EXPECT_EQ(ui::kChatColorTags.size(), 23u);
}

TEST(NadesChatTextTest, LeadingBracketGetsOneSpaceAndUnknownTagsStay) {
    struct Case {
        std::string_view text;
        std::string expected;
    };
    // The space depends on the first character of the text as given, before tags are replaced:
    // "[lime]5" gets one although its bracket vanishes, and " [red]x" gets no second one. Tags
    // match in exact case and need their closing bracket, so [LIME] and "[lime" stay as text. In
    // "[[/]/]" only the inner "[/]" is a tag.
    const Case cases[] = {
        {"[lime]5[/] ready",
         " \x06"
         "5\x01 ready"},
        {"[Nades] Saved.", " [Nades] Saved."},
        {"Saved [Nades]", "Saved [Nades]"},
        {" [red]x", " \x07x"},
        {"[LIME]5 [pink]6 [lime", " [LIME]5 [pink]6 [lime"},
        {"[red][red]", " \x07\x07"},
        {"[[/]/]", " [\x01/]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::FormatChatColorTags(c.text), c.expected) << c.text;
    }
}

TEST(NadesWarningLineTest, NamesTheCountersAndNoneForAnEmptyError) {
    // Five different values, in the order requests, responses, retries, timeouts, failures, so two
    // swapped fields would show. The last is the largest 64-bit value and must print in full,
    // unsigned.
    const NadesDataRequestCounters counters{5, 4, 3, 2, 18446744073709551615ull};
    EXPECT_EQ(FormatNadesWarningLine("nades-data-request-timeout", "start-training", "de_dust2",
                                     counters, ""),
              "[VORELIX] Nades warning event=nades-data-request-timeout reason=start-training "
              "map=de_dust2 requests=5 responses=4 retries=3 timeouts=2 "
              "failures=18446744073709551615 lastError=none\n");
    // Only an empty error is written as "none"; an empty map stays empty after "map=".
    EXPECT_EQ(FormatNadesWarningLine("e", "r", "", {}, "Nades data failed."),
              "[VORELIX] Nades warning event=e reason=r map= requests=0 responses=0 retries=0 "
              "timeouts=0 failures=0 lastError=Nades data failed.\n");
    // A newline inside the map or the error is written as the four characters \x0A, so the line's
    // only real newline is the one at its end and one warning stays one console line.
    EXPECT_EQ(FormatNadesWarningLine("e", "r", "a\nb", {}, "x\n[VORELIX] forged"),
              "[VORELIX] Nades warning event=e reason=r map=a\\x0Ab requests=0 responses=0 "
              "retries=0 timeouts=0 failures=0 lastError=x\\x0A[VORELIX] forged\n")
        << "desktop texts cannot end the line";
}

TEST(NadesWarningLineTest, LogsOnlyFromSeverityThree) {
    // The capture is set up before the first LogWarning. The messages object needs no Bind for
    // this, as the warning goes to the log and not to a service.
    runtime::testing::LogCapture log;
    NadesMessages messages;
    // Severity 2 is just below the threshold and 3 just on it, so the pair pins the limit from
    // both sides.
    messages.LogWarning(2, "e", "r", "m", {}, "");
    EXPECT_TRUE(log.lines().empty());
    messages.LogWarning(3, "e", "r", "m", {1, 0, 0, 0, 0}, "");
    EXPECT_EQ(log.lines(), (Lines{"[VORELIX] Nades warning event=e reason=r map=m requests=1 "
                                  "responses=0 retries=0 timeouts=0 failures=0 lastError=none\n"}));
}

// The fixed positions pin the order of the table, not only its contents: moving a row breaks these
// checks, and mp_warmup_end has to stay the last command.
TEST(NadesServerCommandsTest, FiftySixRowsEndingWithTheWarmupEnd) {
    ASSERT_EQ(kNadesServerCommands.size(), 56u);
    EXPECT_EQ(kNadesServerCommands[0], "tv_enable 0");
    EXPECT_EQ(kNadesServerCommands[8], "bot_prefix \"\"");
    // The two quotes belong to the command: bot_prefix has 10 characters, and a space and two
    // quotes make 13.
    EXPECT_EQ(kNadesServerCommands[8].size(), 13u);
    EXPECT_EQ(kNadesServerCommands[41], "bot_quota 10");
    EXPECT_EQ(kNadesServerCommands[55], "mp_warmup_end");
    for (std::size_t i = 0; i < kNadesServerCommands.size(); ++i) {
        const std::string_view row = kNadesServerCommands[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(row.empty());
        // A semicolon or a line break would split one row into several console commands.
        EXPECT_EQ(row.find_first_of(";\r\n"), std::string_view::npos);
        EXPECT_EQ(row.find("  "), std::string_view::npos);
        // Compares each row's name with those of all earlier rows. The name ends at the first
        // space; for a row without one, such as mp_warmup_end, find returns npos and substr then
        // takes the whole row.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(row.substr(0, row.find(' ')),
                      kNadesServerCommands[j].substr(0, kNadesServerCommands[j].find(' ')))
                << "each variable once";
        }
    }
}

// Queues every envelope as "NAME PAYLOAD".
class ListSender final : public training::TrainingEventSender {
  public:
    // A refusal returns before anything is stored, so sent holds just the accepted envelopes. The
    // unnamed flag is ignored.
    bool Send(std::string_view name, std::string_view payload, bool, std::string& error) override {
        if (refuse) {
            error = "refused";
            return false;
        }
        sent.push_back(std::string(name) + " " + std::string(payload));
        return true;
    }
    bool refuse = false;
    Lines sent;
};

TEST(NadesMessagesTest, EventsReachThePublisherUnlessEmptyOrUnbound) {
    ListSender sender;
    training::TrainingEventPublisher publisher;
    // Two links are needed before an event can arrive: publisher to sender here, and messages to
    // publisher further down. The first PublishProgress runs with only this one in place.
    publisher.Bind(&sender);
    NadesMessages messages;
    messages.PublishProgress(5, "[Nades] Requesting grenade data for Dust2...");
    EXPECT_TRUE(sender.sent.empty()) << "no publisher bound yet";

    // Only the publisher is given; the other three services stay null, as events don't need them.
    messages.Bind(nullptr, &publisher, nullptr, nullptr);
    messages.PublishProgress(5, "[Nades] Requesting grenade data for Dust2...");
    messages.PublishProgress(7, "");
    messages.PublishError("Nades data failed.", "NADES_DATA_REQUEST_FAILED");
    messages.PublishError("", "NADES_DATA_EMPTY");
    // Four calls were made since Bind, but the two with an empty text are dropped even though one
    // has a code, so two envelopes remain, in call order.
    EXPECT_EQ(
        sender.sent,
        (Lines{
            R"(training-progress {"progress":5,"message":"[Nades] Requesting grenade data for Dust2..."})",
            R"(training-error {"error":"Nades data failed.","code":"NADES_DATA_REQUEST_FAILED"})"}));

    sender.refuse = true;
    messages.PublishError("Nades data failed.", "NADES_DATA_REQUEST_FAILED");
    // Still 1, from the error accepted earlier: neither the empty text nor the refused one is
    // counted as published.
    EXPECT_EQ(publisher.Counters().errorsPublished, 1u) << "the refusal is the publisher's";
}

TEST(NadesMessagesTest, WithoutServicesNothingIsSent) {
    // Never bound, so every service pointer is missing; the calls must report false or return
    // quietly and not fail on a null pointer.
    NadesMessages messages;
    EXPECT_FALSE(messages.SendChatMessage(0, "[Nades] x"));
    EXPECT_FALSE(messages.SendLocalizedChat(0, "", "nades.chat.replayNoRecording", "x"));
    // No player service: the announcement ends silently.
    messages.AnnounceDataSource({1, 1}, "en", "pro", {}, {});
}

}  // namespace
}  // namespace vorelix::nades
