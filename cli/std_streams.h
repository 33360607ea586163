#pragma once
// The standard streams as the commands rely on them: there to the end, and their failures seen.

// A standard stream that the caller closed is held by one that refuses writes, so that no port or
// file opened later takes its place and receives what was meant for the terminal.
void Hold_Standard_Streams();

// Lets the standard error's terminal take the cursor controls that draw lines again in place;
// false where it cannot, and then only plain lines are written.
bool Enable_Line_Redraw();
