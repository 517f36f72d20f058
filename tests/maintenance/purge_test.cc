#include "maintenance/purge.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msgbase/large_base.h"
#include "msgbase/msgbase.h"
#include "msgbase/upload_claims.h"
#include "platform/fake_platform.h"
#include "platform/files/claim_file.h"
#include "platform/files/files.h"
#include "upload/board_dir.h"

namespace parcelon {
namespace {

using testing::BoardDir;
using testing::FakeDoor;
using testing::listing;
using testing::read_file;
using testing::write_file;

const std::string kEnd(1, msgbase::kLineEnd);
const std::string kUpdated = std::string(28, ' ') + "Message Base Updated !";

// A maintenance run, a console session with no line open, in a board directory of its own
// (or, with `own_dir` false, in the current directory).
struct Board {
    // With `own_dir` false a second `Board` can act as the next run over the same base, or a test
    // can prepare the directory itself beforehand.
    explicit Board(bool own_dir = true) {
        if (own_dir) {
            dir.emplace();
        }
    }

    // Declared before `fd` and so destroyed after it: the door is gone before its directory is
    // given up.
    std::optional<BoardDir> dir;
    std::unique_ptr<FakeDoor> fd = std::make_unique<FakeDoor>("LOCAL");

    Door& door() { return fd->door; }
    testing::FakePlatform& fake() { return fd->fake; }

    // Posts a message to the live base carrying `file` (created with some bytes when `make`).
    int64_t post(const std::string& status, const std::string& killdate, const std::string& file,
                 const std::string& text = "Here it is." + kEnd, bool make = true) {
        msgbase::MSGHEADER header;
        header.MSGDATE = "12-20-93";
        header.MSGTIME = "09:30";
        header.TONAME = "JOHN SMITH";
        header.FROMNAME = "MARY JONES";
        header.SUBJECT = "Budget figures";
        header.FILENAME = file;
        header.KILLDATE = killdate;
        header.STATUS = status;
        header.ENDMARK = "Pass.";
        int64_t position = 0;
        EXPECT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, text, position), 0);
        // With `make` false the disk is left alone, which lets a test name a file that is missing,
        // that another message already brought, or that must not be created under such a name.
        if (make) {
            write_file(file, "contents of " + file);
        }
        // The position counts bytes of MESSAGES.DAT from 1, so the header starts at offset
        // `position - 1`.
        return position;
    }

    // Runs the purge with Enter typed for its final pause; every key must be used, and nothing
    // may reach the serial side.
    void purge() {
        fake().sysop_types("");
        // A session that is ended throws SessionEnd, so an exception here means that the purge
        // broke off instead of returning to its caller.
        ASSERT_NO_THROW(PURGE(door()));
        EXPECT_TRUE(fake().waiter.script.empty()) << "the purge did not wait for Enter";
        EXPECT_EQ(fake().line.sent, "");
    }

    std::string screen() const { return fd->screen_text(); }
};

// The header is kept as its raw 128 bytes, so that a comparison covers the whole block and not
// just the fields a test thinks of.
struct Message {
    std::string raw_header;
    std::string text;
};

// Every message of the live base, read through its readers, with its header bytes and its
// whole stored text.
std::vector<Message> messages() {
    // The checks here are EXPECT and not ASSERT, because ASSERT can only be used in a function
    // that returns nothing. The index must exist, so after a purge that keeps no message use
    // `listing` instead.
    std::vector<Message> found;
    std::vector<int64_t> positions;
    EXPECT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    platform::BinaryFile data;
    EXPECT_EQ(data.open_read("MESSAGES.DAT"), 0);
    for (int64_t position : positions) {
        msgbase::MSGHEADER header;
        Message message;
        EXPECT_EQ(msgbase::READHEADER(data, position, header), 0);
        EXPECT_EQ(msgbase::READTEXT(data, position, header, message.text), 0);
        EXPECT_EQ(data.read_at(position, 128, message.raw_header), 0);
        found.push_back(message);
    }
    return found;
}

// Tells the base's own files, live or rebuild set, from the attached ones. Both spellings of the
// rebuild prefix count, since file names here differ by letter case.
bool base_file(const std::string& name) {
    return name.starts_with("MESSAGES.") || name.starts_with("TEMP.") || name.starts_with("temp.");
}

TEST(Purge, KillDateIsReachedOnTheDayItself) {
    struct Case {
        const char* status;
        const char* killdate;
        const char* today;
        bool kept;
    };
    // A message is kept only with status "+" or "*" and a kill date later than today. The pair
    // 01-01-1994 and 12-31-1993 shows that the dates have to be compared as days: as text,
    // "01-01-1994" sorts before "12-31-1993" and the message would go a day early. A blank kill
    // date counts as long past, and any other status drops the message whatever its date.
    const Case cases[] = {
        {"*", "12-22-1993  ", "12-21-1993", true},  {"*", "12-22-1993  ", "12-22-1993", false},
        {"+", "12-22-1993  ", "12-21-1993", true},  {"+", "12-22-1993  ", "12-23-1993", false},
        {"+", "01-01-1994  ", "12-31-1993", true},  {"+", "03-01-1996  ", "02-29-1996", true},
        {"+", "            ", "12-21-1993", false}, {"-", "01-17-1994  ", "12-21-1993", false},
        {"X", "01-17-1994  ", "12-21-1993", false}, {" ", "01-17-1994  ", "12-21-1993", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.killdate + " on " + c.today);
        Board board;
        board.fake().clock.today = c.today;
        board.post(c.status, c.killdate, "REPORT.ZIP");
        board.purge();
        EXPECT_EQ(std::filesystem::exists("REPORT.ZIP"), c.kept);
        if (c.kept) {
            const std::vector<Message> kept = messages();
            ASSERT_EQ(kept.size(), 1u);
            // The kill date takes 12 bytes from offset 107 of the header, and the status is the
            // byte at offset 122. Both must come through the rebuild unchanged.
            EXPECT_EQ(kept[0].raw_header.substr(107, 12), c.killdate);
            EXPECT_EQ(kept[0].raw_header.substr(122, 1), c.status);
        } else {
            // Dropping the only message removes its file and the whole base as well, so the
            // directory ends up empty.
            EXPECT_EQ(listing(), std::set<std::string>{});
        }
        EXPECT_NE(board.screen().find(kUpdated), std::string::npos) << board.screen();
    }
}

