// The bytes a line holds for the door: read in order, at most 64 KiB waiting whichever way they
// arrive, the count a door sees capped at 32,767.
#include "platform/line/received_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon::platform {
namespace {

TEST(ReceivedBytes, ReadInTheOrderTheyArrivedByteByByteOrInPieces) {
    ReceivedBytes received;
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(received.take_byte(), -1);
    received.append("ab\xff", 3);
    received.push('c');
    EXPECT_EQ(received.waiting(), 4);
    EXPECT_EQ(received.take_byte(), 'a');
    char into[8] = {};
    EXPECT_EQ(received.take(into, 2), 2u);
    EXPECT_EQ(std::string(into, 2), "b\xff");
    // Bytes read before more arrive are let go of; the unread one stays first.
    received.append("de", 2);
    EXPECT_EQ(received.take(into, sizeof into), 3u);
    EXPECT_EQ(std::string(into, 3), "cde");
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(received.take(into, sizeof into), 0u);
}

TEST(ReceivedBytes, WhatArrivesBeyond64KiBUnreadIsDropped) {
    const std::string flood(ReceivedBytes::kLimit + 100, 'x');
    ReceivedBytes appended;
    appended.append(flood.data(), flood.size());
    ReceivedBytes pushed;
    for (char byte : flood) {
        pushed.push(byte);
    }
    for (ReceivedBytes* received : {&appended, &pushed}) {
        EXPECT_EQ(received->waiting(), 0x7fff);  // the most a door is told
        received->push('!');
        received->append("!", 1);
        std::string all(ReceivedBytes::kLimit + 10, '\0');
        EXPECT_EQ(received->take(all.data(), all.size()), ReceivedBytes::kLimit);
        EXPECT_EQ(all.substr(0, ReceivedBytes::kLimit), flood.substr(0, ReceivedBytes::kLimit));
        // Read, the room is there again.
        received->push('y');
        EXPECT_EQ(received->take_byte(), 'y');
    }
}

TEST(ReceivedBytes, ReadingMakesRoomForMore) {
    ReceivedBytes received;
    const std::string full(ReceivedBytes::kLimit, 'x');
    received.append(full.data(), full.size());
    EXPECT_EQ(received.take_byte(), 'x');
    received.append("yz", 2);  // room for one
    received.push('w');        // none
    std::string all(ReceivedBytes::kLimit + 10, '\0');
    ASSERT_EQ(received.take(all.data(), all.size()), ReceivedBytes::kLimit);
    EXPECT_EQ(all[ReceivedBytes::kLimit - 1], 'y');
    received.clear();
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace parcelon::platform
