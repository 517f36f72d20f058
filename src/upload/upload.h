// The upload dialogue: the caller fills in a message form, sends or names a file, writes a
// short message and posts it to the base.
#pragma once

#include "context/door.h"
#include "upload/claim_survey.h"

namespace parcelon {

// `begun`: a survey for the claim begun earlier in the session (at log-on), which this upload
// takes up and leaves spent; without one the upload begins its own as the form opens.
void UPLOAD(Door& door, ClaimSurvey* begun = nullptr);

}  // namespace parcelon
