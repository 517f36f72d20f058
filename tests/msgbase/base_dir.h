// Each message base test runs in a fresh temporary directory, since the base lives in the
// current directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "msgbase/msgbase.h"

namespace parcelon::msgbase::testing {

class BaseDir : public ::testing::Test {
  protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "msgbase-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    static std::string read_bytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write_bytes(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

    // A header as the posting fills it; APPENDMSG fills MSGNUM and BLOCKS.
    static MSGHEADER posted(const std::string& to, const std::string& file) {
        MSGHEADER header;
        header.MSGDATE = "03-14-24";
        header.MSGTIME = "09:26";
        header.TONAME = to;
        header.FROMNAME = "ADA LOVELACE";
        header.SUBJECT = "Budget figures";
        header.FILENAME = file;
        header.KILLDATE = "04-11-2024  ";
        header.STATUS = "+";
        header.ENDMARK = "Pass.";
        return header;
    }

    // Appends and fails the test unless the append succeeds; returns the position.
    static int64_t append(const MSGHEADER& header, const std::string& text,
                          const FileSet& set = live_set()) {
        int64_t position = 0;
        EXPECT_EQ(APPENDMSG(set, header, text, position), kOk);
        return position;
    }

  private:
    std::filesystem::path old_dir_;
    std::filesystem::path dir_;
};

}  // namespace parcelon::msgbase::testing