TEST(Purge, KeptMessagesAreRenumberedAndCopiedByteForByte) {
    Board board;
    // Message 3 spans several blocks; message 7 holds every byte value in its text.
    std::string long_text;
    // Six lines of 61 characters make 366, which are stored as three blocks of 128.
    for (int line = 0; line < 6; ++line) {
        long_text += std::string(60, static_cast<char>('a' + line)) + kEnd;
    }
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) {
        all_bytes.push_back(static_cast<char>(b));
    }
    // Messages 1, 4 and 6 go by their status, 2 and 5 by their kill date. Kept ones therefore
    // follow dropped ones, and both have to move forward in the data file and get new numbers.
    board.post("-", "01-17-1994  ", "ONE.ZIP");
    board.post("+", "12-01-1993  ", "TWO.ZIP");
    board.post("*", "01-17-1994  ", "THREE.ZIP", long_text);
    board.post("-", "01-17-1994  ", "FOUR.ZIP");
    board.post("*", "12-21-1993  ", "FIVE.ZIP");
    board.post("-", "01-17-1994  ", "SIX.ZIP");
    board.post("+", "01-17-1994  ", "SEVEN.ZIP", all_bytes);
    const std::vector<Message> before = messages();
    ASSERT_EQ(before.size(), 7u);

    board.purge();

    const std::vector<Message> after = messages();
    ASSERT_EQ(after.size(), 2u);
    const Message* old_ones[] = {&before[2], &before[6]};
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        // The first seven bytes hold the message number, the one part of a kept message that may
        // change: old messages 3 and 7 become 1 and 2. `fit` gives the number its field width of
        // 7.
        EXPECT_EQ(after[i].raw_header.substr(0, 7), msgbase::fit(std::to_string(i + 1), 7));
        EXPECT_EQ(after[i].raw_header.substr(7), old_ones[i]->raw_header.substr(7));
        EXPECT_EQ(after[i].text, old_ones[i]->text);
    }
    EXPECT_EQ(read_file("MESSAGES.CNT"), "2      ");
    std::vector<int64_t> positions;
    ASSERT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    // The header block is the + 1: 384 / 128 + 1 = 4 blocks for the first kept message. It starts
    // at 129, right behind the file's first block, and the second one at 129 + 128 * 4 = 641.
    const int64_t first_blocks = static_cast<int64_t>(before[2].text.size()) / 128 + 1;
    EXPECT_EQ(positions, (std::vector<int64_t>{129, 129 + 128 * first_blocks}));

    std::set<std::string> left;
    for (const std::string& name : listing()) {
        if (!base_file(name)) {
            left.insert(name);
        }
    }
    EXPECT_EQ(left, (std::set<std::string>{"THREE.ZIP", "SEVEN.ZIP"}));
    EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
}

TEST(Purge, ScreenOfAPurge) {
    Board board;
    board.post("+", "01-17-1994  ", "KEEP.ZIP");
    board.purge();
    const std::string expected =
        std::string(10, ' ') + "Deleting All Messages/Files with Received/Delete Flag.\n" +
        std::string(10, ' ') + "Files Recieved but NOT Downloaded By user will NOT be deleted.\n" +
        std::string(78, '=') + "\n" +
        "1 message(s) kept, 0 dropped, 0 file(s) deleted, 0 name(s) refused, 0 error(s).\n" +
        kUpdated + "\n" + "Press < ENTER > to Continue.";
    EXPECT_NE(board.screen().find(expected), std::string::npos) << board.screen();
}

// Counts of two digits make the line wider than a row of the window; it is broken after a
// comma instead of at the window's edge, inside a word.
TEST(Purge, CountsWiderThanARowBreakAfterAComma) {
    Board board;
    for (int i = 0; i < 10; ++i) {
        board.post("-", "01-17-1994  ", "SENT" + std::to_string(i) + ".ZIP");
    }
    board.purge();
    const std::string expected =
        "0 message(s) kept, 10 dropped, 10 file(s) deleted, 0 name(s) refused,\n"
        "0 error(s).\n" +
        kUpdated + "\n";
    EXPECT_NE(board.screen().find(expected), std::string::npos) << board.screen();
}

TEST(Purge, KeepingNothingLeavesNoBaseFiles) {
    Board board;
    write_file("NOTES.TXT", "not riding on any message");
    board.post("-", "01-17-1994  ", "A.ZIP");
    board.post("+", "12-01-1993  ", "B.ZIP");
    board.post("*", "12-21-1993  ", "C.ZIP");
    // This message's file was never there. A missing file must not keep the purge from dropping
    // the message and finishing.
    board.post("-", "01-17-1994  ", "GONE.ZIP", "x" + kEnd, false);
    board.purge();
    EXPECT_EQ(listing(), std::set<std::string>{"NOTES.TXT"});
    EXPECT_NE(board.screen().find(kUpdated), std::string::npos);
}

// A base from before uploads kept their names apart may hold two messages naming one file. The
// file of a dropped message stays while a kept message names it, in any letter case.
TEST(Purge, FileThatAKeptMessageNamesStays) {
    // One file lies on the disk, in upper case. In the second pass the kept message spells it in
    // lower case, so an exact comparison of names would delete a file that is still needed.
    // ALONE.ZIP shows that deletion did take place in the same run.
    for (const char* kept_name : {"SHARED.ZIP", "shared.zip"}) {
        SCOPED_TRACE(kept_name);
        Board board;
        board.post("-", "01-17-1994  ", "SHARED.ZIP");
        board.post("+", "01-17-1994  ", kept_name, "Here it is." + kEnd, false);
        board.post("-", "01-17-1994  ", "ALONE.ZIP");
        board.purge();
        EXPECT_EQ(read_file("SHARED.ZIP"), "contents of SHARED.ZIP");
        EXPECT_FALSE(std::filesystem::exists("ALONE.ZIP"));
        EXPECT_EQ(messages().size(), 1u);
    }
}

TEST(Purge, EmptyIndexBesideDataDeletesTheLiveSetButNoAttachedFile) {
    Board board;
    board.post("-", "01-17-1994  ", "A.ZIP");
    // An index that exists but is empty means a base without messages, so the data file goes. No
    // message was read, hence no attached file is known to be dropped and A.ZIP stays. An index
    // that is missing altogether is another case and changes nothing.
    write_file("MESSAGES.NDX", "");
    board.purge();
    EXPECT_EQ(listing(), std::set<std::string>{"A.ZIP"});
    EXPECT_NE(board.screen().find(kUpdated), std::string::npos);
}

