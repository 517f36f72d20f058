// Crash tests: an operation runs in a child process that is killed outright (SIGKILL: no
// destructor, no flush of anything in the process) just before its k-th change of a file or a
// directory entry, for k = 1, 2, ... until it gets through. After each kill the test plays the
// next run of the door and checks what it finds.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/scratch_dir.h"

namespace parcelon::testing {

inline int changes_left = 0;

inline void change_point() {
    if (--changes_left == 0) {
        raise(SIGKILL);
    }
}

// Runs `operation` in a child killed before its change number `point`. True when the child got
// through (exit code 0) without reaching that point; false when it was killed there. Any other
// end of the child fails the test.
template <typename Operation>
bool survives_until(int point, Operation operation) {
    const pid_t child = fork();
    if (child == 0) {
        changes_left = point;
        platform::set_change_hook(change_point);
        operation();
        platform::set_change_hook(nullptr);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return true;
}

// A power cut where the child stopped: of the files named, the disk keeps only what was
// flushed. Made before the operation (it notes what the files hold then); arm() in the child
// has every flush of one of them copy the file as it is flushed (to NAME.FLUSHED beside it);
// happen() then puts each file back to its last flushed bytes, or to what it held before the
// operation when it was never flushed. The files must exist before the operation.
class PowerCut {
  public:
    explicit PowerCut(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string& name : names_) {
            std::filesystem::remove(name + ".FLUSHED");
            before_.push_back(read_file(name));
        }
    }
    void arm() const {
        watched = &names_;
        platform::set_flush_hook(keep_flushed);
    }
    void happen() const {
        for (size_t i = 0; i < names_.size(); ++i) {
            const std::string flushed = names_[i] + ".FLUSHED";
            write_file(names_[i],
                        std::filesystem::exists(flushed) ? read_file(flushed) : before_[i]);
            std::filesystem::remove(flushed);
        }
    }

  private:
    static inline const std::vector<std::string>* watched = nullptr;

    static void keep_flushed(int fd) {
        struct stat flushed {};
        if (watched == nullptr || fstat(fd, &flushed) != 0) {
            return;
        }
        for (const std::string& name : *watched) {
            struct stat named {};
            if (stat(name.c_str(), &named) == 0 && named.st_dev == flushed.st_dev &&
                named.st_ino == flushed.st_ino) {
                std::filesystem::copy_file(name, name + ".FLUSHED",
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
    }

    std::vector<std::string> names_;
    std::vector<std::string> before_;
};

// How far a crash loop may go before it is taken for one that never ends.
inline constexpr int kMostChangePoints = 2000;

}  // namespace parcelon::testing
