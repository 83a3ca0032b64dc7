// SPDX-License-Identifier: GPL-3.0-or-later
// tarnevo5-decode-man TEMPLATE OUTPUT: writes the man page of tarnevo5-decode, its
// option list taken from the table that --help prints.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "options.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarnevo5-decode-man TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "tarnevo5-decode-man: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string page;
  bool placed = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".\\\" @options", 0) == 0) {
      page += tarnevo5::cli::ManPageOptions();
      placed = true;
    } else {
      page += line + '\n';
    }
  }
  if (!placed) {
    std::fprintf(stderr, "tarnevo5-decode-man: %s has no .\\\" @options line\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tarnevo5-decode-man: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
