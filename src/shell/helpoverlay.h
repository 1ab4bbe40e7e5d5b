#pragma once
// The help over the picture: every key and mouse action of the player, in two columns on a
// dark veil. It takes no keys and no clicks: the window's keys stay the player's.

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace recplay {

class HelpOverlay : public QWidget {
public:
    explicit HelpOverlay(QWidget* parent);
    // The lines: keys, and what they do.
    void SetLines(std::vector<std::pair<QString, QString>> lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<QString, QString>> lines_;
};

}  // namespace recplay
