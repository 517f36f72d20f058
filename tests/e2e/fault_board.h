// A board for the fault tests: a message base written through the door's own append, batch
// files, and looks at what the door left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/caller_keys.h"
#include "e2e/door_harness.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::e2e {

inline constexpr const char* kPrompt = "Please Insert Parcelon Command : ";
inline constexpr const char* kContinue = "Press < ENTER > to Continue.";

// One message of a base a test starts from, with a file of a few bytes riding on it.
struct Stored {
    std::string to;
    std::string file;
    std::string status;  // "+" new, "*" held, "-" delivered
    int text_blocks;     // 0-254
};

// The messages `messages` give, appended to the board's live base in that order; every kill
// date lies far ahead.
inline void write_base(const BoardDir& board, const std::vector<Stored>& messages) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(board.path());
    for (const Stored& m : messages) {
        msgbase::MSGHEADER header;
        header.MSGDATE = "12-20-93";
        header.MSGTIME = "09:30";
        header.TONAME = m.to;
        header.FROMNAME = "MARY JONES";
        header.SUBJECT = "Figures";
        header.FILENAME = m.file;
        header.KILLDATE = "01-17-2094  ";
        header.STATUS = m.status;
        header.ENDMARK = "Pass.";
        // Whole blocks: a line of 127 characters and its end mark fill one.
        std::string text;
        for (int i = 0; i < m.text_blocks; ++i) {
            text += std::string(127, static_cast<char>('a' + i % 26)) + msgbase::kLineEnd;
        }
        int64_t position = 0;
        EXPECT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, text, position), 0);
        board.write(m.file, "contents of " + m.file);
    }
    std::filesystem::current_path(previous);
}

// The live base's three files byte for byte, each after its name; "absent" for a missing one.
inline std::string base_bytes(const BoardDir& board) {
    std::string all;
    for (const char* name : {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"}) {
        all += name;
        all += std::filesystem::is_regular_file(board.file(name)) ? ": " + board.read(name)
                                                                  : " absent";
        all += '\n';
    }
    return all;
}

// Names in the board directory that belong to a rebuild set, in any letter case.
inline std::vector<std::string> rebuild_files(const BoardDir& board) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && platform::equal_ignoring_case(name.substr(0, 5), "TEMP.")) {
            found.push_back(name);
        }
    }
    return found;
}

inline bool board_has(const BoardDir& board, const std::string& name) {
    return std::filesystem::exists(board.file(name));
}

// At the upload form (the main menu's "2" typed): NOTES.TXT for BOB SMITH, protocol 3.
inline void fill_upload_form(CallerLine& line) {
    answer(line, "  To: ", "BOB SMITH");
    answer(line, "Subj: ", "Notes");
    answer(line, "File: ", "NOTES.TXT");
    answer(line, "Selection: ", "3");
}

// The same, then past the transfer's pause to the editor's first line.
inline void reach_editor(CallerLine& line) {
    fill_upload_form(line);
    answer(line, kContinue, "");
    ASSERT_TRUE(line.wait_for("01] ")) << last_received(line.received());
}

// A maintenance run (UPDATE) with `terminal` as the sysop's terminal, where its report shows.
inline DoorProcess::Options on_sysop_terminal(DoorProcess::Options options, CallerLine& terminal) {
    terminal.set_size(80, 25);
    options.env = {{"TERM", "screen"}};
    options.terminal_fd = terminal.device_fd();
    return options;
}

inline void install_batch_file(const BoardDir& board, const std::string& name,
                               const std::string& script) {
    board.write(name, script);
    ASSERT_EQ(chmod(board.file(name).c_str(), 0755), 0);
}

}  // namespace parcelon::e2e
