// A disk that takes no more than a given number of bytes of any one file, for as long as the
// object lives: the process's file-size limit, with SIGXFSZ ignored so that a write beyond it
// fails with EFBIG instead of ending the test.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace parcelon::testing {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit saved_ {};
    sighandler_t old_handler_;
};

}  // namespace parcelon::testing
