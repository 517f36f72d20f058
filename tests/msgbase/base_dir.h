// Each message base test runs in a fresh temporary directory, since the base lives in the
// current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/scratch_dir.h"

namespace parcelon::msgbase::testing {

using parcelon::testing::read_file;
using parcelon::testing::write_file;

class BaseDir : public ::testing::Test {
  protected:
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
    parcelon::testing::ScratchDir dir_{"msgbase"};
};

}  // namespace parcelon::msgbase::testing
