#include "std_streams.h"

// A closed standard handle is no number that a port opened later could take.
void Hold_Standard_Streams() {}
