// The inbound dispatch table: look-up by exact name, and the compile-time check that rows follow
// the catalogue's order with each name once.

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "bridge/envelope_handlers.h"

namespace vorelix::bridge {
namespace {

// Records which method ran, so the test can tell that a row leads to its own handler and not
// merely that a row was found.
struct Owner {
    void Start(const Envelope&) { handled.push_back("start"); }
    void Stop(const Envelope&) { handled.push_back("stop"); }
    std::vector<std::string> handled;
};

using Row = EnvelopeHandler<Owner>;
constexpr std::array<Row, 2> kTable = {{
    {envelope_name::kStartTraining, &Owner::Start},
    {envelope_name::kStopTraining, &Owner::Stop},
}};
// A table in the wrong order stops the build here; the last test runs the same check on bad rows,
// which could not be compiled this way.
static_assert(FollowsInboundCatalogue<Owner>(kTable));

TEST(EnvelopeHandlersTest, ANameFindsItsRowAndNothingElseDoes) {
    Owner owner;
    // Asked for in the reverse of the table's order, so the recorded order shows that the name and
    // not the position picks the row.
    for (const std::string_view name :
         {envelope_name::kStopTraining, envelope_name::kStartTraining}) {
        const Row* row = FindEnvelopeHandler<Owner>(kTable, name);
        ASSERT_NE(row, nullptr);
        (owner.*row->handle)(Envelope{});
    }
    EXPECT_EQ(owner.handled, (std::vector<std::string>{"stop", "start"}));
    // Near misses: a trailing space, other case, an empty name, and a name with no row in this
    // table.
    for (const std::string_view name : {"start-training ", "START-TRAINING", "", "set-locale"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FindEnvelopeHandler<Owner>(kTable, name), nullptr);
    }
    EXPECT_EQ(FindEnvelopeHandler<Owner>(std::span<const Row>{}, "start-training"), nullptr);
}

TEST(EnvelopeHandlersTest, RowsMustFollowTheCatalogueEachNameOnce) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool follows;
    };
    // A table may leave names out, even all of them, but may not reorder or repeat them, nor list
    // one that is not inbound, such as heartbeat.
    const Case kCases[] = {
        {"empty", {}, true},
        {"catalogue order",
         {{envelope_name::kGetTrainingAvailability, &Owner::Start},
          {envelope_name::kExecuteClientCommand, &Owner::Stop}},
         true},
        {"out of order",
         {{envelope_name::kStopTraining, &Owner::Stop},
          {envelope_name::kStartTraining, &Owner::Start}},
         false},
        {"twice",
         {{envelope_name::kStartTraining, &Owner::Start},
          {envelope_name::kStartTraining, &Owner::Start}},
         false},
        {"not inbound", {{envelope_name::kHeartbeat, &Owner::Start}}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FollowsInboundCatalogue<Owner>(c.rows), c.follows);
    }
}

}  // namespace
}  // namespace vorelix::bridge
