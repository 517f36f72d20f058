/*
 * Appends messages to a base in a fresh directory and compares the data, index and counter files
 * with the bytes they should hold. The first tests go through append(), which expects success, and
 * read the files back raw. Those on RefusedAppendTest make the append fail, through a limit, a bad
 * path or a write cut short, and check that the base is as it was before. Positions count from 1,
 * so a message at position 129 starts at file offset 128, right behind the file's own header;
 * hence the "position - 1" in the offsets.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base_dir.h"
#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase::testing {
namespace {

// The 27 characters of the title and 101 blanks make one 128-byte block, which puts the first
// message at position 129.
const std::string kDatHeader = "Parcelon v1.02 message base" + std::string(101, ' ');

// The header of posted("BOB SMITH", "BUDGET.ZIP") with the given MSGNUM and BLOCKS bytes.
std::string header_bytes(const std::string& msgnum, const std::string& blocks) {
    // The fields are 7, 8, 5, 25, 25, 25, 12, 12, 3, 1 and 5 bytes wide, 128 in all, with nothing
    // between them. BLOCKS therefore starts at offset 119 of a header and the status byte is at
    // 122.
    return msgnum + "03-14-24" + "09:26" + "BOB SMITH                " +
           "ADA LOVELACE             " + "Budget figures           " + "BUDGET.ZIP  " +
           "04-11-2024  " + blocks + "+" + "Pass.";
}

using AppendTest = BaseDir;

TEST_F(AppendTest, FirstAppendToAbsentBaseCreatesAllThreeFilesByteForByte) {
    const std::string text = "Here are the figures\xE3";
    EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), text), 129);

    const std::string header = header_bytes("1      ", "2  ");
    ASSERT_EQ(header.size(), 128u);
    ASSERT_EQ(kDatHeader.size(), 128u);
    // The text has 21 bytes, so 107 blanks fill up its block of 128.
    EXPECT_EQ(read_file("MESSAGES.DAT"), kDatHeader + header + text + std::string(107, ' '));
    // 129.0 as a little-endian single is 00 00 01 43, and a blank closes the five-byte entry. The
    // length is given because the literal starts with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(read_file("MESSAGES.NDX"), std::string("\x00\x00\x01\x43\x20", 5));
    EXPECT_EQ(read_file("MESSAGES.CNT"), "1      ");
}

TEST_F(AppendTest, SecondAppendFollowsTheFirstInEveryFile) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "x\xE3");
    const std::string first_dat = read_file("MESSAGES.DAT");

    // The first message takes a header and one text block, so the second starts at 129 + 256 =
    // 385. Its text is empty and adds no block.
    EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), ""), 385);
    EXPECT_EQ(read_file("MESSAGES.DAT"), first_dat + header_bytes("2      ", "1  "));
    // 385.0 as a little-endian single is 00 80 C0 43.
    EXPECT_EQ(read_file("MESSAGES.NDX"),
              std::string("\x00\x00\x01\x43\x20\x00\x80\xC0\x43\x20", 10));
    EXPECT_EQ(read_file("MESSAGES.CNT"), "2      ");
}

TEST_F(AppendTest, TextIsPaddedOnlyUpToTheNextBlock) {
    struct Case {
        std::string text;
        std::string blocks;
        size_t stored;
    };
    const std::string line63(63, 'a');
    // BLOCKS counts the header as well, so an empty text gives 1. A text of 128 bytes fills its
    // block exactly and gets no padding, 129 bytes spill into a second block, and nine blocks of
    // text make the count two digits wide.
    const std::vector<Case> cases = {
        {"", "1  ", 0},
        {line63 + "\xE3" + line63 + "\xE3", "2  ", 128},
        {std::string(129, 'b'), "3  ", 256},
        {std::string(9 * 128, 'c'), "10 ", 9 * 128},
    };
    int64_t position = 129;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), c.text), position);
        const std::string dat = read_file("MESSAGES.DAT");
        ASSERT_EQ(dat.size(), position - 1 + 128 + c.stored);
        EXPECT_EQ(dat.substr(position - 1 + 119, 3), c.blocks);
        std::string stored_text = c.text;
        stored_text.resize(c.stored, ' ');
        EXPECT_EQ(dat.substr(position - 1 + 128), stored_text);
        // The next message must follow without a gap: the four cases land at 129, 257, 513 and
        // 897.
        position += 128 + c.stored;
    }
}

TEST_F(AppendTest, CounterOfNineGivesMessageTen) {
    // The number comes from the counter file, not from counting messages: the base is still empty
    // here. The second digit takes the place of a blank, so the field stays seven bytes wide.
    write_file("MESSAGES.CNT", "9      ");
    const int64_t position = append(posted("BOB SMITH", "BUDGET.ZIP"), "");
    EXPECT_EQ(read_file("MESSAGES.CNT"), "10     ");
    EXPECT_EQ(read_file("MESSAGES.DAT").substr(position - 1, 7), "10     ");
}

TEST_F(AppendTest, LongFieldsAreCutToTheirWidths) {
    MSGHEADER header = posted("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "VERYLONGNAME.ZIP");
    header.SUBJECT = "A subject that runs past its field";
    append(header, "");
    const MSGHEADER stored = MSGHEADER::unpack(read_file("MESSAGES.DAT").substr(128, 128));
    EXPECT_EQ(stored.TONAME, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(stored.SUBJECT, "A subject that runs past ");
    EXPECT_EQ(stored.FILENAME, "VERYLONGNAME");
    // The end mark is the last field, so finding it whole shows that the overlong values before it
    // were cut and did not push later fields along.
    EXPECT_EQ(stored.ENDMARK, "Pass.");
}

TEST_F(AppendTest, FilesAreFoundWhateverTheirLetterCase) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "");
    std::filesystem::rename("MESSAGES.DAT", "messages.dat");
    std::filesystem::rename("MESSAGES.NDX", "Messages.Ndx");
    std::filesystem::rename("MESSAGES.CNT", "messages.cnt");

    EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), ""), 257);
    EXPECT_EQ(read_file("messages.dat").size(), 384u);
    EXPECT_EQ(read_file("Messages.Ndx").size(), 10u);
    EXPECT_EQ(read_file("messages.cnt"), "2      ");
    // A lookup by exact name would have missed the renamed files and created new ones beside them,
    // giving more than four entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              4);  // the three and the lock file
    EXPECT_TRUE(exists(kLockName));
}

TEST_F(AppendTest, NewIndexEntryGoesOverATornTail) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "");
    write_file("MESSAGES.NDX", read_file("MESSAGES.NDX") + "\x7F\x7F");

    // The index is 7 bytes long here, one whole entry and two stray bytes. The new entry has to
    // start at offset 5, over the strays; written at the end of the file it would be out of step
    // with the five-byte entries.
    EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), ""), 257);
    std::vector<int64_t> positions;
    ASSERT_EQ(READINDEX("MESSAGES.NDX", positions), kOk);
    EXPECT_EQ(positions, (std::vector<int64_t>{129, 257}));
    EXPECT_EQ(read_file("MESSAGES.NDX").size(), 10u);
}

// The three files of the live set, as far as they exist.
struct BaseBytes {
    // Kept apart from the bytes so that an empty file and an absent one do not compare as equal.
    bool dat, ndx, cnt;
    std::string dat_bytes, ndx_bytes, cnt_bytes;
    bool operator==(const BaseBytes&) const = default;
};

class RefusedAppendTest : public BaseDir {
  protected:
    BaseBytes snapshot() {
        return {exists("MESSAGES.DAT"),    exists("MESSAGES.NDX"),    exists("MESSAGES.CNT"),
                read_file("MESSAGES.DAT"), read_file("MESSAGES.NDX"), read_file("MESSAGES.CNT")};
    }
    void expect_refused(const std::string& text, int expected, const FileSet& set = live_set()) {
        const BaseBytes before = snapshot();
        // A value no append would give, so the check below shows that a refused call leaves the
        // caller's variable alone.
        int64_t position = -7;
        EXPECT_EQ(APPENDMSG(set, posted("BOB SMITH", "BUDGET.ZIP"), text, position), expected);
        EXPECT_EQ(position, -7);
        EXPECT_TRUE(snapshot() == before);
    }
};

TEST_F(RefusedAppendTest, NumberPastTheLimitIsRefused) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "");
    write_file("MESSAGES.CNT", "32766  ");
    append(posted("BOB SMITH", "BUDGET.ZIP"), "");  // number 32767 is still given out
    EXPECT_EQ(read_file("MESSAGES.CNT"), "32767  ");
    expect_refused("", kBaseFull);
}

TEST_F(RefusedAppendTest, FullCounterOnAnEmptyBaseLeavesNoDataFileBehind) {
    write_file("MESSAGES.CNT", "32767  ");
    expect_refused("", kBaseFull);
    EXPECT_FALSE(exists("MESSAGES.DAT"));
}

TEST_F(RefusedAppendTest, HeaderAtSixteenMegabytesIsRefused) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "");
    // A base whose last message ends 128 bytes short of 16 MiB (sparse in between): the next
    // header, at 16,777,089, is the last one that fits.
    const int64_t last = kPositionLimit - 2 * kBlockSize + 1;
    MSGHEADER header = posted("BOB SMITH", "BUDGET.ZIP");
    header.MSGNUM = "2";
    header.BLOCKS = "1";
    {
        // write_at counts from 1 like the message positions, so the file ends at last + 127 =
        // 16,777,088 and the next header goes to 16,777,089. That one ends exactly at the limit;
        // another would need position 16,777,217, which a single in the index can no longer hold
        // exactly.
        platform::BinaryFile data;
        ASSERT_EQ(data.open("MESSAGES.DAT", false), 0);
        ASSERT_EQ(data.write_at(last, header.pack()), 0);
    }
    write_file("MESSAGES.NDX", NDXENTRY(kFirstMessage) + NDXENTRY(last));
    write_file("MESSAGES.CNT", "2      ");
    EXPECT_EQ(append(posted("BOB SMITH", "BUDGET.ZIP"), ""), kPositionLimit - 127);
    expect_refused("", kBaseFull);
}

TEST_F(RefusedAppendTest, TextBeyondTwoHundredFiftyFourBlocksIsRefused) {
    // 254 text blocks and the header make 255, the highest count accepted; one byte more would
    // need a 256th block.
    append(posted("BOB SMITH", "BUDGET.ZIP"), std::string(254 * 128, 't'));
    EXPECT_EQ(read_file("MESSAGES.DAT").substr(128 + 119, 3), "255");
    expect_refused(std::string(254 * 128 + 1, 't'), kTooLong);
}

TEST_F(RefusedAppendTest, FailedIndexWriteRestoresDataAndCounter) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "x\xE3");
    FileSet set = live_set();
    // Only the index path leads nowhere. The data and counter paths are still those the snapshot
    // reads, so a change left behind in either would show.
    set.ndx = "no-such-dir/MESSAGES.NDX";
    expect_refused("y\xE3", ENOENT, set);
}

TEST_F(RefusedAppendTest, FailedCounterOnAnAbsentBaseRemovesTheNewDataFile) {
    FileSet set = live_set();
    // There is no base yet, so undoing this append means removing a data file it created, not just
    // cutting it back to its old length.
    set.cnt = "no-such-dir/MESSAGES.CNT";
    expect_refused("y\xE3", ENOENT, set);
    EXPECT_FALSE(exists("MESSAGES.DAT"));
}

TEST_F(RefusedAppendTest, IndexThatIsADirectoryLeavesTheBaseAsItWas) {
    write_file("MESSAGES.DAT", kDatHeader);
    write_file("MESSAGES.CNT", "4      ");
    std::filesystem::create_directory("MESSAGES.NDX");
    int64_t position = 0;
    EXPECT_EQ(APPENDMSG(live_set(), posted("BOB SMITH", "BUDGET.ZIP"), "", position), EISDIR);
    EXPECT_EQ(read_file("MESSAGES.DAT"), kDatHeader);
    EXPECT_EQ(read_file("MESSAGES.CNT"), "4      ");
    EXPECT_TRUE(std::filesystem::is_empty("MESSAGES.NDX"));
}

// A data write cut short part way (the file-size limit stands in for a full disk) is cut back.
TEST_F(RefusedAppendTest, DataWriteCutShortIsUndone) {
    append(posted("BOB SMITH", "BUDGET.ZIP"), "x\xE3");
    const BaseBytes before = snapshot();

    struct sigaction ignore = {}, old_action = {};
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
    rlimit old_limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // The append needs 256 bytes, so a write can get 200 of them onto the disk before it fails.
    // Only the soft limit is lowered, since a process may raise that again up to the hard one.
    limit.rlim_cur = before.dat_bytes.size() + 200;  // room for part of header + text
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int64_t position = 0;
    const int result = APPENDMSG(live_set(), posted("BOB SMITH", "BUDGET.ZIP"), "y\xE3", position);
    // Both settings hold for the whole process, so they are put back before any check and do not
    // reach later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_EQ(result, EFBIG);
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(describe_error(result), "Message base error: File too large.");
}

}  // namespace
}  // namespace parcelon::msgbase::testing
