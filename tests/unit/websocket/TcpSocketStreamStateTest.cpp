#include "TcpSocketStreamState.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>

using namespace quillorbit;

TEST(TcpSocketStreamState, SendQueueKeepsTheOrderAndItsOwnCopies)
{
    TcpSocketStreamState record(nullptr, g_main_context_default());
    EXPECT_EQ(record.takeFirstChunk(), nullptr);

    std::string first = "first";
    record.appendChunk(first.data(), static_cast<int>(first.size()));
    first = "XXXXX";
    record.appendChunk("second", 6);
    record.appendChunk("", 0);
    EXPECT_EQ(TcpSocketStreamState::liveChunkCount(), 3);

    for (std::string expected : { "first", "second", "" }) {
        TcpSendChunk* chunk = record.takeFirstChunk();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(std::string(chunk->data, chunk->length), expected);
        EXPECT_EQ(chunk->data[chunk->length], '\0');
        TcpSocketStreamState::freeChunk(chunk);
    }
    EXPECT_EQ(record.takeFirstChunk(), nullptr);

    record.appendChunk("left", 4);
    record.appendChunk("over", 4);
    record.clearSendQueue();
    EXPECT_EQ(record.takeFirstChunk(), nullptr);
    EXPECT_EQ(TcpSocketStreamState::liveChunkCount(), 0);
}
