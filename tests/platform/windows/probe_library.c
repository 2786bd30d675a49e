// A library for the binding tests, its exports under their plain names.
__declspec(dllexport) int ProbeAnswer(void)
{
    return 42;
}

// For the stack check after a call bound by name: each is bound as a one-argument __stdcall function.
// Balanced: it removes its one argument, as the caller expects.
__declspec(dllexport) int __stdcall ProbeEcho(int value)
{
    return value;
}

// Removes nothing, leaving the argument on the caller's stack.
__declspec(dllexport) int __cdecl ProbePopsNothing(int value)
{
    return value;
}

// Removes two arguments, one more than the caller pushed.
__declspec(dllexport) int __stdcall ProbePopsEight(int value, int unused)
{
    (void)unused;
    return value;
}
