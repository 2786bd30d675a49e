// A library for the binding tests: one export under its plain name.
__declspec(dllexport) int ProbeAnswer(void)
{
    return 42;
}
