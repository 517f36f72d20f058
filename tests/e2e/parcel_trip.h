// A parcel carried from one caller to another through the real door, on whatever connection a
// test's door kind gives the callers: the upload form, the caller's sender, the message and
// Save; then the scan, Download and the caller's receiver. A door kind is built from the board
// and the caller's name and has `caller`, `door` (empty when it could not start), transfer()
// and quit().
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "e2e/fault_board.h"
#include "e2e/lrzsz_protocols.h"

namespace parcelon::e2e {

inline constexpr const char* kReturnedZero = "Protocol Program Returned an ErrorLevel of 0\r\n";
inline constexpr milliseconds kTransferPatience{90'000};

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo's lrzsz batch files `names` on the board.
inline void install_demo_batch_files(const BoardDir& board,
                                     std::initializer_list<const char*> names) {
    for (const char* name : names) {
        install_batch_file(
            board, name, file_bytes(std::string(PARCELON_SOURCE_DIR) + "/demo/protocols/" + name));
    }
}

// The end of a transfer as the caller sees it: their program ended with 0 (its log `log` is
// shown otherwise), then the door's line for the program's result, `result`, and the pause.
template <class Caller>
void expect_transfer_done(Caller& caller, std::optional<int> code, const std::string& log,
                          const std::string& result) {
    EXPECT_EQ(code, 0) << "the caller's program; its log:\n" << file_bytes(log);
    EXPECT_TRUE(caller.wait_for(kReturnedZero + result + "\r\n"))
        << last_received(caller.unmatched());
    EXPECT_TRUE(caller.wait_for(kContinue)) << last_received(caller.unmatched());
}

struct Parcel {
    std::string from;
    std::string to;
    std::string subject;
    std::string file;  // in the sender's outbox; the name it has on the board too
    std::string text;  // the message's one line
};

// `parcel.from` uploads the file from `outbox` by `protocol`, saves the message and quits.
template <class DoorKind>
void leave_parcel(const BoardDir& board, const Parcel& parcel, const Protocol& protocol,
                  const BoardDir& outbox) {
    DoorKind sender(board, parcel.from);
    ASSERT_TRUE(sender.door);
    answer(sender.caller, kPrompt, "2");
    answer(sender.caller, "  To: ", parcel.to);
    answer(sender.caller, "Subj: ", parcel.subject);
    answer(sender.caller, "File: ", parcel.file);
    answer(sender.caller, "Selection: ", protocol.choice);
    ASSERT_TRUE(sender.caller.wait_for("Start your Uploading Now !"));
    std::vector<std::string> program = protocol.send;
    program.push_back(parcel.file);
    sender.transfer(program, outbox, "Upload Sucessfull!");
    reply(sender.caller, "");
    answer(sender.caller, "01] ", parcel.text);
    answer(sender.caller, "02] ", "");
    answer(sender.caller, "[A]bort, [R]estart or [S]ave : ", "S");
    ASSERT_TRUE(sender.caller.wait_for("Saving..."));
    answer(sender.caller, kContinue, "");
    sender.quit();
}

// `parcel.to` finds the message in the scan, downloads its file into `inbox` by `protocol`
// and quits.
template <class DoorKind>
void fetch_parcel(const BoardDir& board, const Parcel& parcel, const Protocol& protocol,
                  const BoardDir& inbox) {
    DoorKind receiver(board, parcel.to);
    ASSERT_TRUE(receiver.door);
    answer(receiver.caller, kPrompt, "1");
    ASSERT_TRUE(receiver.caller.wait_for("Filename : " + parcel.file));
    answer(receiver.caller, kContinue, "");
    answer(receiver.caller, "[K]ill or [D]ownload : ", "D");
    answer(receiver.caller, "Selection: ", protocol.choice);
    ASSERT_TRUE(receiver.caller.wait_for("Start your Downloading Now !"));
    std::vector<std::string> program = protocol.receive;
    if (protocol.receiver_names_file) {
        program.push_back(parcel.file);
    }
    receiver.transfer(program, inbox, "Download Sucessfull!");
    reply(receiver.caller, "");
    // The end of the scan.
    answer(receiver.caller, kContinue, "");
    receiver.quit();
}

}  // namespace parcelon::e2e
