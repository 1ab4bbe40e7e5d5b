#pragma once
// Where the viewer left each recording: positions kept in the settings per player file and
// recording, the file known by its size and a hash of its end (where its end structures
// lie), not by its path, so that a copy or a moved file is recognised and another file with
// the same name is not.

#include <QSettings>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace recplay {

class ResumePositions {
public:
    // At most this many positions are kept; the oldest go first.
    static constexpr int kMaxPositions = 200;
    // The bytes at the end of a player file that its identity hashes.
    static constexpr int64_t kHashedEndBytes = 64 * 1024;

    explicit ResumePositions(QSettings& settings) : settings_(settings) {}

    // The identity of the player file at a native path ("size-sha1 of its end" in hex);
    // empty when it cannot be read.
    static QString FileIdentity(const std::string& path);

    // Whether positions are remembered and offered (a setting, on by default).
    bool Enabled() const;
    void SetEnabled(bool on);

    // The frame the viewer left recording k of the file at, if remembered.
    std::optional<int32_t> Find(const QString& file, int recording) const;
    // Remembers frame as the place recording k was left at (the newest of all).
    void Remember(const QString& file, int recording, int32_t frame);
    void Forget(const QString& file, int recording);
    // How many positions are kept.
    int Count() const;

private:
    QSettings& settings_;
};

}  // namespace recplay
