// Included once by a test program whose code keeps a copy built for BMI2
// beside the plain one (the inflate's fast loop).  Its ctest entry runs
// again as <name>_plain with UPDATEKIT_HIDE_BMI2=1, which makes
// PlatBmi2Usable answer no: on a machine with BMI2 the plain copy, what
// older processors run, would otherwise never be tested.
#ifndef HIDE_BMI2_H
#define HIDE_BMI2_H

#include <stdlib.h>

#include "platform.h"

static const bool Bmi2HiddenForTests = [] {
    const char *hide = getenv("UPDATEKIT_HIDE_BMI2");
    PlatBmi2Hide(hide && hide[0] == '1');
    return hide != nullptr;
}();

#endif
