// The shared state is plain data; this unit checks that its header stands alone.
#include "format/Unitfunc.h"
