// The sysop's check of what arrives (PARCELON_UPLOAD_CHECK): a virus scanner or a rule of their
// own, run on each arrived file before its message is posted.
#pragma once

#include <string>

#include "context/door.h"

namespace parcelon {

// Runs `program` (no shell; searched on PATH when it has no slash) with the file's full path as
// its one argument, in the door's directory, for at most the stall time. True when no program
// is set or it ended with exit code 0. Otherwise the caller is told, with the first line the
// program wrote, the log records both, and the upload removes the file and posts nothing; a
// program that cannot be started or runs out of time refuses the file too.
bool check_arrival(Door& door, const std::string& program, const std::string& file);

}  // namespace parcelon
