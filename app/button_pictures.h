#pragma once
// The button pictures: drawings of our own, kept as SVG files in app/icons and built into the
// program as PNGs at the sizes the buttons use, once and twice over (see app/CMakeLists.txt).

#include <QIcon>
#include <QString>

// The picture called Name ("connect", "info", ...) at Size x Size pixels (24 or 48), sharp on
// high-density screens too. An unknown name or size gives an empty icon.
QIcon Button_Picture(const QString& Name, int Size);
