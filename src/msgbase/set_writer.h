// The purge's rebuild set, written through buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

// Appends messages to a file set that is not there yet, storing each as APPENDMSG would (the
// same DATHEADER, numbers 1, 2, 3 ..., index entries and counter), but through buffers: the
// purge copies thousands of messages, and APPENDMSG opens, measures and writes each of the
// three files for every one. The files are made with the first message, under exactly the
// set's names, so a rebuild that keeps nothing leaves none; finish() writes out the rest, and
// the commit (commit_rebuild) flushes them to the disk.
class SetWriter {
  public:
    // `held` must be the exclusive base lock, held for as long as the writer writes.
    SetWriter(const FileSet& set, const platform::FileLock& held);

    // As APPENDMSG: MSGNUM and BLOCKS are filled here, the other fields stored as given;
    // kBaseFull, kTooLong, ENOLCK without the lock, or an errno value. `position` receives the
    // header's position.
    int append(MSGHEADER header, std::string_view text, int64_t& position);
    // The same for a message as it is stored in a data file (header and text, whole blocks):
    // copied with MSGNUM and BLOCKS filled in, every other byte as it was.
    int append_stored(std::string_view record, int64_t& position);
    // Writes out what is buffered and the counter, and closes the files. Returns 0 or an errno
    // value.
    int finish();
    int messages() const { return number_; }

  private:
    int start();
    // Takes the next number for a message of `blocks` blocks, its position in `position`.
    int take_number(int blocks, int64_t& position);
    // Counts the message just added to the buffer and writes the buffers out when they are full.
    int added(int blocks, int64_t position);
    int write_out();

    FileSet set_;
    const platform::FileLock& held_;
    platform::BinaryFile dat_, ndx_;
    int number_ = 0;
    int64_t dat_length_ = 0;   // on the disk and buffered
    int64_t dat_written_ = 0;  // on the disk
    int64_t ndx_written_ = 0;
    std::string dat_buffer_, ndx_buffer_;
};

}  // namespace parcelon::msgbase
