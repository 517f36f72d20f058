// A message base in a fresh temporary directory and a door session over the fake platform,
// shared by the scan and delivery tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "msgbase/msgbase.h"
#include "platform/fake_platform.h"
#include "platform/scratch_dir.h"

namespace parcelon::testing {

class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override { use_door("DORINFO1.DEF RBBS"); }

    // Empties the directory and starts a new session, for one row of a table of cases.
    void reset() {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            std::filesystem::remove_all(entry.path());
        }
        use_door(door().SESSION.CMDLINE);
    }

    void use_door(const std::string& cmdline) {
        door_ = std::make_unique<FakeDoor>(cmdline);
        // A transfer that ends well has carried the whole file, unless a test says otherwise.
        fake().runner.counts.to_caller = uint64_t{1} << 30;
        if (!door().SESSION.console()) {
            door().SESSION.USERNAME = "John Smith";
        }
    }
    Door& door() { return door_->door; }
    FakePlatform& fake() { return door_->fake; }

    // Appends a message and returns the position of its header.
    int64_t post(const std::string& to, const std::string& file,
                 const std::vector<std::string>& lines = {"Here it is."},
                 const std::string& status = "+") {
        msgbase::MSGHEADER header;
        header.MSGDATE = "12-20-93";
        header.MSGTIME = "09:30";
        header.TONAME = to;
        header.FROMNAME = "MARY JONES";
        header.SUBJECT = "Budget figures";
        header.FILENAME = file;
        header.KILLDATE = "01-17-1994  ";
        header.STATUS = status;
        header.ENDMARK = "Pass.";
        std::string text;
        for (const std::string& line : lines) {
            text += line + msgbase::kLineEnd;
        }
        int64_t position = 0;
        EXPECT_EQ(msgbase::APPENDMSG(msgbase::live_set(), header, text, position), 0);
        return position;
    }

    // A file of `size` bytes, all `fill`.
    static void write_file(const std::string& name, size_t size, char fill = 'x') {
        parcelon::testing::write_file(name, std::string(size, fill));
    }
    // The 128 header bytes at a 1-based position, straight from the data file.
    static std::string header_bytes(int64_t position) {
        return read_file("MESSAGES.DAT").substr(position - 1, 128);
    }
    static char status_at(int64_t position) { return header_bytes(position)[122]; }

    // An executable batch file in the door's directory, for run_batch to find.
    static void install_batch(const std::string& name) {
        std::ofstream(name) << "#!/bin/sh\nexit 0\n";
        chmod(name.c_str(), 0755);
    }

    // What the caller saw: the bytes sent, without ANSI sequences.
    std::string shown() { return strip_ansi(door_->sent()); }
    // What the local window shows now (all a console session has).
    std::string door_text() const { return door_->screen_text(); }

    static int count(const std::string& haystack, const std::string& needle) {
        int n = 0;
        for (size_t at = haystack.find(needle); at != std::string::npos;
             at = haystack.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    }

    // Answers typed by the caller (door session) or the sysop (console session).
    void types(const std::vector<std::string>& answers) {
        for (const std::string& answer : answers) {
            if (door().SESSION.console()) {
                fake().sysop_types(answer);
            } else {
                fake().caller_types(answer);
            }
        }
    }

    // Runs the scan; every scripted answer must be used, and none may be missing (a missing
    // one runs the session into its time limit, which ends it).
    void run_scan() {
        ASSERT_NO_THROW(DOWNLOAD(door()));
        EXPECT_TRUE(fake().waiter.script.empty()) << "answers left over";
    }

  private:
    ScratchDir dir_{"download"};
    std::unique_ptr<FakeDoor> door_;
};

}  // namespace parcelon::testing
