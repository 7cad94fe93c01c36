#include <cstdio>

// Until the application frame is in place the executable only reports its version.
int main()
{
    std::printf("game %s\n", ENGINE_VERSION);
    return 0;
}
