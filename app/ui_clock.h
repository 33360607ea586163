#pragma once
// The clock of the converter commands' waits on the interface thread. A pause there runs the
// window's events as they come instead of sleeping, so a click or a repaint never waits for the
// pause to end.

#include "link_clock.h"

TLinkClock& Ui_Clock();
