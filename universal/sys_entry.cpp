// The program's entry point; the process itself lives in sys_main.cpp.
#include "universal/sys_main.h"

int main(int argc, char **argv)
{
    Sys_Main(argc, argv);
    return 0;
}
