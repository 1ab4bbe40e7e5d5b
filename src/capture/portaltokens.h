#pragma once
// The screen-cast portal's restore tokens, kept in recpack's settings: one per desktop and
// kind of source, so that the desktop asks the person the first time and not every time.

#include <string>

namespace recplay {

// Reads and writes restore tokens in recpack's settings file (readable by its owner only:
// a token lets this user's programs share the screen without asking).
class PortalTokens {
public:
    // Tokens of the desktop named (XDG_CURRENT_DESKTOP); empty names one "unknown".
    explicit PortalTokens(std::string desktop);

    std::string Load(const std::string& source) const;
    // Keeps the token for the source; an empty one forgets it.
    void Save(const std::string& source, const std::string& token);

private:
    std::string Key(const std::string& source) const;
    std::string desktop_;
};

}  // namespace recplay
