// qrn: the command line of QRN.
#include <iostream>

#include "cli/commands.h"
#include "engine/fs.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CliIo io;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.terminal = StderrIsTerminal();
  int rc = RunQrn(args, io);
  std::cout.flush();
  return rc;
}
