#pragma once
// The share page's template, built from web/ with the player's script and style inlined
// (web/build.mjs); its {{TITLE}}, {{DATA}} and {{INFO}} places are for the recording.

#include <string_view>

namespace recplay {

std::string_view SharePageTemplate();

}  // namespace recplay
