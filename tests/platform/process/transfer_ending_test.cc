/*
 * Plays scripted file transfers to a TransferEnding and checks when it would stand in for closing
 * bytes the caller's side lost, and how long it holds back a Ymodem request. The builders make
 * protocol bytes, `caller` and `program` mark them with a side and a time, and `feed` hands them
 * over in order. After the last piece the tests read `due` and `take_supply`, or `hold_until`.
 * Times are passed in as arguments and nothing sleeps, so a case that spans many seconds runs at
 * once. The object carries state from piece to piece, so each case starts with a new one.
 */
#include "platform/process/transfer_ending.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace parcelon::platform {
namespace {

using std::chrono::milliseconds;
using Clock = TransferEnding::Clock;

const std::string kAck = "\x06";
// Has two uses in the cases: as the receiver's first byte it asks for blocks with a checksum,
// where "C" asks for CRC; after a block it asks for that block again.
const std::string kNak = "\x15";
// Also serves as fill for block data, so that an EOT inside a block can be told from one that
// stands between blocks only by keeping count of the block's length.
const std::string kEot = "\x04";
// Zmodem hex headers as lrzsz sends them: ZRINIT, ZFILE's answer, ZEOF, ZFIN.
const std::string kZrinit =
    "**\x18"
    "B0100000023be50\r\n\x11";
// The literal is split after \x18 because a hex escape takes in the hex digits that follow it:
// written in one piece, the "B0b0..." would become part of the escape.
const std::string kZeof =
    "**\x18"
    "B0b00280000a4d5\r\n";
const std::string kZfin =
    "**\x18"
    "B0800000000022d\r\n";

// An X/Ymodem block as a sender sends it: start byte, number, its complement, the data, and
// two CRC bytes or one checksum byte (their values do not matter here).
std::string block(int number, size_t size = 128, char fill = 'A', bool crc = true) {
    // Only 1024 gets the long block's start byte. Another size than 128 or 1024 would make a block
    // whose length does not match its start byte.
    std::string bytes(1, size == 1024 ? '\x02' : '\x01');
    bytes += static_cast<char>(number);
    // `number` has to be within 0 to 255, as the caller of this helper does the wrapping: block 1
    // carries 01 FE, block 255 carries FF 00, and the one after it is passed as 0 and carries 00
    // FF.
    bytes += static_cast<char>(255 - number);
    bytes += std::string(size, fill);
    // The trailer sets the whole length: 3 + 128 + 2 = 133 bytes with a CRC, 132 with a checksum.
    // A receiver of these bytes that assumed the wrong kind would look for the next start byte or
    // EOT one byte off.
    bytes += crc ? std::string("\x12\x34") : std::string("\x56");
    return bytes;
}
// Ymodem's block 0: the file's name and size, or nothing at the end of the batch.
std::string header_block(const std::string& name) {
    // The length 3 is given because the second byte is zero; without it the string would end after
    // the first byte.
    std::string bytes = std::string("\x01\x00\xff", 3) + name;
    // Pads the name with zeros to 128 data bytes, and would cut a longer one. An empty name leaves
    // the data all zeros, which is what marks the end of the batch.
    bytes.resize(3 + 128, '\0');
    return bytes + "\x12\x34";
}

struct Piece {
    bool from_caller;
    std::string bytes;
    // Milliseconds after the `start` given to `feed`, not after the piece before.
    int at_ms;
};
Piece caller(std::string bytes, int at_ms) {
    return {true, std::move(bytes), at_ms};
}
Piece program(std::string bytes, int at_ms) {
    return {false, std::move(bytes), at_ms};
}

// Gives the ending each piece at its time after `start`, as the relay would.
void feed(TransferEnding& ending, const std::vector<Piece>& pieces, Clock::time_point start) {
    // Pieces go in as listed, without sorting, so a list has to be in rising order of time.
    // Nothing is taken out in between: only the state after the last piece gets checked.
    for (const Piece& piece : pieces) {
        const Clock::time_point at = start + milliseconds(piece.at_ms);
        if (piece.from_caller) {
            ending.from_caller(piece.bytes, at);
        } else {
            ending.from_program(piece.bytes, at);
        }
    }
}

struct Case {
    const char* what;
    Protocol protocol;
    Direction direction;
    std::vector<Piece> pieces;
    // Counted from `start`, like the pieces. A Zmodem ZFIN answered at 21 is due at 521, 500 ms
    // later, and a caller's "O" at 300 moves that to 800. An Xmodem EOT at 9 is due at 16'009, and
    // a Ymodem end-of-batch block at 2'011 is due at 4'011.
    std::optional<int> due_ms;  // nothing: never due
    // What the caller should have sent to the program: "OO" where the caller is the Zmodem sender,
    // an ACK where it is the X/Ymodem receiver. Empty when nothing falls due.
    std::string supplied;
};

TEST(TransferEnding, SuppliesOnlyTheLostClosingBytesOfACompleteTransfer) {
    const auto up = Direction::kFromCaller;
    const auto down = Direction::kToCaller;
    // Most cases that never fall due are near misses of one that does: a ZFIN from one side only,
    // an EOT after a refused block, a header block that names a file. A change that loosens a
    // condition should fail on one of them.
    const Case cases[] = {
        {"Zmodem upload: the caller's ZFIN answered, its OO lost",
         Protocol::kZmodem,
         up,
         {program(kZrinit, 0), caller(kZeof, 10), program(kZrinit, 11), caller(kZfin, 20),
          program(kZfin, 21)},
         521,
         "OO"},
        {"Zmodem upload: a header cut between two pieces",
         Protocol::kZmodem,
         up,
         {caller(kZfin.substr(0, 4), 20), caller(kZfin.substr(4), 22),
          program(kZfin.substr(0, 3), 23), program(kZfin.substr(3), 24)},
         524,
         "OO"},
        {"Zmodem upload: what the caller still sends restarts the quiet time",
         Protocol::kZmodem,
         up,
         {caller(kZfin, 20), program(kZfin, 21), caller("O", 300)},
         800,
         "OO"},
        {"Zmodem upload: the receiver's ZFIN with no ZFIN from the sender",
         Protocol::kZmodem,
         up,
         {caller(kZeof, 10), program(kZfin, 21)},
         std::nullopt,
         ""},
        {"Zmodem upload: only the sender's ZFIN so far",
         Protocol::kZmodem,
         up,
         {caller(kZfin, 20)},
         std::nullopt,
         ""},
        {"Zmodem download: the door's program ends it itself",
         Protocol::kZmodem,
         down,
         {program(kZfin, 20), caller(kZfin, 21)},
         std::nullopt,
         ""},
        {"Xmodem download: every block acknowledged, the EOT's ACK lost",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1), 5), caller(kAck, 6), program(block(2), 7),
          caller(kAck, 8), program(kEot, 9)},
         16'009,
         kAck},
        {"Xmodem download: blocks with EOT bytes in their data, in pieces",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1, 128, '\x04').substr(0, 50), 5),
          program(block(1, 128, '\x04').substr(50), 6), caller(kAck, 7),
          program(block(2, 1024, '\x04'), 8)},
         std::nullopt,
         ""},
        {"Xmodem download: checksum blocks (the receiver sent NAK), then EOT",
         Protocol::kXmodem,
         down,
         {caller(kNak, 0), program(block(1, 128, '\x04', false), 5), caller(kAck, 6),
          program(kEot, 9)},
         16'009,
         kAck},
        {"Xmodem download: EOT while the last block waits for its answer",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1), 5), caller(kNak, 6), program(kEot, 9)},
         std::nullopt,
         ""},
        {"Xmodem download: a block after the EOT goes on with the transfer",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1), 5), caller(kAck, 6), program(kEot, 9),
          program(block(2), 10)},
         std::nullopt,
         ""},
        {"Ymodem download: the end-of-batch block's ACK lost",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block("REPORT.BIN"), 5), caller(kAck + "C", 6),
          program(block(1, 1024), 7), caller(kAck, 8), program(kEot, 9), caller(kAck, 1'010),
          caller("C", 2'010), program(header_block(""), 2'011)},
         4'011,
         kAck},
        {"Ymodem download: a NAK of the end-of-batch block, sent again",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block(""), 5), caller(kNak, 100),
          program(header_block(""), 101)},
         2'101,
         kAck},
        {"Ymodem download: the receiver threw the end-of-batch block away and asks again after "
         "its 10 s wait",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block(""), 5), caller("C", 10'005),
          program(header_block(""), 10'006)},
         12'006,
         kAck},
        {"Xmodem download: the receiver threw the EOT away and asks again after its 13 s wait",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1), 5), caller(kAck, 6), program(kEot, 9),
          caller(kNak, 13'009), program(kEot, 13'010)},
         29'009,
         kAck},
        {"Ymodem download: the file's own header block",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block("REPORT.BIN"), 5)},
         std::nullopt,
         ""},
        {"Ymodem download: a data block whose number came round to 0, its data starting with 0",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block("A.BIN"), 5), caller(kAck + "C", 6),
          program(block(255), 7), caller(kAck, 8), program(block(0, 128, '\0'), 9)},
         std::nullopt,
         ""},
        {"Ymodem download: EOT alone is not the end of the batch",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(block(1), 5), caller(kAck, 6), program(kEot, 9)},
         std::nullopt,
         ""},
        {"Ymodem upload: the door's program receives and ends it itself",
         Protocol::kYmodem,
         up,
         {program("C", 0), caller(header_block(""), 5)},
         std::nullopt,
         ""},
        {"no protocol known",
         Protocol::kUnknown,
         up,
         {caller(kZfin, 20), program(kZfin, 21)},
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock's zero point will do, since only differences from it matter.
        const Clock::time_point start{};
        TransferEnding ending(c.protocol, c.direction);
        feed(ending, c.pieces, start);
        if (!c.due_ms) {
            // time_point::max() stands for "never", so a caller of `due` can take the earliest of
            // several times without a special case.
            EXPECT_EQ(ending.due(), Clock::time_point::max());
            // 60 s lies beyond the latest due time in the table, so a supply that was merely late
            // would show up here.
            EXPECT_EQ(ending.take_supply(start + milliseconds(60'000)), "");
            // Needed because `due_ms` is empty here, and reading it below would be undefined.
            continue;
        }
        const Clock::time_point due = start + milliseconds(*c.due_ms);
        EXPECT_EQ(ending.due(), due);
        // Has to come before the next check, since taking the supply uses it up. Together the two
        // pin the limit: nothing 1 ms early, the bytes at exactly the due time.
        EXPECT_EQ(ending.take_supply(due - milliseconds(1)), "");
        EXPECT_EQ(ending.take_supply(due), c.supplied);
        // Once only.
        EXPECT_EQ(ending.due(), Clock::time_point::max());
        EXPECT_EQ(ending.take_supply(due + milliseconds(5'000)), "");
    }
}

// A Zmodem upload's ZFIN is found wherever the pieces cut it, and amid the data of a piece
// that carries more; a header of another type ending the same way is not taken for it.
TEST(TransferEnding, FindsTheZmodemZfinWhereverThePiecesCutIt) {
    // Filler that shares no character with the header, so a match can only come from the header
    // itself.
    const std::string data(4096, 'x');
    const std::string zfin = kZfin.substr(0, 8);  // "**", ZDLE, "B08", and two more digits
    for (size_t first = 0; first <= zfin.size(); ++first) {
        // Goes through each pair of cuts with first <= second, 45 in all. Cuts at 3 and 5 give
        // "**" with ZDLE, then "B0", then "800"; equal cuts give an empty middle piece, which must
        // not lose what was matched before it.
        for (size_t second = first; second <= zfin.size(); ++second) {
            SCOPED_TRACE("cut after " + std::to_string(first) + " and " + std::to_string(second));
            TransferEnding ending(Protocol::kZmodem, Direction::kFromCaller);
            const Clock::time_point start{};
            feed(ending,
                 {caller(data + zfin.substr(0, first), 10),
                  caller(zfin.substr(first, second - first), 11),
                  caller(zfin.substr(second) + data, 12), program(data + kZfin + data, 20)},
                 start);
            // Counted from the program's answer at 20, not from the caller's ZFIN, which was
            // complete by 12 at the latest.
            EXPECT_EQ(ending.due(), start + milliseconds(20) + TransferEnding::kQuiet);
        }
    }
    // ZFIN's type is 08; 09 is another frame.
    const std::string other_frame =
        "**\x18"
        "B09";
    TransferEnding other(Protocol::kZmodem, Direction::kFromCaller);
    feed(other, {caller(data + other_frame + data, 10), program(kZfin, 20)}, Clock::time_point{});
    // The program's ZFIN is genuine here, so only the caller's frame keeps this from falling due.
    // Matching on "B0" alone would give 20 ms plus kQuiet.
    EXPECT_EQ(other.due(), Clock::time_point::max());
}

// A Ymodem receiver's request for the next header, after the file's EOT, reaches the program
// only a moment after it came, so that the block answering it cannot come back before the
// receiver has thrown away its input; nothing else the caller sends waits.
TEST(TransferEnding, HoldsBackOnlyAYmodemReceiversRequestForTheNextHeader) {
    struct HoldCase {
        const char* what;
        Protocol protocol;
        Direction direction;
        // Must not be empty, as the check reads the last piece's time.
        std::vector<Piece> pieces;  // the last is the caller's, and the one looked at
        bool held;
    };
    const auto down = Direction::kToCaller;
    // The request is held only between a file's EOT and the next header. In the fourth case an EOT
    // at 3 is followed by a header at 5, so the same ACK and "C" at 50 now ask for data and pass
    // at once.
    const HoldCase cases[] = {
        {"Ymodem download: the request after the file's EOT",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(header_block("A.BIN"), 5), caller(kAck + "C", 6),
          program(block(1), 7), caller(kAck, 8), program(kEot, 9), caller(kAck + "C", 50)},
         true},
        {"Ymodem download: the first request, before any file",
         Protocol::kYmodem,
         down,
         {caller("C", 50)},
         false},
        {"Ymodem download: the ACK of the file's EOT alone",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(block(1), 7), caller(kAck, 8), program(kEot, 9),
          caller(kAck, 50)},
         false},
        {"Ymodem download: the request for the data after the file's header",
         Protocol::kYmodem,
         down,
         {caller("C", 0), program(kEot, 3), program(header_block("A.BIN"), 5),
          caller(kAck + "C", 50)},
         false},
        {"Xmodem download: an answer after EOT",
         Protocol::kXmodem,
         down,
         {caller("C", 0), program(block(1), 7), caller(kAck, 8), program(kEot, 9), caller("C", 50)},
         false},
        {"Ymodem upload: the caller's blocks",
         Protocol::kYmodem,
         Direction::kFromCaller,
         {program("C", 0), caller(kEot, 10), program("C", 20), caller(header_block(""), 50)},
         false},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start{};
        TransferEnding ending(c.protocol, c.direction);
        feed(ending, c.pieces, start);
        const Clock::time_point last = start + milliseconds(c.pieces.back().at_ms);
        if (c.held) {
            // The one data block here was answered within 1 ms (7 to 8), so the shortest hold
            // applies, counted from the request at 50.
            EXPECT_EQ(ending.hold_until(), last + TransferEnding::kHeaderHold);
        } else {
            // Any time up to the last piece's own means no wait, so the test does not ask for a
            // particular value.
            EXPECT_LE(ending.hold_until(), last);
        }
    }
}

// The request for the next header is held in proportion to the longest time the caller took to
// answer a data block: a receiver that was kept from running that long may be kept as long
// between its request and the purge of its input.
TEST(TransferEnding, HoldsTheRequestForTheNextHeaderLongerAfterSlowAnswers) {
    using std::chrono::duration_cast;
    struct SlowCase {
        const char* what;
        // Times have to lie after 61, where the shared opening ends, and the last one sets the
        // time of the EOT.
        std::vector<Piece> answers;  // after the file's header and before its EOT
        milliseconds hold;
    };
    // The expected hold is four times the longest answer, kept between kHeaderHold and
    // kHeaderHoldLimit. From 102 to 122 is 20 ms, which gives 80. The cut block ends at 110 and is
    // answered at 125, so 15 ms gives 60; timed from its first byte it would give 100. The 5 s
    // wait would give 20 s and meets the limit.
    const SlowCase cases[] = {
        {"answers within a millisecond (the file's header, answered after 55 ms, is not timed)",
         {program(block(1), 100), caller(kAck, 101), program(block(2), 102), caller(kAck, 103)},
         TransferEnding::kHeaderHold},
        {"one answer took 20 ms",
         {program(block(1), 100), caller(kAck, 101), program(block(2), 102), caller(kAck, 122),
          program(block(3), 123), caller(kAck, 124)},
         milliseconds(80)},
        {"a block cut in pieces is timed from its last byte",
         {program(block(1).substr(0, 60), 100), program(block(1).substr(60), 110),
          caller(kAck, 125)},
         milliseconds(60)},
        {"a block lost and asked for again after the receiver's 5 s wait",
         {program(block(1), 100), caller(kNak, 5'100), program(block(1), 5'101),
          caller(kAck, 5'102)},
         TransferEnding::kHeaderHoldLimit},
        {"a data block whose number came round to 0 is timed",
         {program(block(0), 100), caller(kAck, 120)},
         milliseconds(80)},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The header goes out at 5 and is answered at 60. If those 55 ms were timed, the first
        // case would expect 220 ms instead of the shortest hold.
        std::vector<Piece> pieces = {caller("C", 0), program(header_block("A.BIN"), 5),
                                     caller(kAck, 60), caller("C", 61)};
        pieces.insert(pieces.end(), c.answers.begin(), c.answers.end());
        const int eot_at = c.answers.back().at_ms + 1;
        pieces.push_back(program(kEot, eot_at));
        // The answer to the EOT comes a full second later on purpose: it must not count as a slow
        // answer to a data block, or each case would get a far longer hold.
        pieces.push_back(caller(kAck, eot_at + 1'000));
        pieces.push_back(caller("C", eot_at + 2'000));
        const Clock::time_point start{};
        TransferEnding ending(Protocol::kYmodem, Direction::kToCaller);
        feed(ending, pieces, start);
        // Measured from the final "C". In the 20 ms case the last answer is at 124, the EOT at 125
        // and the request at 2'125, so the hold ends at 2'205.
        EXPECT_EQ(duration_cast<milliseconds>(ending.hold_until() -
                                              (start + milliseconds(eot_at + 2'000))),
                  c.hold);
    }
}

}  // namespace
}  // namespace parcelon::platform
