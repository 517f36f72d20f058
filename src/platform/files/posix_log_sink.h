// The log on Linux, chosen by the setting PARCELON_LOG:
//
//   (empty)            PARCELON.LOG in the current directory (the door's directory)
//   a path             that file
//   -                  standard error
//   off                no log
//
// Several nodes append to the same file: each line goes out in a single write() on a
// descriptor opened with O_APPEND, so lines of different nodes never mix inside a line. The
// file is opened anew for every line, so a node keeps writing to the live file after another
// node rotated it: once the file has reached 1 MiB it is renamed to its name + ".1" (replacing
// the older one) before the next line is appended. Writes and the rotation take turns on the
// log file's own lock (flock), so however many nodes find it full at once, it is rotated once
// and every line is in the live log or the older one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/log_sink.h"

namespace parcelon::platform {

inline constexpr int64_t kLogRotateBytes = 1024 * 1024;

class PosixLogSink : public LogSink {
  public:
    // `setting` as PARCELON_LOG gives it; `stderr_fd` is the descriptor "-" writes to.
    explicit PosixLogSink(const std::string& setting, int stderr_fd = 2);
    void write_line(std::string_view line) override;

    // Empty while every line was written; otherwise one line for the sysop about the first
    // line that was not, e.g. "cannot write the log PARCELON.LOG: Permission denied".
    const std::string& failure() const { return failure_; }

  private:
    void fail(int error);
    // Opens the log file for appending, rotating it first when it has grown too long; the
    // descriptor holds the log's lock until it is closed. Returns it or -1 with errno set.
    int open_for_append();

    std::string path_;  // empty: standard error or off
    int fd_ = -1;       // standard error's descriptor, or -1
    std::string failure_;
};

}  // namespace parcelon::platform
