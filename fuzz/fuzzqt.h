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

// Memory the system's font configuration keeps for the whole process (Qt's font database
// loads it at the first text drawn) is not ours and not per input. Each target includes
// this header from its one source file.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
