// What became of the files a user left, told once at their next entry, before the main menu.
#pragma once

#include <string>

#include "msgbase/notices.h"
#include "context/door.h"

namespace parcelon {

// "JOHN DOE collected REPORT.ZIP on 01-03-27." or "JOHN DOE killed REPORT.ZIP on 01-03-27."
std::string notice_line(const msgbase::Notice& notice);

// Takes the notices for SESSION.USERNAME out of the base's notice file and shows them, with how
// many of the user's files still wait, then a pause. Nothing when there are none.
void show_sender_notices(Door& door);

}  // namespace parcelon
