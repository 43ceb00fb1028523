// Replacing the running program by another one, as DOS exec without return.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Error numbers that a failed start reports, as the DOS C library gave them.
constexpr int EXEC_NOT_FOUND = 2;
constexpr int EXEC_NO_MEMORY = 12;

// Finds a program as DOS did: a name with a directory part is looked up in
// that directory only; otherwise in the current directory and then in each
// directory of PATH (an empty entry is the current directory). Letter case
// is ignored (the exact spelling wins, then byte order). A DOS program
// extension (.EXE, .COM, .BAT) is tried away first, then as given, since
// programs on this machine carry none. Only executable regular files count.
// Empty when not found.
std::string find_program(std::string_view name);

// Replaces the process by the program, with argv as given (argv[0]
// included; an empty argv passes the name as argv[0]). Returns only on failure, with an error number in the DOS
// sense: EXEC_NOT_FOUND, EXEC_NO_MEMORY, else the system's error number.
int exec_program(std::string_view name, const std::vector<std::string>& argv);

// Called just before the process image is replaced, so that the terminal
// and other devices can be given back. Each layer that needs it adds its
// own; they run latest first, so a layer set up on top of another gives
// its device back before the one below it.
using BeforeExecHook = void (*)();
void add_before_exec_hook(BeforeExecHook hook);
void remove_before_exec_hook(BeforeExecHook hook);

// From now on a write to a pipe that nothing reads any more fails (EPIPE)
// instead of ending the process: for output that is only reports, which a
// reader may stop taking early (`| head`).
void ignore_broken_pipes();

}  // namespace host
