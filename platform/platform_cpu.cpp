/*
 * platform_cpu.cpp -- which instruction-set extensions a program may
 * choose code by, found once per run.
 *
 * The self-extractor is built for any i686, and its inflate keeps a
 * second copy of its fast loop compiled for BMI2, whose shifts take
 * their count from any register and leave their source intact: on
 * i686, with seven registers, that is about 7% less time on text and
 * programs.  BMI2 works on the general registers only, so unlike the
 * vector extensions (PlatCrcFoldUsable) it needs nothing from the
 * system.
 *
 * The state starts at zero, "not yet known": the self-extractor has no
 * initialized data (see sfx/CMakeLists.txt).
 */
#include "platform.h"

enum { Unknown, Absent, Present };
static int Bmi2State;
static int Bmi2Hidden;           /* tests: answer "no" whatever the processor has */

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>

int PlatBmi2Usable(void)
{
    if (Bmi2State == Unknown) {
        /* Every i686 has CPUID; leaf 7 only where leaf 0 says so. */
        unsigned maxLeaf, b, c, d;
        const unsigned bmi2 = 1u << 8;          /* leaf 7, EBX */
        __cpuid(0, maxLeaf, b, c, d);
        b = 0;
        if (maxLeaf >= 7)
            __cpuid_count(7, 0, maxLeaf, b, c, d);
        Bmi2State = (b & bmi2) ? Present : Absent;
    }
    return Bmi2State == Present && !Bmi2Hidden;
}

#else

int PlatBmi2Usable(void) { return 0; }

#endif

void PlatBmi2Hide(int hide)
{
    Bmi2Hidden = hide;
}
