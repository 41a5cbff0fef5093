// Hand-off tickets: recognition in links and arguments, the pending list, delivery.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/handoff.h"

namespace {

using korvex::shell::extract_handoff_ticket;

// Every case builds on this value: kT.substr(1) gives 39 digits and kT + "0" gives 41, and both
// are refused; expected results keep its upper-case letters unchanged, so no case folding is
// applied.
const std::string kT = "0123456789abcdef0123456789ABCDEF01234567";  // 40 hex digits, mixed case

// One input text with the ticket that extract_handoff_ticket is expected to return for it, or
// std::nullopt when no ticket should be recognised.
struct TicketCase {
  // Becomes the test's name through the lambda closing the suite, so each name must be unique and
  // hold only letters, digits or underscores.
  const char* name;
  std::string text;
  std::optional<std::string> ticket;
};

class ExtractHandoffTicket : public ::testing::TestWithParam<TicketCase> {};

TEST_P(ExtractHandoffTicket, FindsExactlyTheTicketsOfTheRules) {
  // Streams the input so that a failing case shows which text it was.
  EXPECT_EQ(extract_handoff_ticket(GetParam().text), GetParam().ticket) << GetParam().text;
}

// Percent-decoding comes before matching: "%30" yields the digit 0 and "tick%65t" the name
// "ticket". A "+" in the query decodes to a blank, making the name "ticket ", while "%2B" yields a
// literal "+", so both names miss. The port must be digits at most 65535, and leading zeros are
// allowed. Dot segments are resolved before the path is tested, so "/a/../handoff" reaches it and
// "/handoff/.." does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExtractHandoffTicket,
    ::testing::Values(
        TicketCase{"HostHandoff", "korvex-site://handoff?ticket=" + kT, kT},
        TicketCase{"ThirtyNineDigits", "korvex-site://handoff?ticket=" + kT.substr(1), std::nullopt},
        TicketCase{"FortyOneDigits", "korvex-site://handoff?ticket=" + kT + "0", std::nullopt},
        TicketCase{"NonHexDigit", "korvex-site://handoff?ticket=g" + kT.substr(1), std::nullopt},
        TicketCase{"OtherHostPathHandoff", "korvex-site://launcher/handoff?ticket=" + kT, kT},
        TicketCase{"PathPrefixHandoffs", "korvex-site://launcher/handoffs?ticket=" + kT, kT},
        TicketCase{"PathHand", "korvex-site://launcher/hand?ticket=" + kT, std::nullopt},
        TicketCase{"EmptyHostPathHandoff", "korvex-site:///handoff?ticket=" + kT, kT},
        TicketCase{"BadFirstTicketSkipped", "korvex-site://handoff?ticket=XYZ&ticket=" + kT, kT},
        TicketCase{"OtherParametersFirst", "korvex-site://handoff?from=launcher&ticket=" + kT + "#top", kT},
        TicketCase{"PercentEncodedDigits", "korvex-site://handoff?ticket=%30" + kT.substr(1), "0" + kT.substr(1)},
        TicketCase{"PercentEncodedName", "korvex-site://handoff?tick%65t=" + kT, kT},
        TicketCase{"PlusIsABlank", "korvex-site://handoff?ticket+=" + kT, std::nullopt},
        TicketCase{"EncodedPlusIsNoBlank", "korvex-site://handoff?ticket%2B=" + kT, std::nullopt},
        TicketCase{"UpperCaseKept", "korvex-site://handoff?ticket=ABCDEF0123ABCDEF0123ABCDEF0123ABCDEF0123",
                   "ABCDEF0123ABCDEF0123ABCDEF0123ABCDEF0123"},
        TicketCase{"SchemeCaseInsensitive", "KORVEX-SITE://handoff?ticket=" + kT, kT},
        TicketCase{"ParameterNameExact", "korvex-site://handoff?Ticket=" + kT, std::nullopt},
        TicketCase{"NoQuery", "korvex-site://handoff", std::nullopt},
        TicketCase{"OtherScheme", "https://handoff?ticket=" + kT, std::nullopt},
        TicketCase{"OtherSchemeHostHandoff", "korvex-launcher://handoff?ticket=" + kT, std::nullopt},
        TicketCase{"OpaquePathNotHandoff", "korvex-site:handoff?ticket=" + kT, std::nullopt},
        TicketCase{"InvalidPortIsNoUrl", "korvex-site://handoff:x?ticket=" + kT, std::nullopt},
        TicketCase{"PortWithLeadingZeros", "korvex-site://handoff:0000080?ticket=" + kT, kT},
        TicketCase{"PortAboveRange", "korvex-site://handoff:65536?ticket=" + kT, std::nullopt},
        TicketCase{"CredentialsBeforeHost", "korvex-site://user:pw@handoff?ticket=" + kT, kT},
        TicketCase{"CredentialsWithoutHost", "korvex-site://user@/handoff?ticket=" + kT, std::nullopt},
        TicketCase{"PortWithoutHost", "korvex-site://:80/handoff?ticket=" + kT, std::nullopt},
        TicketCase{"ForbiddenHostCharacter", "korvex-site://a b/handoff?ticket=" + kT, std::nullopt},
        TicketCase{"HostIsCaseSensitive", "korvex-site://HANDOFF?ticket=" + kT, std::nullopt},
        TicketCase{"BracketHostWithPort", "korvex-site://[::1]:80/handoff?ticket=" + kT, kT},
        TicketCase{"BracketHostNotAnAddress", "korvex-site://[handoff]/handoff?ticket=" + kT, std::nullopt},
        TicketCase{"DotSegmentsReachHandoff", "korvex-site://x/a/../handoff?ticket=" + kT, kT},
        TicketCase{"EncodedDotSegments", "korvex-site://x/a/%2E%2e/./handoff?ticket=" + kT, kT},
        TicketCase{"DotSegmentsLeaveHandoff", "korvex-site://x/handoff/../other?ticket=" + kT, std::nullopt},
        TicketCase{"TrailingDoubleDot", "korvex-site://x/handoff/..?ticket=" + kT, std::nullopt},
        TicketCase{"PathWithoutHostNormalised", "korvex-site:/x/../handoff?ticket=" + kT, kT},
        TicketCase{"Argument", "--handoff=" + kT, kT},
        TicketCase{"ArgumentTrailingBlank", "--handoff=" + kT + " ", std::nullopt},
        TicketCase{"ArgumentShort", "--handoff=" + kT.substr(1), std::nullopt},
        TicketCase{"ArgumentNonHex", "--handoff=" + kT.substr(1) + "z", std::nullopt},
        TicketCase{"BareTicket", kT, std::nullopt},
        TicketCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same list is taken twice to show that take empties it: the second call finds nothing.
TEST(PendingHandoffTickets, TakeReturnsArrivalOrderWithDuplicatesAndEmpties) {
  korvex::shell::PendingHandoffTickets pending;
  pending.append("b");
  pending.append("a");
  pending.append("b");
  // Duplicates stay and order is arrival order, not sorted: "b", "a", "b".
  EXPECT_EQ(pending.take(), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(pending.take().empty());
}

// Each call appends a non-empty ticket to the pending list, emits it only when the last argument
// is true, and presents the window every time.
TEST(DeliverHandoffTicket, AppendsOnceEmitsOnlyWhenAskedAndAlwaysPresents) {
  korvex::shell::PendingHandoffTickets pending;
  std::vector<std::string> events;
  int presented = 0;
  korvex::shell::HandoffDelivery delivery{[&](const std::string& t) { events.push_back(t); },
                                          [&] { ++presented; }};
  korvex::shell::deliver_handoff_ticket(pending, delivery, "t1", false);
  korvex::shell::deliver_handoff_ticket(pending, delivery, "t2", true);
  // An empty ticket is neither appended nor emitted, but it still presents.
  korvex::shell::deliver_handoff_ticket(pending, delivery, "", false);
  EXPECT_EQ(events, std::vector<std::string>{"t2"});
  // One presentation for each of the three calls, the empty ticket's included.
  EXPECT_EQ(presented, 3);
  // "t1" is pending even though it was never emitted.
  EXPECT_EQ(pending.take(), (std::vector<std::string>{"t1", "t2"}));
}

// Both the argument form and the link form carry the same ticket; "--other" and a link without a
// hand-off path yield nothing.
TEST(TicketsInArguments, ReadsEachArgumentOnceAndCanSkipTheProgramPath) {
  std::vector<std::string> args = {"--handoff=" + kT, "korvex-site://handoff?ticket=" + kT, "--other",
                                   "korvex-site://open?x=1"};
  // With true the first argument is taken as the program path and skipped, so only the link's
  // ticket is found.
  EXPECT_EQ(korvex::shell::tickets_in_arguments(args, true), std::vector<std::string>{kT});
  // With false every argument is read, and the same ticket found twice is returned twice, not
  // merged.
  EXPECT_EQ(korvex::shell::tickets_in_arguments(args, false), (std::vector<std::string>{kT, kT}));
}

// The first argument of each list is the program path; take_from_arguments reports whether an
// own-scheme link was found.
TEST(DeepLinkState, KeepsTheLastOwnSchemeLinkAndLaterInstancesReplaceIt) {
  korvex::shell::DeepLinkState state;
  // Neither a program path nor a flag counts as a link, so nothing is stored.
  EXPECT_FALSE(state.take_from_arguments({"/usr/bin/korvex-site", "--flag"}));
  EXPECT_EQ(state.current(), std::nullopt);
  // Among several links the last own-scheme one wins; the https address between them is ignored.
  EXPECT_TRUE(state.take_from_arguments({"/usr/bin/korvex-site", "korvex-site://a", "https://x", "korvex-site://b"}));
  EXPECT_EQ(state.current(), "korvex-site://b");
  // A later list without a link returns false and leaves the stored link as it was.
  EXPECT_FALSE(state.take_from_arguments({"/usr/bin/korvex-site"}));
  EXPECT_EQ(state.current(), "korvex-site://b");
  // A later instance's link replaces the stored one.
  EXPECT_TRUE(state.take_from_arguments({"/usr/bin/korvex-site", "korvex-site://c"}));
  EXPECT_EQ(state.current(), "korvex-site://c");
}

}  // namespace
