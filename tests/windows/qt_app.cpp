// The window tests share the platform tests' one QApplication (made on first use, freed after the
// last test).
#include "platform/qt_app.cpp"