TEST(Purge, NamesThatAreNotPlainBoardFilesAreNeverDeleted) {
    // The board is a subdirectory of the scratch directory, so that "../OUTSIDE" leads out of the
    // board but still to a place the test owns.
    BoardDir outer;
    write_file("OUTSIDE", "outside the board");
    std::filesystem::create_directory("board");
    std::filesystem::current_path("board");
    char absolute[] = "/tmp/XXXXXX";  // 11 characters, fits the file name field
    const int fd = mkstemp(absolute);
    ASSERT_GE(fd, 0);
    close(fd);
    std::filesystem::create_directory("sub");
    write_file("sub/IN.ZIP", "in a subdirectory");

    Board board(false);
    board.post("+", "01-17-1994  ", "KEEP.ZIP");
    // Each name breaks the rule for a plain board file in its own way: it leads to another
    // directory, belongs to the base or to the door's own files, has a blank inside, or carries a
    // drive prefix. A dropped message must not be able to delete by such a name.
    const char* const refused[] = {"../OUTSIDE",   absolute,     "MESSAGES.DAT", "MESSAGES.NDX",
                                   "ZMODEM-D.BAT", "sub/IN.ZIP", "A B",          "C:KEEP.ZIP"};
    for (const char* name : refused) {
        board.post("-", "01-17-1994  ", name, "x" + kEnd, false);
    }
    // A crafted name reaches the sysop's screen with its control bytes as stand-ins.
    board.post("-", "01-17-1994  ", "A\x1b]0;x\x07", "x" + kEnd, false);
    // Real files under refused names, since a wrong deletion could not show on a name with no file
    // behind it.
    write_file("ZMODEM-D.BAT", "batch");
    write_file("A B", "blank inside");

    board.purge();

    EXPECT_EQ(read_file("../OUTSIDE"), "outside the board");
    EXPECT_TRUE(std::filesystem::exists(absolute));
    // This file lies outside the scratch directory, so the test removes it itself.
    std::filesystem::remove(absolute);
    EXPECT_EQ(read_file("sub/IN.ZIP"), "in a subdirectory");
    EXPECT_EQ(read_file("ZMODEM-D.BAT"), "batch");
    EXPECT_EQ(read_file("A B"), "blank inside");
    EXPECT_TRUE(std::filesystem::exists("KEEP.ZIP"));
    // The rebuilt base survives a dropped message that names it.
    const std::vector<Message> kept = messages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].raw_header.substr(95, 12), "KEEP.ZIP    ");
    const std::string screen = board.screen();
    // Each refusal is told with the name in quotes, so the sysop can see what was left behind and
    // why.
    for (const char* name : refused) {
        EXPECT_NE(screen.find("Not deleted: \"" + std::string(name) + "\""), std::string::npos)
            << name << "\n"
            << screen;
    }
    EXPECT_NE(screen.find("Not deleted: \"A?]0;x?\" is not a board file name."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(kUpdated), std::string::npos);
}

TEST(Purge, LeftoverRebuildFilesAreRemovedFirst) {
    Board board;
    board.post("+", "01-17-1994  ", "KEEP.ZIP");
    // Remains of a rebuild that was cut off: stale data, a counter of 5, and an index in lower
    // case. If any of them were built upon, the kept message would not get number 1, or the data
    // file would be too long.
    write_file("TEMP.DAT", msgbase::DATHEADER() + std::string(256, 'z'));
    write_file("TEMP.CNT", "5      ");
    // The length is given because the bytes begin with zeros, where a plain C string would end.
    write_file("temp.ndx", std::string("\x00\x00\x01\x43 ", 5));
    board.purge();

    EXPECT_EQ(read_file("MESSAGES.CNT"), "1      ");
    const std::vector<Message> kept = messages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].raw_header.substr(0, 7), "1      ");
    // The file's first block, one header and one block of text: 384 bytes, with nothing of the
    // leftover in front.
    EXPECT_EQ(read_file("MESSAGES.DAT").size(), 128u * 3);
    for (const std::string& name : listing()) {
        EXPECT_FALSE(name.starts_with("TEMP.") || name.starts_with("temp.")) << name;
    }
}

// The live base's three files, byte for byte.
std::string live_bytes() {
    return read_file("MESSAGES.DAT") + "|" + read_file("MESSAGES.NDX") + "|" +
           read_file("MESSAGES.CNT");
}

