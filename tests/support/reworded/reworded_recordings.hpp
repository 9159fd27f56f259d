#pragma once
// A folder of recordings as another client would have made them: the same questions and the
// same answers, worded otherwise. Tests over recordings must hold on it as they hold on the
// folder it was made from.
//
// What changes: the client context of every JSON body (another client name and version), the
// request URLs (another query beside the path's), every `params` and `continuation` text
// (the same protobuf fields in another order, written in the standard Base64 alphabet without
// padding or form encoding), the case names, and which cases there are (every third case is
// left out, counting from `left_out`). Ids, search texts, addresses and every answer stay as
// they were.
#include <filesystem>
#include <string>

namespace TestSupport {

// The token text `text` written another way; text that is no token comes back unchanged.
std::string reworded_token(const std::string& text);

// Writes the reworded copy of the recordings folder `from` (the folder holding `cases/` or
// the cases folder) into `to`/cases, which must not exist yet. Throws std::runtime_error for
// a folder that cannot be read or written.
void write_reworded_recordings(const std::filesystem::path& from, const std::filesystem::path& to, int left_out = 2);

}  // namespace TestSupport
