#pragma once

namespace dbcreate {

// Keeps the calling process, and the program it then executes, from starting
// any other process (fork, vfork, clone without CLONE_THREAD): a shell escape,
// a pipe or a `command` of psql then fails instead of running. Threads may
// still be made. Safe between fork and exec; false where it cannot be put in
// place (a processor this program does not know, or a kernel without
// seccomp).
bool forbidNewProcesses();

}  // namespace dbcreate
