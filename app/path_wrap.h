#pragma once
// A line that wraps may break a word after a point or a hyphen, which cuts a device path such as
// /tmp/tmp.8tedXm4J1d/dev/ttyUSB1 in the middle of a name. Texts shown in a wrapping label keep
// their paths whole: a path may break only after one of its separators.

#include <QString>

// The character that forbids a line break where it stands, and draws nothing.
inline constexpr char16_t Word_Joiner = u'\u2060';

// Text with a word joiner at each place inside a path (a word with "/" or "\" in it) where a line
// could break, except after a separator that is not the path's first character.
QString Keep_Paths_Whole(const QString& Text);
