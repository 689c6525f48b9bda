// The entry of every suite that starts the real browser engine: the engine's switches, then a
// QApplication. A window suite drives the real window on an X display (xvfb-run); the others render
// offscreen in software.
#include "app/qt/BrowserEngine.h"
#include "app/qt/KoreanLanguage.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
#ifdef VELBRIN_WINDOW_SUITE
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s drives the window on an X display: run it under xvfb-run\n", argv[0]);
        return 1;
    }
#else
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    velbrin::PrepareBrowserEngine();
    QApplication app(argc, argv);
    velbrin::UseKoreanLanguage();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
