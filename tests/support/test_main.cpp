// GoogleTest entry point. "--portable" forces the portable digest code, so
// that every vector also runs on the path other processors take.
#include "digest/cpu/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstring>

#ifdef BELEGWERK_GUI_TEST
#include <QApplication>
#elif defined(BELEGWERK_CORE_APP_TEST)
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--portable") == 0)
            cpu::forcePortable(true);
#ifdef BELEGWERK_GUI_TEST
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
#elif defined(BELEGWERK_CORE_APP_TEST)
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
