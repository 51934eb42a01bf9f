// The owner of the test programs' precompiled header (cmake/Testing.cmake).
int main()
{
    return 0;
}
