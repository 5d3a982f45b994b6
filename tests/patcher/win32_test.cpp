// Windows-only behaviour of the engine: placeholder until filled below.
#include "PatcherTestSupport.h"
