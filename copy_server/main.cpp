#include "copy_server/ProductionCopyEntries.h"
#include "copy_server/modStartUp.h"

// Fendrow: one copy job per process, without a window.
int main(int argc, char** argv) { return fendrow::runProgram(argc, argv, fendrow::productionCopyEntries()); }
