/*
 * Tests relayComment and relayAcknowledgement against a client that records each delivery as a
 * string. A comment goes to display windows found in the ScreenTable slots, walked in slot order
 * up to the count and never past the ten slots. Slots whose display is 0 are passed over. Each
 * slot is read only when the walk reaches it, so a handler that changes the table mid-walk is
 * seen. An acknowledgement goes to one feed window, and the client's answer is the result.
 */
#include "CommentRelay.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillorbit;

namespace {

// Records every delivery; a delivery may open or close screens, as a page's handler can.
struct RecordingPages final : CommentRelayClient {
    std::vector<std::string> calls;
    std::function<void(WindowHandle)> duringComment;
    WindowHandle feedWithAck { 0 };

    // Writes "display data uuid", with "-" for absent JSON, then runs the optional hook, which may
    // change the table being walked.
    void deliverComment(WindowHandle display, const ForwardedComment& comment) override
    {
        calls.push_back(std::to_string(display) + " " + comment.dataJson.value_or("-") + " " + comment.uuidJson.value_or("-"));
        if (duringComment)
            duringComment(display);
    }
    // Returns true only for the feed handle chosen in feedWithAck.
    bool deliverAcknowledgement(WindowHandle feed, std::string_view uuid) override
    {
        calls.push_back("ack " + std::to_string(feed) + " " + std::string(uuid));
        return feed == feedWithAck;
    }
};

// count is set apart from the listed displays and may be larger or smaller than their number.
// Every listed slot gets width 100, zero displays included.
ScreenTable tableOf(uint8_t count, std::vector<WindowHandle> displays)
{
    ScreenTable table;
    table.count = count;
    for (size_t i = 0; i < displays.size(); ++i) {
        table.slots[i].width = 100;
        table.slots[i].displayWindow = displays[i];
    }
    return table;
}

TEST(CommentRelay, CommentsGoToEveryOpenScreenInScreenOrder)
{
    const ForwardedComment comment { R"({"text":"hi"})", R"("u1")" };
    struct {
        const char* label;
        ScreenTable table;
        bool relayed;
        std::vector<std::string> calls;
    } cases[] = {
        { "no screen known", tableOf(0, { 5 }), false, {} },
        { "no display open", tableOf(2, { 0, 0 }), true, {} },
        { "screen order, gaps passed over", tableOf(3, { 7, 0, 4 }), true, { R"(7 {"text":"hi"} "u1")", R"(4 {"text":"hi"} "u1")" } },
        // A count past the ten slots walks the ten.
        { "count past the slots", tableOf(200, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 9 }), true, { R"(9 {"text":"hi"} "u1")" } },
        { "count below the slots in use", tableOf(1, { 3, 8 }), true, { R"(3 {"text":"hi"} "u1")" } },
    };
    for (auto& test : cases) {
        RecordingPages pages;
        // Only a count of 0 gives false; a walk that delivers nothing, as in "no display open",
        // still counts as relayed.
        EXPECT_EQ(relayComment(test.table, comment, pages), test.relayed) << test.label;
        EXPECT_EQ(pages.calls, test.calls) << test.label;
    }

    // What JSON could not carry passes as none.
    RecordingPages pages;
    relayComment(tableOf(1, { 2 }), { std::nullopt, "null" }, pages);
    EXPECT_EQ(pages.calls, std::vector<std::string> { "2 - null" });
}

TEST(CommentRelay, EachSlotIsReadWhenTheWalkReachesIt)
{
    ScreenTable table = tableOf(3, { 2, 3, 0 });
    RecordingPages pages;
    // The first page closes screen 1 and opens screen 2.
    pages.duringComment = [&](WindowHandle display) {
        if (display == 2) {
            // Slot 1 is closed and slot 2 opened before the walk reaches them, so the calls go to
            // 2 and then 6, and display 3 never gets a call.
            table.slots[1].displayWindow = 0;
            table.slots[2].displayWindow = 6;
        }
    };
    relayComment(table, { "1", "\"u\"" }, pages);
    EXPECT_EQ(pages.calls, (std::vector<std::string> { "2 1 \"u\"", "6 1 \"u\"" }));
}

TEST(CommentRelay, AcknowledgementsGoToTheFeedPage)
{
    RecordingPages pages;
    pages.feedWithAck = 4;
    EXPECT_TRUE(relayAcknowledgement(4, "u7", pages));
    EXPECT_FALSE(relayAcknowledgement(5, "u8", pages));
    // Handle 0 gives false without reaching the client, since no "ack 0" call is recorded.
    EXPECT_FALSE(relayAcknowledgement(0, "u9", pages));
    EXPECT_EQ(pages.calls, (std::vector<std::string> { "ack 4 u7", "ack 5 u8" }));
}

} // namespace
