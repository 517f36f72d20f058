// The door terminal: the one path through which dialogues print to the caller and to the local
// window at once, read what is typed, and end a session.
#pragma once

#include "terminal/banner.h"     // BANNER and the title block's texts
#include "terminal/event_log.h"  // log_event
#include "terminal/exits.h"      // GOODBYE, TIMEUP, CARRIERLOST, end_if_carrier_lost
#include "terminal/output.h"     // TPRINT, TCOLOR, TCLS, TBLANK, print
#include "terminal/pause.h"      // pause_with, wait_seconds
#include "terminal/statusbar.h"  // STATUSBAR
#include "terminal/timeleft.h"   // TIMELEFT
#include "terminal/tinput.h"     // TINPUT
