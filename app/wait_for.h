#pragma once
// Waiting in the interface thread for something the event loop brings about (a window shown, a
// command through): the events keep being handled while the condition is asked again.

#include <QtGlobal>

#include <functional>

// True once Condition holds; false when it still does not after Longest_Ms milliseconds.
bool wait_for(const std::function<bool()>& Condition, qint64 Longest_Ms);
