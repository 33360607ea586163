#pragma once
// Message boxes for a benchmark of the window: none is shown, a message is printed to stderr,
// every question is answered No.

#include "ui_seam.h"

#include <cstdio>

struct TQuiet_Seam final : TUi_Seam {
    void Message(QWidget*, const QString& Text, TBox_Icon) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(Text));
    }
    bool Ask_Yes_No(QWidget*, const TQuestion&) override { return false; }
    bool Open_Link(const QUrl&) override { return true; }
};
