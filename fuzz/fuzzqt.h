#pragma once
// The Qt application the picture code needs (image plugins, fonts), made once per run on
// the offscreen platform.

#include <QGuiApplication>

namespace recplay::fuzzing {

inline void StartQt(char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static QGuiApplication app(qtArgc, *argv);
}

}  // namespace recplay::fuzzing
