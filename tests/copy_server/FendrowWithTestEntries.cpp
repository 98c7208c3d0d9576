#include "TestCopyEntries.h"
#include "copy_server/modStartUp.h"

// The copy server's frame with the test copy routines in its entry tables.
int main(int argc, char** argv) { return fendrow::runProgram(argc, argv, {testCopyEntries()}); }