// A base that is just what a rebuild would write (numbered from 1, back to back, nothing to
// drop) stays the same files; one that differs from that in any byte a rebuild sets is
// rebuilt into it.
TEST(Purge, BaseAlreadyAsRebuiltIsNotWrittenAgain) {
    struct Case {
        const char* what;
        std::function<void()> change;  // to the canonical base
        bool rebuilt;
    };
    auto patch = [](const char* name, int64_t at, const std::string& bytes) {
        platform::BinaryFile file;
        ASSERT_EQ(file.open(name, false), 0);
        ASSERT_EQ(file.write_at(at, bytes), 0);
    };
    const Case cases[] = {
        {"as a purge left it", [] {}, false},
        {"numbers given out since", [&] { patch("MESSAGES.CNT", 1, "9"); }, true},
        {"a message numbered 5", [&] { patch("MESSAGES.DAT", 129 + 256, "5"); }, true},
        {"BLOCKS with a leading zero", [&] { patch("MESSAGES.DAT", 129 + 119, "02 "); }, true},
        {"an index entry's last byte", [&] { patch("MESSAGES.NDX", 5, "x"); }, true},
        {"another identification text", [&] { patch("MESSAGES.DAT", 1, "Other door"); }, true},
        {"a message to drop", [&] { patch("MESSAGES.DAT", 129 + 256 + 122, "-"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        board.post("-", "01-17-1994  ", "GONE.ZIP");
        for (const char* file : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"}) {
            board.post("+", "01-17-1994  ", file);
        }
        board.purge();  // now numbered 1-3, back to back
        const std::string canonical = live_bytes();
        c.change();
        struct stat before {};
        ASSERT_EQ(stat("MESSAGES.DAT", &before), 0);
        Board again(false);
        again.purge();
        struct stat after {};
        ASSERT_EQ(stat("MESSAGES.DAT", &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rebuilt);
        if (std::string(c.what) != "a message to drop") {
            EXPECT_EQ(live_bytes(), canonical);
        }
        EXPECT_NE(again.screen().find(kUpdated), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
    }
}

// A maintenance run lists the rebuild leftovers and claims at its start, before the lock; the
// purge works from that listing and still clears what came since under the names the door
// writes, and a purge with messages to drop finds their files for itself.
TEST(Purge, ListingReadAtTheStartOfTheRun) {
    for (const bool to_drop : {false, true}) {
        SCOPED_TRACE(to_drop ? "a message to drop" : "a base as a rebuild leaves it");
        Board board;
        board.post("+", "01-17-1994  ", "KEEP.ZIP");
        board.purge();  // as a rebuild leaves it
        if (to_drop) {
            board.post("-", "01-17-1994  ", "gone.zip");
        }
        struct stat before {};
        ASSERT_EQ(stat("MESSAGES.DAT", &before), 0);
        write_file("temp.ndx", "left by a purge long ago");
        write_file("BUDGET.ZIP", "what an upload took in");
        platform::FileIdentity arrived;
        ASSERT_EQ(platform::identify_file("BUDGET.ZIP", arrived), 0);
        write_file("MESSAGES.UP-BUDGET.ZIP", msgbase::claim_record(arrived));
        platform::DirectoryNames at_start;
        ASSERT_EQ(at_start.read(purge_looks_at), 0);
        write_file("TEMP.DAT", "left since by a purge on another node");

        Board again(false);
        again.fake().sysop_types("");
        ASSERT_NO_THROW(PURGE(again.door(), msgbase::kLockPatience, &at_start));

        EXPECT_NE(again.screen().find(kUpdated), std::string::npos) << again.screen();
        for (const char* gone : {"temp.ndx", "TEMP.DAT", "BUDGET.ZIP", "MESSAGES.UP-BUDGET.ZIP",
                                 "gone.zip"}) {
            EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
        }
        EXPECT_EQ(read_file("KEEP.ZIP"), "contents of KEEP.ZIP");
        ASSERT_EQ(messages().size(), 1u);
        struct stat after {};
        ASSERT_EQ(stat("MESSAGES.DAT", &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, to_drop);
    }
}

TEST(Purge, LeftoverThatCannotBeRemovedLeavesEverythingAsItWas) {
    for (const char* leftover : {"TEMP.DAT", "temp.dat", "Temp.Jnl"}) {
        SCOPED_TRACE(leftover);
        Board board;
        board.post("+", "01-17-1994  ", "KEEP.ZIP");
        board.post("-", "01-17-1994  ", "DROP.ZIP");
        std::filesystem::create_directory(leftover);
        const std::string before = live_bytes();
        board.purge();
        EXPECT_EQ(live_bytes(), before);
        EXPECT_TRUE(std::filesystem::exists("DROP.ZIP"));
        EXPECT_FALSE(std::filesystem::exists("TEMP.NDX"));
        EXPECT_NE(board.screen().find("The base is unchanged."), std::string::npos)
            << board.screen();
        EXPECT_EQ(board.screen().find(kUpdated), std::string::npos);
    }
}

TEST(Purge, DamagedMessagesAreSkippedAndReported) {
    Board board;
    board.post("+", "01-17-1994  ", "GOOD.ZIP");
    const int64_t bad_blocks = board.post("+", "01-17-1994  ", "BADTEXT.ZIP");
    board.post("-", "01-17-1994  ", "DROP.ZIP");
    // BLOCKS of the second message spoiled; an index entry past the end of the data put in
    // second place (at the end it would be taken for a torn append and dropped).
    std::string data = read_file("MESSAGES.DAT");
    // `bad_blocks` is the position of the second message, counted from 1. The first message takes
    // 256 bytes from 129 on, so this is 385, and the field lies at offset 384 + 119 = 503 of the
    // file. With letters in it the length of the text cannot be told.
    data.replace(bad_blocks - 1 + 119, 3, "abc");
    write_file("MESSAGES.DAT", data);
    const float beyond = 100000.0f;
    // An index entry is five bytes, a 4-byte float with the position and a blank. The position
    // 100000 lies far past the data, which is 128 + 3 * 256 = 896 bytes long.
    std::string entry(5, ' ');
    std::memcpy(entry.data(), &beyond, 4);
    const std::string index = read_file("MESSAGES.NDX");
    // The index now lists the good message, the false entry, the spoiled message and the dropped
    // one. The reports therefore have to name entries 2 and 3: the numbers count index entries,
    // not messages in the data file.
    write_file("MESSAGES.NDX", index.substr(0, 5) + entry + index.substr(5));

    board.purge();

    std::vector<int64_t> positions;
    ASSERT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    ASSERT_EQ(positions.size(), 1u);
    platform::BinaryFile kept;
    ASSERT_EQ(kept.open_read("MESSAGES.DAT"), 0);
    msgbase::MSGHEADER header;
    ASSERT_EQ(msgbase::READHEADER(kept, positions[0], header), 0);
    EXPECT_EQ(header.FILENAME, "GOOD.ZIP    ");
    EXPECT_EQ(header.MSGNUM, "1      ");
    EXPECT_TRUE(std::filesystem::exists("GOOD.ZIP"));
    EXPECT_TRUE(std::filesystem::exists("BADTEXT.ZIP"));  // never deleted on a damaged header
    EXPECT_FALSE(std::filesystem::exists("DROP.ZIP"));
    const std::string screen = board.screen();
    EXPECT_NE(screen.find("Skipped damaged message 2 of the index."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Skipped damaged message 3 of the index."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("damaged message 1 "), std::string::npos);
    EXPECT_EQ(screen.find("damaged message 4 "), std::string::npos);
    EXPECT_NE(screen.find(kUpdated), std::string::npos);
}

TEST(Purge, FailingAppendLeavesBaseAndFilesAsTheyWere) {
    Board board;
    board.post("-", "01-17-1994  ", "DROP.ZIP");
    board.post("+", "01-17-1994  ", "ONE.ZIP");
    board.post("+", "01-17-1994  ", "TWO.ZIP");
    const std::string before = live_bytes();

    // The file-size limit stands in for a full disk: the rebuild data file has room for its
    // first block and one message (384 bytes), not for the second message.
    struct sigaction ignore = {}, old_action = {};
    // The default action of SIGXFSZ would end the test process. With the signal ignored, the write
    // that crosses the limit fails with "File too large" instead, and the purge can report it.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
    rlimit old_limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // The first kept message ends at byte 384 and fits, the second would end at 640. Only the soft
    // limit is lowered, because an unprivileged process can raise that one again afterwards.
    limit.rlim_cur = 400;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    board.fake().sysop_types("");
    PURGE(board.door());
    // The limit holds for every file this process writes, so it is lifted before the checks start.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_TRUE(board.fake().waiter.script.empty());
    EXPECT_EQ(live_bytes(), before);
    EXPECT_TRUE(std::filesystem::exists("DROP.ZIP"));
    EXPECT_TRUE(std::filesystem::exists("ONE.ZIP"));
    // The half-built set is gone as well, and the next purge starts without leftovers.
    EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
    EXPECT_FALSE(std::filesystem::exists("TEMP.NDX"));
    EXPECT_FALSE(std::filesystem::exists("TEMP.CNT"));
    const std::string screen = board.screen();
    EXPECT_NE(screen.find("Message base error: File too large. The base is unchanged."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(kUpdated), std::string::npos);
}

// A live file that cannot be replaced is told, not reported as an updated base, and the
// files of the dropped messages stay.
// Once the journal is in place, a directory appears where MESSAGES.CNT was (as if another
// program put it there), so that renaming the rebuilt counter over it fails.
void block_counter_after_commit() {
    // The flag makes the hook act once. At a later change the directory is no longer empty, and
    // `remove` would throw on it.
    static bool blocked = false;
    if (!blocked && std::filesystem::exists(msgbase::kJournalName)) {
        blocked = true;
        std::filesystem::remove("MESSAGES.CNT");
        std::filesystem::create_directories("MESSAGES.CNT/in-the-way");
    }
}

TEST(Purge, ReplacementThatFailsAfterTheCommitIsFinishedNextTime) {
    Board board;
    board.post("+", "01-17-1994  ", "KEEP.ZIP");
    board.post("-", "01-17-1994  ", "DROP.ZIP");
    // The existence of the journal marks the commit. From then on the purge can no longer go back
    // to the old base, so a failure leaves an update that has to be finished, not one that is
    // undone.
    platform::set_change_hook(block_counter_after_commit);
    board.purge();
    platform::set_change_hook(nullptr);
    const std::string screen = board.screen();
    EXPECT_NE(screen.find("Message base error: Is a directory. The update is finished at the"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(kUpdated), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::exists("DROP.ZIP"));  // still named by the journal
    EXPECT_TRUE(std::filesystem::exists(msgbase::kJournalName));

    // With the obstacle gone, a second `Board` in the same directory plays the next run. It
    // finishes the old update from the journal, deletes DROP.ZIP, and then does a purge of its
    // own, which keeps the one message.
    std::filesystem::remove_all("MESSAGES.CNT");
    Board next(false);
    next.purge();
    EXPECT_FALSE(std::filesystem::exists("DROP.ZIP"));
    EXPECT_TRUE(std::filesystem::exists("KEEP.ZIP"));
    EXPECT_FALSE(std::filesystem::exists(msgbase::kJournalName));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].raw_header.substr(95, 8), "KEEP.ZIP");
    EXPECT_EQ(read_file("MESSAGES.CNT"), "1      ");
    EXPECT_NE(next.screen().find("Finished the base update that was cut off."), std::string::npos)
        << next.screen();
}

TEST(Purge, MissingIndexChangesNothing) {
    Board board;
    // Data without an index is left alone, whatever it holds: nothing tells which messages it has,
    // and a purge that took this for an empty base would delete it.
    write_file("MESSAGES.DAT", "some data");
    board.purge();
    EXPECT_EQ(read_file("MESSAGES.DAT"), "some data");
    EXPECT_EQ(listing(), std::set<std::string>{"MESSAGES.DAT"});
    EXPECT_NE(board.screen().find("Warning: No File Database Found.\nPress < ENTER > to Continue."),
              std::string::npos)
        << board.screen();
}

TEST(Purge, IndexWithoutDataRemovesTheEmptyDataFileAndPauses) {
    for (bool empty_data : {false, true}) {
        SCOPED_TRACE(empty_data);
        Board board;
        write_file("MESSAGES.NDX", std::string("\x00\x00\x01\x43 ", 5));
        write_file("MESSAGES.CNT", "1      ");
        // Rebuild files are only cleared for a rebuild: with the live data gone they may be
        // all that is left of the base.
        write_file("TEMP.DAT", "left over");
        if (empty_data) {
            write_file("MESSAGES.DAT", "");
        }
        // Called directly, since this path ends with a timed pause of 3 and not with Enter:
        // `purge` would complain about the unused key.
        ASSERT_NO_THROW(PURGE(board.door()));
        EXPECT_EQ(board.fake().clock.sleeps, std::vector<int>{3});
        EXPECT_EQ(board.fake().waiter.waits, 0);
        // The listing is the same in both passes, because an empty MESSAGES.DAT is removed and a
        // missing one is not created.
        EXPECT_EQ(listing(), (std::set<std::string>{"MESSAGES.NDX", "MESSAGES.CNT", "TEMP.DAT"}));
        EXPECT_NE(board.screen().find("\nWarning: No Message Database Found."), std::string::npos)
            << board.screen();
    }
}

TEST(Purge, UnattendedRunNeverWaitsForEnter) {
    struct Case {
        const char* name;
        bool base;
    };
    for (const Case c : {Case{"no base", false}, Case{"a base", true}}) {
        SCOPED_TRACE(c.name);
        Board board;
        board.fake().keyboard.set_attended(false);
        if (c.base) {
            board.post("+", "01-17-1994  ", "KEEP.ZIP");
            board.post("-", "01-17-1994  ", "DROP.ZIP");
        }
        // No key is scripted here, so a purge that waited for Enter would have nothing to read.
        // The prompt itself is still printed, with or without a base.
        ASSERT_NO_THROW(PURGE(board.door()));
        EXPECT_EQ(board.fake().waiter.waits, 0);
        if (c.base) {
            EXPECT_EQ(messages().size(), 1u);
            EXPECT_FALSE(std::filesystem::exists("DROP.ZIP"));
            EXPECT_NE(board.screen().find(kUpdated), std::string::npos);
        }
        EXPECT_NE(board.screen().find("Press < ENTER > to Continue."), std::string::npos);
    }
}

TEST(Purge, WaitsWhileAnotherProcessHoldsTheBaseLock) {
    Board board;
    board.post("-", "01-17-1994  ", "A.ZIP");
    board.post("+", "01-17-1994  ", "B.ZIP");
    const std::string before = read_file("MESSAGES.DAT");
    platform::FileLock lock;
    ASSERT_EQ(msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The lock wait runs on the door's clock; here it naps in real time too, so that the
        // parent's release comes within its patience.
        board.fake().clock.on_nap = [] { poll(nullptr, 0, 1); };
        board.purge();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ASSERT_GT(child, 0);

    poll(nullptr, 0, 300);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the purge did not wait for the lock";
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
    EXPECT_TRUE(std::filesystem::exists("A.ZIP"));
    EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
    lock.release();
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists("A.ZIP"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].raw_header.substr(0, 7), "1      ");
}

TEST(Purge, GivesUpWhenAnotherNodeKeepsTheBaseLocked) {
    Board board;
    board.post("-", "01-17-1994  ", "A.ZIP");
    const std::string before = read_file("MESSAGES.DAT");
    platform::FileLock lock;
    ASSERT_EQ(msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive), 0);
    board.fake().sysop_types("");
    // The whole patience passes on the door's clock, not the wall clock.
    ASSERT_NO_THROW(PURGE(board.door(), std::chrono::milliseconds(60'000)));
    EXPECT_GE(board.fake().clock.napped_ms, 60'000);
    EXPECT_LE(board.fake().clock.napped_ms, 60'008);
    const std::string screen = board.screen();
    const size_t waiting =
        screen.find("Waiting for another node to finish with the message base ...");
    const size_t busy =
        screen.find("Message base error: The base is busy on another node. The base is unchanged.");
    EXPECT_NE(waiting, std::string::npos);
    EXPECT_NE(busy, std::string::npos);
    EXPECT_LT(waiting, busy);
    // The senders' notices share the lock: they are not waited for a second time.
    EXPECT_EQ(screen.find("The notices are unchanged."), std::string::npos);
    EXPECT_EQ(read_file("MESSAGES.DAT"), before);
    EXPECT_TRUE(std::filesystem::exists("A.ZIP"));
}

// Correctness at scale: a base of 10,000 messages whose files carry the names in upper case, in
// lower case and mixed, as uploads keep the name the caller typed.
TEST(Purge, LargeBaseWithFilesInEveryLetterCase) {
    Board board;
    const testing::LargeBase base{10'000, testing::DiskNames::kMixedCase, ""};
    base.write(".");
    // Read before the purge, because the old data is what the kept messages are compared with.
    const std::string old_data = read_file("MESSAGES.DAT");
    board.purge();

    const int kept = base.kept_count();
    ASSERT_EQ(kept, 5'000);
    EXPECT_EQ(read_file("MESSAGES.CNT"), msgbase::fit(std::to_string(kept), 7));
    const std::vector<Message> after = messages();
    ASSERT_EQ(after.size(), static_cast<size_t>(kept));
    std::vector<int64_t> positions;
    ASSERT_EQ(msgbase::READINDEX("MESSAGES.NDX", positions), 0);
    std::set<std::string> expected_files;
    // `i` runs over the old messages and `k` over the kept ones. Each message takes 256 bytes, a
    // header and one block of text, so old message `i` lies at offset 128 + 256 * i and kept
    // message `k` at position 129 + 256 * k: the second kept one is at 385.
    for (int i = 0, k = 0; i < base.messages; ++i) {
        if (!base.kept(i)) {
            continue;
        }
        SCOPED_TRACE(i);
        // The name is taken as it is spelled on the disk, so the comparison below also fails if a
        // file of a kept message was deleted under another letter case.
        expected_files.insert(base.disk_name(i));
        const std::string old_header = old_data.substr(128 + static_cast<size_t>(i) * 256, 128);
        ASSERT_EQ(positions[k], 129 + 256 * k);
        ASSERT_EQ(after[k].raw_header.substr(0, 7), msgbase::fit(std::to_string(k + 1), 7));
        ASSERT_EQ(after[k].raw_header.substr(7), old_header.substr(7));
        ASSERT_EQ(after[k].text, old_data.substr(128 + static_cast<size_t>(i) * 256 + 128, 128));
        ++k;
    }
    std::set<std::string> left;
    for (const std::string& name : listing()) {
        if (!base_file(name)) {
            left.insert(name);
        }
    }
    EXPECT_EQ(left, expected_files);
    EXPECT_NE(board.screen().find(kUpdated), std::string::npos);
}

// A termination request before the commit abandons the rebuild: the base and the files are
// as they were, and no rebuild file is left.
TEST(Purge, TerminationBeforeTheCommitLeavesTheBaseAsItWas) {
    // The request arrives at three different checks, so that the rebuild is abandoned at different
    // stages, all of them before the commit.
    for (int check : {1, 3, 6}) {
        SCOPED_TRACE(check);
        Board board;
        int number = 0;
        for (const char* status : {"+", "-", "*", "-", "+", "-"}) {
            board.post(status, "01-17-1994  ", "F" + std::to_string(++number) + ".ZIP");
        }
        const std::string before = live_bytes();
        const std::set<std::string> files = listing();
        board.fake().waiter.terminate_at_check = check;
        // The exception passes the request on to the caller. The rebuild files must be gone by
        // then, and the equal listing below shows that as well as the survival of the dropped
        // messages' files.
        EXPECT_THROW(PURGE(board.door()), SessionEnd);
        EXPECT_EQ(live_bytes(), before);
        EXPECT_EQ(listing(), files);
        EXPECT_NE(board.screen().find("Update stopped on request. The base is unchanged."),
                  std::string::npos)
            << board.screen();
    }
}

TEST(Purge, TerminationWhileAnotherNodeHoldsTheLockEndsTheWait) {
    Board board;
    board.post("-", "01-17-1994  ", "A.ZIP");
    const std::string before = live_bytes();
    platform::FileLock lock;
    ASSERT_EQ(msgbase::lock_base(lock, platform::FileLock::Mode::kExclusive), 0);
    board.fake().waiter.terminate = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(PURGE(board.door(), std::chrono::seconds(60)), SessionEnd);
    // The purge may wait up to 60 seconds for the lock. Returning in under 30 proves that the
    // request ended the wait and not the time limit. The steady clock is not moved by changes of
    // the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(live_bytes(), before);
    EXPECT_TRUE(std::filesystem::exists("A.ZIP"));
}

// What the change hook saw of the base lock: at each file change while the rebuild set
// existed, and at the last change before the dropped message's file went.
struct LockWatch {
    // The hook is a plain function without an object, so its state is static and has to be reset
    // before each run. This flag starts as true and can only fall: a single change with the lock
    // free while TEMP.DAT exists spoils it for good.
    static inline bool held_while_rebuilding = true;
    static inline bool free_at_deletion = false;
    static inline testing::FakeWaiter* waiter = nullptr;

    static bool lock_is_free() {
        platform::FileLock probe;
        // The wait is zero because the hook runs inside the purge: waiting here for a lock that
        // the purge itself holds would hold up the purge.
        return msgbase::lock_base(probe, platform::FileLock::Mode::kExclusive,
                                  std::chrono::milliseconds(0)) == msgbase::kOk;
    }
    static void on_change() {
        const bool free = lock_is_free();
        if (std::filesystem::exists("TEMP.DAT")) {
            held_while_rebuilding = held_while_rebuilding && !free;
        }
        if (std::filesystem::exists("DROP.ZIP")) {
            // Overwritten at each change for as long as the file exists, so the value that remains
            // is that of the last change before it went.
            free_at_deletion = free;
        }
        // `waiter` is set only in the pass with a termination request. The journal appears with
        // the commit, so the request cannot come too early and have the rebuild abandoned.
        if (waiter != nullptr && std::filesystem::exists(msgbase::kJournalName)) {
            waiter->terminate = true;  // asked to end once the purge has committed
        }
    }
};

// The other nodes have the base back once it is replaced: the dropped messages' files are
// deleted without the lock. A termination request after the commit lets the replacement
// finish, files included.
TEST(Purge, DroppedFilesGoAfterTheLockIsGivenBack) {
    for (bool terminate : {false, true}) {
        SCOPED_TRACE(terminate);
        Board board;
        board.post("+", "01-17-1994  ", "KEEP.ZIP");
        board.post("-", "01-17-1994  ", "DROP.ZIP");
        LockWatch::held_while_rebuilding = true;
        LockWatch::free_at_deletion = false;
        LockWatch::waiter = terminate ? &board.fake().waiter : nullptr;
        platform::set_change_hook(LockWatch::on_change);
        if (terminate) {
            // The request still ends the session, but only after the replacement and the deletions
            // are done, so the checks below are the same for both passes.
            EXPECT_THROW(PURGE(board.door()), SessionEnd);
        } else {
            board.purge();
        }
        // Cleared while `board` still exists, because `LockWatch::waiter` may point into it.
        platform::set_change_hook(nullptr);
        EXPECT_TRUE(LockWatch::held_while_rebuilding);
        EXPECT_TRUE(LockWatch::free_at_deletion);
        EXPECT_FALSE(std::filesystem::exists("DROP.ZIP"));
        EXPECT_FALSE(std::filesystem::exists(msgbase::kJournalName));
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(board.screen().find(kUpdated), std::string::npos);
    }
}

}  // namespace
}  // namespace parcelon

namespace parcelon {
namespace {

// The summary goes to the log, and to the sysop's standard output, which a nightly run without
// a terminal mails or logs (the console drops it when the screen shows it).
// An upload cut off by a crash (a node that went down or was killed) leaves its claim file, and
// perhaps the file it had taken in, which no message names and which keeps every later upload
// from its name. The purge ends such claims; a claim whose upload is still running stays.
TEST(Purge, WhatUploadsThatNeverEndedLeftIsCleared) {
    enum class Claim { kDead, kLive };
    enum class Record { kNothing, kTheFile, kAnotherFile };
    struct Case {
        const char* name;
        bool base;      // a base with a message kept, or none at all
        bool arrived;   // a file lies under the claimed name
        bool posted;    // a kept message names it
        Claim claim;
        Record record;  // what the claim recorded of the file that arrived
        bool file_stays;
        const char* line;  // the purge's line on it, if any
    } cases[] = {
        {"file arrived, no message", true, true, false, Claim::kDead, Record::kTheFile, false,
         "Deleted BUDGET.ZIP, left by an upload that never ended."},
        {"the same on a board without a base", false, true, false, Claim::kDead,
         Record::kTheFile, false, "Deleted BUDGET.ZIP, left by an upload that never ended."},
        {"message posted before the crash", true, true, true, Claim::kDead, Record::kTheFile,
         true, nullptr},
        {"cut off in the transfer", true, true, false, Claim::kDead, Record::kNothing, true,
         "Not deleted: BUDGET.ZIP is on no message; its upload never ended."},
        {"another file took the name since", true, true, false, Claim::kDead,
         Record::kAnotherFile, true,
         "Not deleted: BUDGET.ZIP is on no message; its upload never ended."},
        {"nothing arrived", true, false, false, Claim::kDead, Record::kNothing, false, nullptr},
        {"the upload is still running", true, true, false, Claim::kLive, Record::kNothing, true,
         nullptr},
    };
    // A base with a message to drop is rebuilt, one without is kept as it is: the claims are
    // looked into either way.
    std::vector<std::pair<const Case*, bool>> runs;  // each case, and whether the base is rebuilt
    for (const Case& c : cases) {
        runs.emplace_back(&c, false);
        if (c.base) {
            runs.emplace_back(&c, true);
        }
    }
    for (const auto& [run, rebuilt] : runs) {
        const Case& c = *run;
        SCOPED_TRACE(std::string(c.name) + (rebuilt ? ", base rebuilt" : ""));
        Board board;
        if (rebuilt) {
            board.post("-", "01-17-1994  ", "GONE.ZIP");
        }
        if (c.base) {
            board.post("+", "01-17-1994  ", "KEEP.ZIP");
        }
        if (c.posted) {
            board.post("+", "01-17-1994  ", "BUDGET.ZIP", "x" + kEnd, false);
        }
        std::string recorded;
        if (c.record != Record::kNothing) {
            write_file("BUDGET.ZIP", "what the upload took in");
            platform::FileIdentity id;
            ASSERT_EQ(platform::identify_file("BUDGET.ZIP", id), 0);
            recorded = msgbase::claim_record(id);
            if (c.record == Record::kAnotherFile) {
                std::filesystem::remove("BUDGET.ZIP");
            }
        }
        if (c.arrived && !std::filesystem::exists("BUDGET.ZIP")) {
            write_file("BUDGET.ZIP", "some bytes of another kind");
        }
        platform::ClaimFile running;
        if (c.claim == Claim::kLive) {
            std::string left;
            ASSERT_EQ(running.take("MESSAGES.UP-BUDGET.ZIP", left), 0);
        } else {
            write_file("MESSAGES.UP-BUDGET.ZIP", recorded);
        }
        board.fake().keyboard.set_attended(false);
        ASSERT_NO_THROW(PURGE(board.door()));

        EXPECT_EQ(std::filesystem::exists("BUDGET.ZIP"), c.file_stays);
        EXPECT_EQ(std::filesystem::exists("MESSAGES.UP-BUDGET.ZIP"), c.claim == Claim::kLive);
        const std::vector<std::string>& reports = board.fake().console.reports;
        const auto told = std::find_if(reports.begin(), reports.end(), [](const std::string& r) {
            return r.find("BUDGET.ZIP") != std::string::npos;
        });
        if (c.line == nullptr) {
            EXPECT_EQ(told, reports.end()) << *told;
        } else {
            ASSERT_NE(told, reports.end());
            EXPECT_EQ(*told, c.line);
            EXPECT_NE(board.screen().find(c.line), std::string::npos) << board.screen();
        }
        const auto purges = testing::logged(board.fake().log, "purge");
        ASSERT_EQ(purges.size(), 1u);
        const int deleted = (c.file_stays || !c.arrived ? 0 : 1) + (rebuilt ? 1 : 0);
        EXPECT_EQ(purges[0].at("files-deleted"), std::to_string(deleted));
        EXPECT_EQ(std::filesystem::exists("GONE.ZIP"), false);
    }
}

TEST(Purge, SummaryInTheLogAndTheReport) {
    struct Case {
        const char* name;
        std::function<void(Board&)> base;
        std::map<std::string, std::string> purge;  // fields of the purge event
        std::vector<std::string> report_tail;
        bool base_error;
    } cases[] = {
        {"a mixed base",
         [](Board& b) {
             b.post("+", "01-17-1994  ", "KEEP1.ZIP");
             b.post("*", "01-17-1994  ", "KEEP2.ZIP");
             b.post("-", "01-17-1994  ", "SENT.ZIP");
             b.post("+", "12-01-1993  ", "OLD.ZIP");
             b.post("-", "01-17-1994  ", "GONE.ZIP", "x" + kEnd, false);
             b.post("-", "01-17-1994  ", "../x", "x" + kEnd, false);
         },
         {{"result", "updated"},
          {"kept", "2"},
          {"dropped", "4"},
          {"files-deleted", "2"},
          {"names-refused", "1"},
          {"errors", "0"}},
         {"Not deleted: \"../x\" is not a board file name.", "Message Base Updated !",
          "2 message(s) kept, 4 dropped, 2 file(s) deleted, 1 name(s) refused, 0 error(s)."},
         false},
        {"no base",
         [](Board&) {},
         {{"result", "no-index"}, {"kept", "0"}, {"dropped", "0"}, {"errors", "0"}},
         {"Warning: No File Database Found.",
          "0 message(s) kept, 0 dropped, 0 file(s) deleted, 0 name(s) refused, 0 error(s)."},
         false},
        {"a base that cannot be rebuilt",
         [](Board& b) {
             b.post("-", "01-17-1994  ", "SENT.ZIP");
             std::filesystem::remove("MESSAGES.CNT");
             std::filesystem::create_directory("MESSAGES.CNT");
         },
         {{"result", "unchanged"}, {"kept", "0"}, {"dropped", "0"}, {"errors", "1"}},
         {"Message base error: Is a directory. The base is unchanged.",
          "0 message(s) kept, 0 dropped, 0 file(s) deleted, 0 name(s) refused, 1 error(s)."},
         true},
        // Another program's base past 16 MiB: its odd positions there round to even ones, and
        // nothing of it, not even its end, may be mended (checked below).
        {"a base past the limits of the format",
         [](Board&) {
             testing::LargeBase base{70'000, testing::DiskNames::kAsInHeader, ""};
             base.past_limits = true;
             base.write(".");
         },
         {{"result", "unchanged"}, {"kept", "0"}, {"dropped", "0"}, {"errors", "1"}},
         {"Message base error: MESSAGES.DAT reaches past 16 MiB (16,777,216 bytes), where its "
          "index cannot point exactly. The base is unchanged.",
          "0 message(s) kept, 0 dropped, 0 file(s) deleted, 0 name(s) refused, 1 error(s)."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.fake().keyboard.set_attended(false);
        c.base(board);
        const std::set<std::string> before = listing();
        const std::string data = read_file("MESSAGES.DAT"), index = read_file("MESSAGES.NDX");
        ASSERT_NO_THROW(PURGE(board.door()));
        if (c.purge.at("result") == "unchanged") {
            EXPECT_EQ(listing(), before);
            EXPECT_TRUE(read_file("MESSAGES.DAT") == data);
            EXPECT_TRUE(read_file("MESSAGES.NDX") == index);
        }
        const auto purges = testing::logged(board.fake().log, "purge");
        ASSERT_EQ(purges.size(), 1u);
        for (const auto& [name, value] : c.purge) {
            EXPECT_EQ(purges[0].at(name), value) << name;
        }
        const auto errors = testing::logged(board.fake().log, "base-error");
        EXPECT_EQ(errors.size(), c.base_error ? 1u : 0u);
        const std::vector<std::string>& reports = board.fake().console.reports;
        ASSERT_GE(reports.size(), c.report_tail.size());
        EXPECT_EQ(std::vector<std::string>(reports.end() - c.report_tail.size(), reports.end()),
                  c.report_tail);
    }
}

}  // namespace
}  // namespace parcelon
