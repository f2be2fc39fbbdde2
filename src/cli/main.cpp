/*
 * Passes the program's arguments to the command line and returns its exit status.
 */
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/System.h"

int main(int argc, char** argv) {
  return kestrav::cli::Main(kestrav::ProgramArguments(argc, argv));
}
