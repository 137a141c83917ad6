// The whole of one library of src/, linked with only what it declares below it: the
// executable is never run; that it links is the check.
int main()
{
    return 0;
}
