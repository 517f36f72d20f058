// Files up and down a telnet connection over 127.0.0.1 with real lrzsz on both sides: the
// board hands the door its socket by DOOR32.SYS (comm type 2, with PARCELON_SOCKET=telnet); the
// caller's lrzsz runs on a pseudo-terminal of its own behind the caller's telnet client, which
// answers the door's negotiation (binary both ways) and escapes and unescapes 255. The files hold what a telnet
// connection treats specially, so a door that leaves 255 unescaped, adds or drops NUL after
// CR, or starts the transfer outside binary mode delivers a different file or none.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/lrzsz_protocols.h"
#include "e2e/parcel_trip.h"
#include "e2e/telnet_caller.h"

namespace parcelon::e2e {
namespace {

// Every byte value, then runs of 255 (alone, doubled, before command bytes, in a
// subnegotiation), CR NUL, CR LF, LF CR and random bytes between them; a lone CR last.
std::string telnet_awkward_bytes(size_t size) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    const std::string specials[] = {
        "\xff",         "\xff\xff",     "\xff\xff\xff",     std::string("\r\0", 2),
        "\r\n",         "\n\r",         "\xff\xfb\x01",     std::string("\xff\xfd\x00", 3),
        "\xff\xf0",     "\xff\r\n",     std::string("\r\0\xff\r\n", 5),
        "\xff\xfa\x18\x01\xff\xf0",
    };
    std::mt19937 generator(static_cast<unsigned>(size));
    while (bytes.size() < size) {
        bytes += specials[generator() % std::size(specials)];
        bytes += static_cast<char>(generator() & 0xFF);
    }
    bytes.resize(size);
    bytes.back() = '\r';
    return bytes;
}

// The door started by the board for `name` on a telnet connection, in plain text so that an
// echo is never looked for among a colour sequence's digits.
struct TelnetDoor {
    TelnetDoor(const BoardDir& board, const std::string& name) : caller(ClientOptions{}) {
        board.write("DOOR32.SYS", door32_file(kDoorFd, name, name, 0));
        DoorProcess::Options options;
        options.argv = {door_binary(), board.file("DOOR32.SYS")};
        options.cwd = board.path();
        options.env = {{"PARCELON_CHARSET", "cp437"}, {"PARCELON_SOCKET", "telnet"}};
        options.inherit = {{caller.door_fd(), kDoorFd}};
        if (caller.ok()) {
            door.emplace(options);
        }
    }

    // The caller's program on the connection until it ends; then the door's result line,
    // `result` and the prompt after it must come.
    void transfer(std::vector<std::string> argv, const BoardDir& cwd, const std::string& result) {
        const std::string log = cwd.file("lrzsz.log");
        expect_transfer_done(
            caller,
            caller.run_program(std::move(argv), cwd.path(), log, kContinue, kTransferPatience),
            log, result);
    }

    void quit() {
        answer(caller, kPrompt, "3");
        EXPECT_EQ(door->wait_exit(kPatience), 0) << last_received(caller.unmatched());
    }

    TelnetCaller caller;
    std::optional<DoorProcess> door;
};

struct Leg {
    const Protocol* protocol;
    size_t size;
};
void PrintTo(const Leg& leg, std::ostream* out) {
    *out << leg.protocol->name << ", " << leg.size << " bytes";
}

class TelnetTransferTest : public ::testing::TestWithParam<Leg> {};

// Xmodem fills its last block, so its file is a whole number of 128-byte blocks; the others
// end in a part block.
INSTANTIATE_TEST_SUITE_P(Protocols, TelnetTransferTest,
                         ::testing::Values(Leg{&kZmodem, 100'001}, Leg{&kYmodem, 40'003},
                                           Leg{&kXmodem, 300 * 128}),
                         [](const auto& info) { return std::string(info.param.protocol->name); });

TEST_P(TelnetTransferTest, AFileGoesUpAndComesDownUnchanged) {
    const Protocol& protocol = *GetParam().protocol;
    BoardDir board;
    install_demo_batch_files(board, {"XMODEM-D.BAT", "YMODEM-D.BAT", "ZMODEM-D.BAT",
                                     "XMODEM-U.BAT", "YMODEM-U.BAT", "ZMODEM-U.BAT"});
    // The callers' own disks.
    BoardDir outbox;
    BoardDir inbox;
    const std::string original = telnet_awkward_bytes(GetParam().size);
    outbox.write("TELNET.BIN", original);
    const Parcel parcel{"Ann Lee", "Bob Jones", "Over telnet", "TELNET.BIN",
                        "Every byte there is."};
    ASSERT_NO_FATAL_FAILURE(leave_parcel<TelnetDoor>(board, parcel, protocol, outbox));
    ASSERT_EQ(board.read("TELNET.BIN"), original);
    ASSERT_NO_FATAL_FAILURE(fetch_parcel<TelnetDoor>(board, parcel, protocol, inbox));
    EXPECT_EQ(inbox.read("TELNET.BIN"), original);
}

}  // namespace
}  // namespace parcelon::e2e
