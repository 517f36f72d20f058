// The two pauses of the dialogues: wait for Enter, and wait a fixed number of seconds.
#pragma once

#include <string_view>

#include "context/door.h"

namespace parcelon {

// The words of the pause for Enter that most dialogues end a step with.
inline constexpr std::string_view kContinuePrompt = "Press < ENTER > to Continue.";
// The pause after each screenful of a text that runs on.
inline constexpr std::string_view kPagePrompt = "* PAUSE * - Press < ENTER > Now.";

// Prints the text and stays, then waits for Enter (what was typed is thrown away). A console
// session with no one at the keyboard (a nightly maintenance run) does not wait.
void pause_with(Door& door, std::string_view text);
// A fixed pause: the local screen is brought up to date first; a hang-up meanwhile is noticed
// at the next output or input.
void wait_seconds(Door& door, int seconds);
// A menu answer that is none of the choices: "Invalid Choice. Try Again." and a 3-second pause.
void invalid_choice(Door& door);

}  // namespace parcelon
