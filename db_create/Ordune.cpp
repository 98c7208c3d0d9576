/*
 * Entry point; dbcreate::Main's result becomes the exit status.
 */
#include "db_create/modDbCreation.h"

int main(int argc, char* argv[]) { return dbcreate::Main(argc, argv); }
